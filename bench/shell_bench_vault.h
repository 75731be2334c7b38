// A vault for application benchmarks on the virtual console: a temporary directory as the
// current directory, the virtual console installed as the platform, the record engine started
// with the application's minimal page stack, default settings and scrambling keys, and AR.DAT
// filled once with `records` records: codes K0000000, K0000001, ..., the description
// "Description of record " + code and the data "secret data of " + code, scrambled as the
// add screen stores them. The file is closed again; benchmarks open it as they need. With
// scattered, the records are added in a scrambled order of their codes, so that key order and
// slot order are unrelated (as in a file after years of edits), instead of in code order.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"

namespace tres::bench {

class BenchVault {
 public:
  explicit BenchVault(int records, bool scattered = false) : use_(&vc_.platform()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) std::abort();
    engine::InitializeNetIsam(0, engine::kProgramHeapSpec, 0);
    keys_ = security::DeriveScrambleKeys(0x13572468);
    vc_.SetIdleAllowanceMs(~0ull >> 2);
    Fill(records, scattered);
  }
  ~BenchVault() {
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchVault(const BenchVault&) = delete;
  BenchVault& operator=(const BenchVault&) = delete;

  platform::VirtualConsole& vc() { return vc_; }
  // The scrambling keys the records were stored with.
  const security::ScrambleKeys& keys() const { return keys_; }

  static std::string Code(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "K%07d", i);
    return code;
  }

 private:
  void Fill(int records, bool scattered) {
    std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
    if (!file) std::abort();
    for (int i = 0; i < records; ++i) {
      // A bijection of 0 .. records-1 for every power of ten (40503 shares no factor with it).
      const int n = scattered ? static_cast<int>((int64_t{i} * 40503 + 17) % records) : i;
      const std::string code = Code(n);
      file->Rec.Clear();
      file->Rec.SetCode(code);
      file->Rec.SetDescription(security::Scramble("Description of record " + code, keys_.key2));
      file->Rec.SetData(
          security::Scramble(security::Scramble("secret data of " + code, keys_.key2), keys_.key3));
      file->RefNr = 0;
      if (!file->AddRecord()) std::abort();
    }
    file->Done();
  }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
  std::string dir_, oldCwd_;
  security::ScrambleKeys keys_;
};

}  // namespace tres::bench
