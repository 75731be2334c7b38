// The Print command's two heavy steps on the virtual console over a file of 10^5 records:
// writing temp.doc (every record read in key order, unscrambled and laid out, with the
// progress window) and wiping it (seven synced passes, truncate, rename, delete). The file is
// made once in a temporary directory and shared by both.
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
#include "output/print_command_driver.h"
#include "output/report_file.h"
#include "output/report_writer.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"

namespace {

using namespace tres;

constexpr int kRecords = 100000;

std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

class BenchVault {
 public:
  BenchVault() : use_(&vc_.platform()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-outbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) std::abort();
    engine::InitializeNetIsam(0, 0x40002710, 0);
    security::Config() = security::DefaultConfig();
    security::DeriveScrambleKeys(0x13572468);
    file_ = access::ArcaFile::Create();
    if (!file_) std::abort();
    char code[16];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(code, sizeof code, "K%07d", i);
      file_->Rec.Clear();
      file_->Rec.SetCode(code);
      file_->Rec.SetDescription(
          security::Scramble(std::string("Description of record ") + code, security::ScrambleKey2));
      file_->Rec.SetData(security::Scramble(
          security::Scramble(std::string("secret data of ") + code, security::ScrambleKey3),
          security::ScrambleKey2));
      file_->RefNr = 0;
      if (!file_->AddRecord()) std::abort();
    }
  }
  ~BenchVault() {
    file_->Done();
    file_.reset();
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static BenchVault& Get() {
    static BenchVault v;
    return v;
  }

  // The report of the whole file, rows built as the main list builds them.
  void WriteReport() {
    output::ReportSource source{
        "TRESORIUM", std::string(120, ' '), [](access::VaultRecord& rec, int32_t) {
          std::string data = security::Scramble(rec.Data(), security::ScrambleKey3);
          return "  " + Fit(rec.Code(), 8) + "  " +
                 Fit(security::Scramble(rec.Description(), security::ScrambleKey2), 54) + "  " +
                 Fit(security::Scramble(data, security::ScrambleKey2), 54);
        }};
    output::WriteReport(*file_, source);
  }

 private:
  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
  std::string dir_, oldCwd_;
  std::unique_ptr<access::ArcaFile> file_;
};

// temp.doc of 10^5 records (2000 pages, about 12.8 MB); the wipe after each run is not timed.
void BM_WriteReport(benchmark::State& state) {
  BenchVault& bv = BenchVault::Get();
  for (auto _ : state) {
    bv.WriteReport();
    state.PauseTiming();
    output::WipeFile(output::kReportFileName);
    state.ResumeTiming();
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// WipeFile of that report: seven passes over 12.8 MB, each made durable with fsync.
void BM_WipeReport(benchmark::State& state) {
  BenchVault& bv = BenchVault::Get();
  for (auto _ : state) {
    state.PauseTiming();
    bv.WriteReport();
    state.ResumeTiming();
    output::WipeFile(output::kReportFileName);
  }
}
BENCHMARK(BM_WipeReport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
