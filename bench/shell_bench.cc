// The main list on the virtual console over a file of 10^5 records: opening the file and
// showing the first page, one keystroke of typing-to-find, and paging down through the whole
// file. The file is made once (shell_bench_vault.h) and shared by the benchmarks.
//
// F8 over 10^5 and 10^6 records (at 10^6 also with key order unrelated to slot order, and that file
// after a Pack), through the
// command loop as the user runs it: timed from the key to the "Write to Screen or Printer" prompt
// (manual time); then S, and the viewer's resident memory while it shows the report and after it
// was left (counters, MiB: report_mib the report's size, anon_view_mib the growth of the heap and
// private mappings (RssAnon) over what they were before F8, bound_mib 1.2 x report + 20,
// anon_left_mib the growth left after the viewer; rss_view_mib and rss_left_mib the whole VmRSS,
// which also counts the pages of the data file's mapping); per key in the viewer at the end of the
// report (viewer_key_us).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "access/record_file.h"
#include "bench_list.h"
#include "shell/command_loop.h"
#include "shell/record_browser.h"
#include "shell_bench_vault.h"

namespace {

using namespace tres;
using tres::bench::BenchList;
using tres::bench::BenchVault;

constexpr int kRecords = 100000;

// One vault at a time (each makes its own current directory and engine), kept while the size
// stays the same; main ends the last one while the engine is still there.
std::unique_ptr<BenchVault> gVault;
// order: 0 records added in key order, 1 scattered, 2 scattered and then packed.
BenchVault& SharedVault(int records = kRecords, int order = 0) {
  static int size = 0;
  static int wasOrder = 0;
  if (!gVault || size != records || wasOrder != order) {
    gVault.reset();
    gVault = std::make_unique<BenchVault>(records, order != 0, order == 2);
    size = records;
    wasOrder = order;
  }
  return *gVault;
}

// Resident memory of this process from /proc/self/status (VmRSS, RssAnon), in MiB.
double StatusMiB(const char* field) {
  return BenchVault::StatusMiB(field);
}

// Open AR.DAT, build the list for 25 lines and draw its first page.
void BM_StartToFirstPage(benchmark::State& state) {
  BenchVault& bv = SharedVault();
  for (auto _ : state) {
    BenchList opened(bv.vc().platform(), bv.keys());
    benchmark::DoNotOptimize(bv.vc().Cell(4, 5));
  }
}
BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond);

// Typing a code key by key, far from the current page each time: eight characters, then
// Ctrl-Backspace back to the first record. Reported per keystroke.
void BM_SearchPerKey(benchmark::State& state) {
  BenchVault& bv = SharedVault();
  BenchList opened(bv.vc().platform(), bv.keys());
  shell::RecordBrowser& list = opened.List();
  int n = 0;
  int64_t keys = 0;
  for (auto _ : state) {
    bv.vc().Type(BenchVault::Code((n++ * 7919) % kRecords));
    bv.vc().Keys("Ctrl-Backspace Esc");
    list.Process();
    keys += 9;
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_SearchPerKey)->Unit(benchmark::kMillisecond);

// PgDn from the first page to the last one: 10^5 / 16 pages.
void BM_PageDownWholeFile(benchmark::State& state) {
  BenchVault& bv = SharedVault();
  BenchList opened(bv.vc().platform(), bv.keys());
  shell::RecordBrowser& list = opened.List();
  const int pages = kRecords / list.Layout().PageRows() + 1;
  for (auto _ : state) {
    list.SelectKey(1);
    for (int i = 0; i < pages; ++i) bv.vc().Keys("PgDn");
    bv.vc().Keys("Esc");
    list.Process();
  }
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_PageDownWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_F8(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  BenchVault& bv = SharedVault(records, static_cast<int>(state.range(1)));
  platform::VirtualConsole& vc = bv.vc();
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::time_point a) {
    return std::chrono::duration<double, std::micro>(Clock::now() - a).count();
  };
  for (auto _ : state) {
    BenchList opened(vc.platform(), bv.keys(), false);
    const double before = StatusMiB("RssAnon");
    double toPrompt = 0, reportMiB = 0, anonView = 0, rssView = 0, keyUs = 0;
    Clock::time_point start;
    vc.OnWait([&] {
      vc.Keys("F8");
      start = Clock::now();
    });
    vc.OnWait([&] {
      toPrompt = us(start) / 1e6;
      struct stat st;
      if (::stat("temp.doc", &st) == 0) reportMiB = static_cast<double>(st.st_size) / (1 << 20);
      vc.Keys("S");
    });
    vc.OnWait([&] {
      rssView = StatusMiB("VmRSS");
      anonView = StatusMiB("RssAnon") - before;
      vc.Keys("Ctrl-PgDn");
      start = Clock::now();
    });
    // 100 keys at the end of the report, each timed from the one before.
    for (int i = 0; i < 100; ++i)
      vc.OnWait([&, i] {
        if (i == 0) start = Clock::now();
        vc.Keys(i % 2 ? "PgUp" : "PgDn");
      });
    vc.OnWait([&] {
      keyUs = us(start) / 100;
      vc.Keys("Esc");
    });
    vc.OnWait([&] { vc.Keys("F10"); });
    shell::CommandLoop(opened.Vault());
    state.SetIterationTime(toPrompt);
    state.counters["report_mib"] = reportMiB;
    state.counters["anon_view_mib"] = anonView;
    state.counters["bound_mib"] = 1.2 * reportMiB + 20;
    state.counters["rss_view_mib"] = rssView;
    state.counters["anon_left_mib"] = StatusMiB("RssAnon") - before;
    state.counters["rss_left_mib"] = StatusMiB("VmRSS");
    state.counters["viewer_key_us"] = keyUs;
    if (state.range(1) == 2) {
      state.counters["pack_s"] = bv.PackSeconds();
      state.counters["pack_peak_mib"] = bv.PackPeakMiB();
    }
  }
}
// Second argument: 0 records in slot order of their keys, 1 scattered, 2 scattered and then
// packed (with the pack's time and peak memory).
BENCHMARK(BM_F8)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gVault.reset();
  return 0;
}
