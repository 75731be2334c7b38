// Kill campaign: a child process works on a vault through ArcaFile (add, modify, delete, a
// start-up rebuild, Pack) and is killed with SIGKILL at a moment chosen inside one of those
// phases; the next start (often the next child, so that a rebuild left half done is itself
// killed again) must open the vault, and at every check the parent lists it: every record
// whose operation was acknowledged is there exactly once, none that was deleted came back, the
// index matches the data file and the files check sound.
//
//   kill_campaign [--kills N] [--inside M] [--records R] [--seed S] [--in-copy P]
//
// runs until N kills are done, at least M of them inside a rebuild or a Pack (it aims at those
// phases in about half the runs), on a vault of about R records. With --in-copy, P percent of
// the runs are killed in the middle of a copy into the data or index file's mapping (the
// child stops half way through the n-th copy and the parent kills it there). Every record's
// Description and Data are one letter repeated, rewritten by edits of either, so a record
// left half old, half new is seen. Prints the figures and exits 0 when no record was lost or
// torn and every start opened the vault, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/inspect.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/child_pipe.h"

namespace tres::access {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int kills = 1000;
  int inside = 300;
  int records = 1500;
  uint32_t seed = 20261224;
  int inCopy = 0;  // percent of runs killed inside a copy into a mapping
};

// What the child does after it has opened the vault.
enum class Phase { kOperations, kStartRebuild, kPack };

// Child -> parent, one line per event: "B" a start-up rebuild begins, "R" the vault is open,
// "K" / "k" Pack begins / ended, "A code" / "a code" an add begins / returned, "D" / "d" a
// delete, "M old new" / "m" a modify of the code, "E code" / "e" an edit of the texts, "C"
// stopped inside a copy into a mapping.
void Say(int fd, const std::string& line) {
  const std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) < 0) _exit(3);
}

void SetUpdateMark() {
  std::fstream f("AR.DAT", std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return;
  f.seekp(engine::kUpdateMarkOffset);
  f.put(1);
}

// The copy into a mapping at which the child stops (0: none), and the pipe it says so on.
int gStopAtCopy = 0;
int gSayFd = -1;
void StopInsideCopy(size_t, size_t) {
  if (gStopAtCopy == 0 || --gStopAtCopy > 0) return;
  Say(gSayFd, "C");
  for (;;) pause();  // half of the bytes stored: the parent kills here
}

// A text of one letter repeated: a record whose text is anything else is torn.
std::string Uniform(std::mt19937& rng) {
  return std::string(1 + rng() % 54, static_cast<char>('a' + rng() % 26));
}
bool IsUniform(const std::string& s) {
  return !s.empty() && s.find_first_not_of(s[0]) == std::string::npos && s[0] >= 'a' && s[0] <= 'z';
}

[[noreturn]] void Child(platform::Platform& machine, int fd, Phase phase, uint32_t seed,
                        uint32_t firstNumber, int size, int stopAtCopy) {
  alarm(60);  // never outlives a parent that went wrong
  gSayFd = fd;
  gStopAtCopy = stopAtCopy;
  if (stopAtCopy > 0) platform::SetMappingCopyHook(StopInsideCopy);
  try {
    if (phase == Phase::kStartRebuild) {
      SetUpdateMark();  // as a crash leaves it
      Say(fd, "B");
    }
    auto f = ArcaFile::Create(machine);
    if (!f) _exit(2);
    Say(fd, "R");
    if (phase == Phase::kPack) {
      Say(fd, "K");
      if (!f->Rebuild(f->RecBuf)) _exit(6);
      Say(fd, "k");
    }
    std::vector<std::pair<std::string, int32_t>> records;
    f->ClearKey(1);
    while (f->NextRecord(1, f->RecBuf)) records.emplace_back(f->Rec.Code(), f->RefNr);
    std::mt19937 rng(seed);
    uint32_t number = firstNumber;
    auto fresh = [&] {
      char code[9];
      std::snprintf(code, sizeof code, "%08x", number++);
      return std::string(code);
    };
    for (;;) {
      const uint32_t r = rng() % 100;
      const bool few = static_cast<int>(records.size()) < size * 9 / 10;
      const bool many = static_cast<int>(records.size()) > size * 11 / 10;
      if (records.empty() || (!many && (few || r < 45))) {
        const std::string code = fresh();
        Say(fd, "A " + code);
        f->Rec.Clear();
        f->Rec.SetCode(code);
        f->Rec.SetDescription(Uniform(rng));
        f->Rec.SetData(Uniform(rng));
        f->RefNr = 0;
        if (!f->AddRecord()) _exit(4);
        records.emplace_back(code, f->RefNr);
        Say(fd, "a " + code);
      } else if (r < 60) {
        // The texts only: the record is rewritten in place, no key changes.
        const size_t i = rng() % records.size();
        Say(fd, "E " + records[i].first);
        f->RefNr = records[i].second;
        if (!f->ReadRecord()) _exit(5);
        if (rng() % 2 == 0) {
          f->Rec.SetDescription(Uniform(rng));
        } else {
          f->Rec.SetData(Uniform(rng));
        }
        if (!f->ModifyRecord()) _exit(5);
        Say(fd, "e");
      } else if (r < 75) {
        const size_t i = rng() % records.size();
        const std::string code = fresh();
        Say(fd, "M " + records[i].first + " " + code);
        f->RefNr = records[i].second;
        if (!f->ReadRecord()) _exit(5);
        f->Rec.SetCode(code);
        if (f->ModifyWouldDuplicate() || !f->ModifyRecord()) _exit(5);
        records[i].first = code;
        Say(fd, "m");
      } else {
        const size_t i = rng() % records.size();
        Say(fd, "D " + records[i].first);
        f->RefNr = records[i].second;
        if (!f->ReadRecord() || !f->DeleteRecord()) _exit(5);
        Say(fd, "d " + records[i].first);
        records[i] = records.back();
        records.pop_back();
      }
    }
  } catch (const platform::NoMoreKeys& e) {
    // A system error waits for Enter: its window is on the screen.
    std::fprintf(stderr, "child: %s\n", e.screen.c_str());
    _exit(7);
  } catch (...) {
    _exit(7);  // another end of the program
  }
}

struct Figures {
  int runs = 0, kills = 0, insideRebuild = 0, insidePack = 0, insideOperation = 0;
  int checks = 0, lost = 0, cameBack = 0, failedOpens = 0, unsound = 0, torn = 0;
  int insideCopy = 0;
  long acknowledged = 0;
};

class Campaign {
 public:
  Campaign(platform::Platform& machine, const Options& o)
      : machine_(machine), o_(o), rng_(o.seed) {}

  bool Run() {
    Fill();
    const auto start = Clock::now();
    while (fig_.kills < o_.kills || fig_.insideRebuild + fig_.insidePack < o_.inside) {
      OneRun();
      // Checked by the parent about every other run; otherwise the next child's start finds
      // what the kill left, a rebuild half done included.
      if (rng_() % 2 == 0) Check();
      if (fig_.runs > 20 * (o_.kills + o_.inside)) break;  // never endless
    }
    Check();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "kill campaign: %d SIGKILLs (%d inside a start-up rebuild, %d inside a Pack, %d inside "
        "an add, modify or delete, %d inside a copy into a mapping), %ld operations "
        "acknowledged, %d checks of the vault, %d records lost, %d came back, %d torn, %d starts "
        "that failed to open the vault, %d checks not sound, %.1f s\n",
        fig_.kills, fig_.insideRebuild, fig_.insidePack, fig_.insideOperation, fig_.insideCopy,
        fig_.acknowledged, fig_.checks, fig_.lost, fig_.cameBack, fig_.torn, fig_.failedOpens,
        fig_.unsound, seconds);
    return fig_.lost == 0 && fig_.cameBack == 0 && fig_.failedOpens == 0 && fig_.unsound == 0 &&
           fig_.torn == 0 && fig_.kills >= o_.kills &&
           fig_.insideRebuild + fig_.insidePack >= o_.inside;
  }

 private:
  void Fill() {
    auto f = ArcaFile::Create(machine_);
    for (int i = 0; i < o_.records; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "f%07d", i % 10000000);
      f->Rec.Clear();
      f->Rec.SetCode(code);
      f->Rec.SetDescription(std::string(6, 'f'));
      f->Rec.SetData(std::string(6, 'd'));
      f->RefNr = 0;
      f->AddRecord();
      present_.insert(code);
    }
    f->Done();
  }

  void OneRun() {
    const uint32_t pick = rng_() % 100;
    const bool inCopy = static_cast<int>(rng_() % 100) < o_.inCopy;
    const Phase phase = inCopy      ? Phase::kOperations
                        : pick < 30 ? Phase::kStartRebuild
                        : pick < 55 ? Phase::kPack
                                    : Phase::kOperations;
    const int stopAtCopy = inCopy ? 1 + static_cast<int>(rng_() % 400) : 0;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(2);
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
      close(pipeFds[0]);
      Child(machine_, pipeFds[1], phase, rng_(), static_cast<uint32_t>(fig_.runs + 1) << 20,
            o_.records, stopAtCopy);
    }
    close(pipeFds[1]);
    ++fig_.runs;
    std::string said;
    auto drain = [&](int timeoutMs) {
      return tres::testing::DrainPipe(pipeFds[0], said, timeoutMs);
    };
    auto saw = [&](const char* line) { return said.find(line) != std::string::npos; };
    auto waitFor = [&](const char* line) {
      while (!saw(line))
        if (!drain(10000)) return false;
      return true;
    };
    // The moment of the kill: somewhere inside the phase aimed at, its length as measured
    // before (rebuilds and packs run from a few to some tens of milliseconds).
    const char* begin = phase == Phase::kStartRebuild ? "B\n"
                        : phase == Phase::kPack       ? "K\n"
                                                      : "R\n";
    double& length = phase == Phase::kOperations ? opLength_ : rebuildLength_;
    bool started = waitFor(begin);
    const auto t0 = Clock::now();
    if (started && inCopy) {
      // Killed where the child stopped, half way through a copy.
      if (waitFor("C\n")) ++fig_.insideCopy;
    } else if (started) {
      const auto killAt =
          t0 + std::chrono::microseconds(static_cast<int64_t>((rng_() % 1000) / 1000.0 * length));
      while (Clock::now() < killAt) drain(1);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while (drain(0)) {
    }
    close(pipeFds[0]);
    if (!WIFSIGNALED(status)) {
      // Ended by itself: a start that could not open the vault, or a system error.
      ++fig_.failedOpens;
      std::printf("run %d: the child ended with %d before the kill\n", fig_.runs,
                  WEXITSTATUS(status));
    } else {
      ++fig_.kills;
    }
    // Where the kill landed, and how long the phase took when it was not cut.
    const bool open = saw("R\n");
    if (phase == Phase::kStartRebuild && started && !open) ++fig_.insideRebuild;
    if (phase == Phase::kPack && started && !saw("k\n")) ++fig_.insidePack;
    // The aim follows the phase's length: longer while kills land inside it, nearer the time
    // it took when it ended first.
    const double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    const bool finished =
        (phase == Phase::kStartRebuild && open) || (phase == Phase::kPack && saw("k\n"));
    if (phase != Phase::kOperations && started)
      length = finished ? 0.5 * length + 0.45 * took : length * 1.1;
    Account(said);
  }

  // Acknowledged operations change what must be there; one in progress may have happened.
  void Account(const std::string& said) {
    size_t pos = 0;
    std::string pendingOld, pendingNew;
    char pending = 0;
    for (size_t end; (end = said.find('\n', pos)) != std::string::npos; pos = end + 1) {
      const std::string line = said.substr(pos, end - pos);
      if (line.empty()) continue;
      if (line.size() > 2) {
        const std::string tag = "run " + std::to_string(fig_.runs) + ": " + line;
        history_[line.substr(2, 8)] += tag + "; ";
        if (line[0] == 'M') history_[line.substr(11, 8)] += tag + "; ";
      }
      const std::string rest = line.size() > 2 ? line.substr(2) : "";
      switch (line[0]) {
        case 'A':
          pending = 'A', pendingNew = rest;
          break;
        case 'a':
          present_.insert(rest), pending = 0, ++fig_.acknowledged;
          break;
        case 'D':
          pending = 'D', pendingOld = rest;
          break;
        case 'd':
          present_.erase(rest), pending = 0, ++fig_.acknowledged;
          Settled(rest);
          break;
        case 'M':
          pending = 'M';
          pendingOld = rest.substr(0, rest.find(' '));
          pendingNew = rest.substr(rest.find(' ') + 1);
          break;
        case 'E':
          pending = 'E';
          break;
        case 'e':
          pending = 0, ++fig_.acknowledged;
          break;
        case 'm':
          present_.erase(pendingOld), present_.insert(pendingNew), pending = 0;
          ++fig_.acknowledged;
          Settled(pendingOld);
          break;
      }
    }
    if (pending != 0) ++fig_.insideOperation;
    // A delete or modify cut short on a record that an earlier kill left in doubt: the child
    // found it under this code, so the doubt of the pair is over; the code is in doubt anew.
    if (pending == 'D' || pending == 'M') Settled(pendingOld);
    if (pending == 'A') maybe_.insert(pendingNew);
    if (pending == 'D') present_.erase(pendingOld), maybe_.insert(pendingOld);
    if (pending == 'M') {
      present_.erase(pendingOld);
      maybe_.insert(pendingOld);
      maybe_.insert(pendingNew);
      eitherOf_.push_back({pendingOld, pendingNew});
    }
  }

  // A record left in doubt by a kill in its modify was changed or deleted since: what is
  // there now follows from the acknowledged operations alone.
  void Settled(const std::string& code) {
    std::erase_if(eitherOf_, [&](const auto& p) { return p.first == code || p.second == code; });
  }

  // The parent's start: the vault must open; every record acknowledged is listed once.
  void Check() {
    ++fig_.checks;
    std::multiset<std::string> codes;
    bool ok = true;
    try {
      auto f = ArcaFile::Create(machine_);
      if (!f) {
        ++fig_.failedOpens;
        std::printf("check %d: the vault did not open\n", fig_.checks);
        return;
      }
      f->ClearKey(1);
      while (f->NextRecord(1, f->RecBuf)) {
        if (CodeKey(f->Rec) != f->CurKey) {
          ok = false;
          std::printf("check %d: index entry %s names a record of code %s\n", fig_.checks,
                      f->CurKey.c_str(), f->Rec.Code().c_str());
        }
        codes.insert(f->Rec.Code());
        if (!IsUniform(f->Rec.Description()) || !IsUniform(f->Rec.Data())) {
          ++fig_.torn;
          std::printf("check %d: record %s is torn\n", fig_.checks, f->Rec.Code().c_str());
        }
      }
      if (static_cast<int32_t>(codes.size()) != f->FileUsedRecs()) {
        ok = false;
        std::printf("check %d: %zu records listed, %d in use\n", fig_.checks, codes.size(),
                    f->FileUsedRecs());
      }
      f->Done();
    } catch (...) {
      ++fig_.failedOpens;
      std::printf("check %d: the start ended with a system error\n", fig_.checks);
      return;
    }
    if (const auto v = engine::VerifyFileBlock(platform::FilesOf(machine_), "AR", false, true);
        v.outcome != engine::VerifyResult::kSound) {
      ok = false;
      std::printf("check %d: files not sound: %s\n", fig_.checks,
                  v.problems.empty() ? "" : v.problems.front().c_str());
    }
    if (!ok) ++fig_.unsound;
    for (const auto& c : present_) {
      if (codes.count(c) != 1) {
        ++fig_.lost;
        std::printf("check %d: %s lost or doubled\n", fig_.checks, c.c_str());
      }
    }
    for (const auto& [a, b] : eitherOf_) {
      if (codes.count(a) + codes.count(b) != 1) {
        ++fig_.lost;
        std::printf("check %d: modified record %s / %s lost\n", fig_.checks, a.c_str(), b.c_str());
      }
    }
    for (const auto& c : codes) {
      if (!present_.count(c) && !maybe_.count(c)) {
        ++fig_.cameBack;
        std::printf("check %d: %s came back (%s)\n", fig_.checks, c.c_str(), history_[c].c_str());
      }
    }
    present_ = std::set<std::string>(codes.begin(), codes.end());
    maybe_.clear();
    eitherOf_.clear();
  }

  platform::Platform& machine_;
  Options o_;
  std::mt19937 rng_;
  Figures fig_;
  std::set<std::string> present_;               // acknowledged and not deleted since
  std::set<std::string> maybe_;                 // in progress at a kill: there or not
  std::map<std::string, std::string> history_;  // what was said about each code
  std::vector<std::pair<std::string, std::string>> eitherOf_;  // modified: one of the two
  double rebuildLength_ = 5000;                                // microseconds
  double opLength_ = 20000;
};

}  // namespace
}  // namespace tres::access

int main(int argc, char** argv) {
  using namespace tres;
  access::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (a == "--kills")
      o.kills = static_cast<int>(v);
    else if (a == "--inside")
      o.inside = static_cast<int>(v);
    else if (a == "--records")
      o.records = static_cast<int>(v);
    else if (a == "--seed")
      o.seed = static_cast<uint32_t>(v);
    else if (a == "--in-copy")
      o.inCopy = static_cast<int>(v);
  }
  char dir[] = "/tmp/tres-kill-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 2;
  if (chdir(dir) != 0) return 2;
  platform::VirtualConsole vc;
  vc.SetFiles(&platform::PosixFiles());
  platform::ScopedPlatform use(&vc.platform());
  engine::InitializeNetIsam(vc.platform(), 0, engine::kProgramHeapSpec, 0);
  const bool ok = access::Campaign(vc.platform(), o).Run();
  engine::ShutdownNetIsam();
  if (chdir("/") == 0) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
