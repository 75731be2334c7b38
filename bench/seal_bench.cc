// A sealed vault against a scrambled one of the same 10^5 records (shell_bench_vault.h), on
// the virtual console with the application's minimal page stack. Phases: opening AR.DAT and
// drawing the first page of the list; finding a key by typing its code, the keys queued at
// once as a fast typist or a paste delivers them (only the page the last key asks for is
// built), then Ctrl-Backspace and Esc; the same with each key arriving only after the list has
// drawn what the one before asked for (every move off the page builds a page, each row of it
// opening its record); and Pack. The sealed copy is made once by the seal transform of --seal;
// the key derivation of the sign-on is not part of any phase. Each phase runs alternately on
// both vaults; the median of the runs counts. Prints each median and the lines
//   ratio 100000 8 sealed <phase> scrambled = R
// (the target is R <= 1.2).
//
//   seal_bench [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "bench_list.h"
#include "security/seal.h"
#include "shell/command_loop.h"
#include "shell/record_browser.h"
#include "shell/record_texts.h"
#include "shell_bench_vault.h"

namespace {

using namespace tres;
using tres::bench::BenchList;
using tres::bench::BenchVault;
namespace fs = std::filesystem;

constexpr int kRecords = 100000;

// The sealed vault's directory and keys; the scrambled one is the BenchVault's directory.
struct Forms {
  fs::path scrambled, sealed;
  std::unique_ptr<security::VaultKeys> keys;
};

void Use(Forms& f, security::VaultSealState& s, bool sealed) {
  fs::current_path(sealed ? f.sealed : f.scrambled);
  if (sealed) {
    s.state = security::SealState::kSealed;
    s.keys = std::move(f.keys);
  } else {
    s.state = security::SealState::kNone;
    if (s.keys) f.keys = std::move(s.keys);
  }
}

void MakeSealedCopy(platform::Platform& machine, Forms& f, security::SecurityState& sec) {
  f.sealed = f.scrambled.string() + "-sealed";
  fs::create_directory(f.sealed);
  for (const char* name : {"AR.DAT", "AR.IX"}) fs::copy_file(f.scrambled / name, f.sealed / name);
  fs::current_path(f.sealed);
  uint8_t key[security::kKeySize];
  for (std::size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  sec.seal.keys = security::VaultKeys::WithRecordKeyForTests(key);
  sec.seal.state = security::SealState::kSealing;
  shell::SealCounts counts;
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(machine);
  if (!file || !file->Rebuild(file->RecBuf, shell::SealTransform(counts, sec))) std::abort();
  file->Done();
  if (counts.changed != kRecords) std::abort();
  f.keys = std::move(sec.seal.keys);
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <typename Fn>
double Time(Fn fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return Ms(std::chrono::steady_clock::now() - t0);
}

double FirstPage(BenchVault& bv, security::VaultSealState& seal) {
  return Time([&] { BenchList opened(bv.vc().platform(), bv.keys(), true, &seal); });
}

// Eight keystrokes of a code far from the page, then back to the first record: per key.
double FindKey(BenchVault& bv, security::VaultSealState& seal, int n) {
  BenchList opened(bv.vc().platform(), bv.keys(), true, &seal);
  shell::RecordBrowser& list = opened.List();
  constexpr int kRounds = 200;
  const double ms = Time([&] {
    for (int r = 0; r < kRounds; ++r) {
      bv.vc().Type(BenchVault::Code(((n * kRounds + r) * 7919) % kRecords));
      bv.vc().Keys("Ctrl-Backspace Esc");
      list.Process();
    }
  });
  return ms / (kRounds * 9);
}

// The same codes, each key arriving only after the list has drawn what the one before asked
// for (a code typed at a person's pace): every key that moves off the page builds a page.
double FindKeyStepwise(BenchVault& bv, security::VaultSealState& seal, int n) {
  BenchList opened(bv.vc().platform(), bv.keys(), true, &seal);
  shell::RecordBrowser& list = opened.List();
  constexpr int kRounds = 200;
  const double ms = Time([&] {
    for (int r = 0; r < kRounds; ++r) {
      const std::string code = BenchVault::Code(((n * kRounds + r) * 7919) % kRecords);
      for (char c : code.substr(1)) bv.vc().OnWait([&bv, c] { bv.vc().Type(std::string(1, c)); });
      bv.vc().OnWait([&bv] { bv.vc().Keys("Ctrl-Backspace"); });
      bv.vc().OnWait([&bv] { bv.vc().Keys("Esc"); });
      bv.vc().Type(code.substr(0, 1));
      list.Process();
    }
  });
  return ms / (kRounds * 9);
}

double Pack(platform::Platform& machine) {
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(machine);
  const double ms = Time([&] {
    if (!file->Rebuild(file->RecBuf)) std::abort();
  });
  file->Done();
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  BenchVault bv(kRecords);
  Forms forms;
  forms.scrambled = fs::current_path();
  security::SecurityState sec;  // the vault's keys and seal, lent to each list
  sec.keys = bv.keys();
  MakeSealedCopy(bv.vc().platform(), forms, sec);

  const char* phases[] = {"first-page", "find-key", "find-key-stepwise", "pack"};
  constexpr int kPhases = 4;
  std::vector<double> times[2][kPhases];
  for (int r = 0; r < runs; ++r) {
    for (int sealed = 0; sealed < 2; ++sealed) {
      Use(forms, sec.seal, sealed != 0);
      times[sealed][0].push_back(FirstPage(bv, sec.seal));
      times[sealed][1].push_back(FindKey(bv, sec.seal, r));
      times[sealed][2].push_back(FindKeyStepwise(bv, sec.seal, r));
      times[sealed][3].push_back(Pack(bv.vc().platform()));
    }
  }
  Use(forms, sec.seal, false);
  for (int p = 0; p < kPhases; ++p) {
    const double scrambled = Median(times[0][p]), sealed = Median(times[1][p]);
    std::printf("%-17s scrambled %9.3f ms   sealed %9.3f ms\n", phases[p], scrambled, sealed);
  }
  for (int p = 0; p < kPhases; ++p)
    std::printf("ratio %d 8 sealed %s scrambled = %.3f\n", kRecords, phases[p],
                Median(times[1][p]) / Median(times[0][p]));
  std::error_code ec;
  fs::remove_all(forms.sealed, ec);
  return 0;
}
