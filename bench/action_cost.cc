// The cost of each user action in durable mode (real fsyncs, the application's commits), with
// the record journal (engine/internal/journal.h) and without it (every record written in place, as
// before the journal): add, edit of the description (in place, no key change), edit of the
// code (the key moves), delete, each through ArcaFile as the command loop calls it, on a vault
// of 10^4 records with the minimal page stack (8 buffers). Prints microseconds per action for
// both (the mean, and the median beside it: their difference is the rare work, a room grown
// ahead or the end of a journal round), the ratio journaled / in place measured in the same
// run, and each journaled figure as a multiple of the floor's small write and fdatasync into a
// file grown ahead of time (what the journal adds to every action: its entry written over an
// earlier round's and committed).
//
//   action_cost [actions per kind, default 300]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "floor.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"

namespace {

namespace fs = std::filesystem;
using namespace tres;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10000;
constexpr int32_t kMarkStack = engine::kProgramHeapSpec;  // 8 buffers

void Need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "action_cost: %s failed (status %u)\n", what,
               static_cast<unsigned>(engine::NetIsamStatus));
  std::exit(1);
}

std::string CodeOf(int i) {
  char code[9];
  std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(i * 2654435761u));
  return code;
}

void Fill(access::ArcaFile& f, int i) {
  f.Rec.Clear();
  f.Rec.SetCode(CodeOf(i));
  f.Rec.SetDescription(std::string(10 + i % 45, static_cast<char>('a' + i % 26)));
  f.Rec.SetData(std::string(20 + i % 30, static_cast<char>('A' + i % 26)));
  f.RefNr = 0;
}

// The slot of every record added, by its number.
std::vector<engine::RefNr> gSlots;

// Record i in RecBuf (RefNr set), as the list hands the selected record to the edit.
void Find(access::ArcaFile& f, int i) {
  f.RefNr = gSlots[static_cast<size_t>(i)];
  Need(f.ReadRecord(), "read");
}

// Microseconds per action of each kind, the journal on or off.
std::map<std::string, double> Measure(platform::Platform& machine, bool journal, int n) {
  const fs::path dir = fs::temp_directory_path() / ("tres-action-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  engine::InitializeNetIsam(machine, 0, kMarkStack, 0);
  Need(engine::NetIsamOK, "InitializeNetIsam");
  {
    auto f = access::ArcaFile::Create(machine);
    Need(f != nullptr, "create");
    engine::SetJournaling(f->Block, false);  // the fill is not what is measured
    gSlots.clear();
    for (int i = 0; i < kRecords; ++i) {
      Fill(*f, i);
      Need(f->AddRecord(), "fill");
      gSlots.push_back(f->RefNr);
    }
    f->Done();
  }
  std::map<std::string, double> us;
  auto f = access::ArcaFile::Create(machine);
  Need(f != nullptr, "open");
  engine::SetJournaling(f->Block, journal);
  // The mean per action, and the median beside it (the mean carries the rare costs: a room
  // grown ahead, the end of a journal round, which commits the data file).
  const auto time = [&](const char* name, const std::function<void(int)>& action) {
    std::vector<double> each;
    each.reserve(static_cast<size_t>(n));
    const auto t0 = Clock::now();
    for (int k = 0; k < n; ++k) {
      const auto a = Clock::now();
      action(k);
      each.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    us[name] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    std::nth_element(each.begin(), each.begin() + n / 2, each.end());
    us[std::string(name) + " median"] = each[static_cast<size_t>(n / 2)];
  };
  time("add", [&](int k) {
    Fill(*f, kRecords + k);
    Need(f->AddRecord(), "add");
  });
  time("edit description", [&](int k) {
    Find(*f, k);
    f->Rec.SetDescription(std::string(5 + k % 50, 'z'));
    Need(f->ModifyRecord(), "edit description");
  });
  time("edit code", [&](int k) {
    Find(*f, n + k);
    f->Rec.SetCode(CodeOf(kRecords + n + k));
    Need(!f->ModifyWouldDuplicate() && f->ModifyRecord(), "edit code");
  });
  time("delete", [&](int k) {
    Find(*f, 2 * n + k);
    Need(f->DeleteRecord(), "delete");
  });
  f->Done();
  engine::ShutdownNetIsam();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 300;
  if (n <= 0 || 3 * n > kRecords) return 2;
  platform::VirtualConsole vc;
  vc.SetFiles(&platform::PosixFiles());
  platform::ScopedPlatform use(&vc.platform());
  const bench::Floor floor = bench::MeasureFloor(fs::temp_directory_path().string(), 2000, 239);
  bench::PrintFloor(2000, floor);
  std::map<std::string, double> inPlace, journaled;
  try {
    inPlace = Measure(vc.platform(), false, n);
    journaled = Measure(vc.platform(), true, n);
  } catch (const platform::NoMoreKeys& e) {
    std::fprintf(stderr, "action_cost: a system error:\n%s\n", e.screen.c_str());
    return 1;
  }
  const auto median = [](const std::map<std::string, double>& m, const std::string& name) {
    return m.at(name + " median");
  };
  for (const auto& [name, t] : journaled) {
    if (name.ends_with(" median")) continue;
    std::printf(
        "action %-16s %d records, 8 buffers, durable: in place %9.1f us, journaled %9.1f us"
        " (%.2f times a write and fdatasync; medians %.1f and %.1f us)\n",
        name.c_str(), kRecords, inPlace.at(name), t, t / floor.syncOverwriteUs,
        median(inPlace, name), median(journaled, name));
  }
  for (const auto& [name, t] : journaled)
    if (!name.ends_with(" median"))
      std::printf("ratio %d 8 durable %s in-place = %.2f\n", kRecords, name.c_str(),
                  t / inPlace.at(name));
  return 0;
}
