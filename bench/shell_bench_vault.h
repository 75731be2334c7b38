// A vault for application benchmarks on the virtual console: a temporary directory as the
// current directory, the virtual console installed as the platform, the record engine started
// with the application's minimal page stack, default settings and scrambling keys, and AR.DAT
// filled once with `records` records: codes K0000000, K0000001, ..., the description
// "Description of record " + code and the data "secret data of " + code, scrambled as the
// add screen stores them. The file is closed again; benchmarks open it as they need. With
// scattered, the records are added in a scrambled order of their codes, so that key order and
// slot order are unrelated (as in a file after years of edits), instead of in code order; with
// packed too, the file is then packed as F9 packs it (which puts the records in key order), and
// the pack's time and peak resident memory are kept.
#pragma once
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "floor.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"

namespace tres::bench {

class BenchVault {
 public:
  explicit BenchVault(int records, bool scattered = false, bool packed = false)
      : use_(&vc_.platform()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) std::abort();
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    keys_ = security::DeriveScrambleKeys(0x13572468);
    vc_.SetIdleAllowanceMs(~0ull >> 2);
    Fill(records, scattered, packed);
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

  // The pack of a packed vault: seconds, and the growth of the peak resident memory over what
  // was resident before it (MiB).
  double PackSeconds() const { return packSeconds_; }
  double PackPeakMiB() const { return packPeakMiB_; }

  // A field of /proc/self/status in kB (VmRSS, VmHWM, RssAnon), in MiB.
  static double StatusMiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kib = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib / 1024;
  }

  static std::string Code(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "K%07d", i);
    return code;
  }

 private:
  void Pack(access::ArcaFile& file) {
    // The peak is counted again from here (5 into clear_refs resets VmHWM).
    if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", c);
      std::fclose(c);
    }
    const double before = StatusMiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    if (!file.Rebuild(file.RecBuf)) std::abort();
    packSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    packPeakMiB_ = StatusMiB("VmHWM") - before;
  }

  void Fill(int records, bool scattered, bool packed) {
    // The filling is not what is measured: its commits (one per add) are left out.
    platform::FileSystem* const files = vc_.platform().files;
    NoSyncFiles noSync(platform::FilesOf(vc_.platform()));
    vc_.platform().files = &noSync;
    std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(vc_.platform());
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
    vc_.platform().files = files;  // the pack as the program runs it
    if (packed) Pack(*file);
    file->Done();
  }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
  std::string dir_, oldCwd_;
  security::ScrambleKeys keys_;
  double packSeconds_ = 0, packPeakMiB_ = 0;
};

}  // namespace tres::bench
