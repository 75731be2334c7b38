// The Print command's two heavy steps on the virtual console over a file of 10^5 records:
// writing temp.doc (every record read in key order, unscrambled and laid out, with the
// progress window) and wiping it (seven synced passes, truncate, rename, delete).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "access/record_file.h"
#include "output/print_command_driver.h"
#include "output/report_file.h"
#include "output/report_writer.h"
#include "security/scrambler.h"
#include "shell_bench_vault.h"

namespace {

using namespace tres;

constexpr int kRecords = 100000;

std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The run's live report.
output::ReportState& Report() {
  static output::ReportState report;
  return report;
}

bench::BenchVault& Vault() {
  static bench::BenchVault v(kRecords);
  return v;
}

// The report of the whole file, rows built as the main list builds them (Data unscrambled
// with key 3, then Description and Data with key 2).
void WriteWholeReport() {
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(Vault().vc().platform());
  if (!file) std::abort();
  output::ReportSource source{"TRESORIUM", std::string(120, ' '),
                              [](access::VaultRecord& rec, int32_t, std::string& line) {
                                const security::ScrambleKeys& keys = Vault().keys();
                                std::string data = security::Scramble(rec.Data(), keys.key3);
                                line += "  " + Fit(rec.Code(), 8) + "  " +
                                        Fit(security::Scramble(rec.Description(), keys.key2), 54) +
                                        "  " + Fit(security::Scramble(data, keys.key2), 54);
                              }};
  Report().machine = &Vault().vc().platform();  // as the program's session
  output::WriteReport(*file, source, Vault().vc().platform(), Report());
  file->Done();
}

// temp.doc of 10^5 records (2000 pages, about 12.8 MB); the wipe after each run is not timed.
void BM_WriteReport(benchmark::State& state) {
  Vault();
  for (auto _ : state) {
    WriteWholeReport();
    state.PauseTiming();
    output::WipeFile(output::kReportFileName, Report());
    state.ResumeTiming();
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// WipeFile of that report: seven passes over 12.8 MB, each made durable with fsync.
void BM_WipeReport(benchmark::State& state) {
  Vault();
  for (auto _ : state) {
    state.PauseTiming();
    WriteWholeReport();
    state.ResumeTiming();
    output::WipeFile(output::kReportFileName, Report());
  }
}
BENCHMARK(BM_WipeReport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
