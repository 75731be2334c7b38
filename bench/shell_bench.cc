// The main list on the virtual console over a file of 10^5 records: opening the file and
// showing the first page, one keystroke of typing-to-find, and paging down through the whole
// file. The file is made once in a temporary directory (records with codes K0000000 ..
// K0099999 and a scrambled description each) and shared by the benchmarks.
#include <benchmark/benchmark.h>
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
#include "shell/command_loop.h"
#include "shell/record_browser.h"

namespace {

using namespace tres;

constexpr int kRecords = 100000;

class BenchVault {
 public:
  BenchVault() : use_(&vc_.platform()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-shellbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) std::abort();
    engine::InitializeNetIsam(0, 0x40002710, 0);
    security::Config() = security::DefaultConfig();
    security::Config().Timeout = 0;
    security::DeriveScrambleKeys(0x13572468);
    vc_.SetIdleAllowanceMs(~0ull >> 2);
    Fill();
  }
  ~BenchVault() {
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  platform::VirtualConsole& vc() { return vc_; }

  static BenchVault& Get() {
    static BenchVault v;
    return v;
  }

 private:
  void Fill() {
    std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
    if (!file) std::abort();
    char code[16];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(code, sizeof code, "K%07d", i);
      file->Rec.Clear();
      file->Rec.SetCode(code);
      file->Rec.SetDescription(
          security::Scramble(std::string("Description of record ") + code, security::ScrambleKey2));
      file->Rec.SetData(security::Scramble("data", security::ScrambleKey3));
      file->RefNr = 0;
      if (!file->AddRecord()) std::abort();
    }
    file->Done();
  }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
  std::string dir_, oldCwd_;
};

// Open AR.DAT, build the list for 25 lines and draw its first page.
void BM_StartToFirstPage(benchmark::State& state) {
  BenchVault& bv = BenchVault::Get();
  for (auto _ : state) {
    std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
    shell::Vault vault(*file);
    vault.BuildList();
    vault.List()->SelectKey(1);
    vault.List()->Draw();
    benchmark::DoNotOptimize(bv.vc().Cell(4, 5));
    vault.DestroyList();
    file->Done();
  }
}
BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond);

// Typing a code key by key, far from the current page each time: eight characters, then
// Ctrl-Backspace back to the first record. Reported per keystroke.
void BM_SearchPerKey(benchmark::State& state) {
  BenchVault& bv = BenchVault::Get();
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  shell::Vault vault(*file);
  vault.BuildList();
  shell::RecordBrowser& list = *vault.List();
  list.SelectKey(1);
  list.Draw();
  int n = 0;
  int64_t keys = 0;
  for (auto _ : state) {
    char code[16];
    std::snprintf(code, sizeof code, "K%07d", (n++ * 7919) % kRecords);
    bv.vc().Type(code);
    bv.vc().Keys("Ctrl-Backspace Esc");
    list.Process();
    keys += 9;
  }
  state.SetItemsProcessed(keys);
  vault.DestroyList();
  file->Done();
}
BENCHMARK(BM_SearchPerKey)->Unit(benchmark::kMillisecond);

// PgDn from the first page to the last one: 10^5 / 16 pages.
void BM_PageDownWholeFile(benchmark::State& state) {
  BenchVault& bv = BenchVault::Get();
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  shell::Vault vault(*file);
  vault.BuildList();
  shell::RecordBrowser& list = *vault.List();
  list.Draw();
  const int pages = kRecords / list.Layout().PageRows() + 1;
  for (auto _ : state) {
    list.SelectKey(1);
    for (int i = 0; i < pages; ++i) bv.vc().Keys("PgDn");
    bv.vc().Keys("Esc");
    list.Process();
  }
  state.SetItemsProcessed(state.iterations() * pages);
  vault.DestroyList();
  file->Done();
}
BENCHMARK(BM_PageDownWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
