// Find (Alt-F) and export over a file of 10^5 records on the virtual console: the find walks
// every record (the text is in none of them), decoding and comparing each; the export writes
// them all as CSV into a new file. Reported per record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "access/record_file.h"
#include "bench_list.h"
#include "shell/command_loop.h"
#include "shell/record_browser.h"
#include "shell/transfer.h"
#include "shell_bench_vault.h"

namespace {

using namespace tres;
using tres::bench::BenchList;
using tres::bench::BenchVault;

constexpr int kRecords = 100000;

BenchVault& SharedVault() {
  static BenchVault v(kRecords);
  return v;
}

void BM_FindThroughWholeFile(benchmark::State& state) {
  BenchVault& bv = SharedVault();
  BenchList opened(bv.vc().platform(), bv.keys());
  shell::RecordBrowser& list = opened.List();
  for (auto _ : state) {
    bv.vc().Keys("Alt-F");
    bv.vc().Type("no such text");
    bv.vc().Keys("Enter Space Esc");  // "Not Found", then out of the list
    list.Process();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindThroughWholeFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportWholeFile(benchmark::State& state) {
  security::SecurityState sec;
  sec.keys = SharedVault().keys();
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(SharedVault().vc().platform());
  for (auto _ : state) {
    std::string report;
    if (!shell::ExportRecords(*file, sec, "bench.csv", &report))
      state.SkipWithError(report.c_str());
    state.PauseTiming();
    unlink("bench.csv");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  file->Done();
}
BENCHMARK(BM_ExportWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
