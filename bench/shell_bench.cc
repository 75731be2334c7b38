// The main list on the virtual console over a file of 10^5 records: opening the file and
// showing the first page, one keystroke of typing-to-find, and paging down through the whole
// file. The file is made once (shell_bench_vault.h) and shared by the benchmarks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "access/record_file.h"
#include "shell/command_loop.h"
#include "shell/record_browser.h"
#include "shell_bench_vault.h"

namespace {

using namespace tres;
using tres::bench::BenchVault;

constexpr int kRecords = 100000;

BenchVault& SharedVault() {
  static BenchVault v(kRecords);
  return v;
}

// Open AR.DAT, build the list for 25 lines and draw its first page.
void BM_StartToFirstPage(benchmark::State& state) {
  BenchVault& bv = SharedVault();
  for (auto _ : state) {
    std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
    shell::Vault vault(*file, bv.vc().platform());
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
  BenchVault& bv = SharedVault();
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  shell::Vault vault(*file, bv.vc().platform());
  vault.BuildList();
  shell::RecordBrowser& list = *vault.List();
  list.SelectKey(1);
  list.Draw();
  int n = 0;
  int64_t keys = 0;
  for (auto _ : state) {
    bv.vc().Type(BenchVault::Code((n++ * 7919) % kRecords));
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
  BenchVault& bv = SharedVault();
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  shell::Vault vault(*file, bv.vc().platform());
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
