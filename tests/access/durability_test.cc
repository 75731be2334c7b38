// Sweeps over every step of the operations that change a vault: add, modify (code and
// description), delete, Pack, and the rebuild at a start that finds the UpdateMark set. At each
// step either one file call fails (every fault kind), or the disk fills, or the power goes
// (with and without a torn last write, and on the adversarial disk of platform/fault_files.h:
// any pages or sectors of the unsynced writes, names kept only as far as a directory sync
// made them durable, a second loss during the recovery). Then the process ends as it would,
// and the next start must open the vault without a system error, list every record it held
// before exactly once (the one being changed in its old or its new form, never a mix), and
// leave files that check sound. The first start that makes the vault is swept the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/inspect.h"
#include "platform/fault_files.h"
#include "support/access_fixture.h"

namespace tres::access {
namespace {

using platform::FileOp;
using testing::AccessTest;

// What a start finds: code -> description and data of every record listed.
using Listing = std::map<std::string, std::string>;
std::string Text(std::string_view description, std::string_view data = "") {
  return std::string(description) + " | " + std::string(data);
}

struct Scenario {
  const char* name;
  // Runs the operation on the open file (the start-up rebuild: runs the start itself).
  std::function<void(std::unique_ptr<ArcaFile>&)> run;
  // The listings the next start may show, from the one before.
  std::function<std::vector<Listing>(const Listing&)> outcomes;
  bool atStart = false;  // the fault is armed before the start, not after it
  // Records the operation writes: a torn write may leave any mix of their bytes.
  std::set<std::string> targets = {};
  bool fresh = false;  // no vault before: the run is the first start
};

class DurabilityTest : public AccessTest {
 protected:
  DurabilityTest() {
    faults_.PassSyncs(false);
    vc().SetFiles(&faults_);
  }
  ~DurabilityTest() override { vc().SetFiles(&files()); }

  // 70 records (two index levels), three of them deleted: Pack has free slots to drop. Record
  // r0NN is in slot NN + 1. A 4 KiB page boundary (and so a sector boundary) runs through the
  // Data of r016's slot and the Description of r050's, which the modify scenarios rewrite, and
  // through the Data of slot 34 (r033's, free), which an add takes.
  void Prepare(bool fresh = false) {
    if (!pristine_) {
      auto f = ArcaFile::Create(machine());
      ASSERT_NE(f, nullptr);
      for (int i = 0; i < 70; ++i) {
        char code[9];
        std::snprintf(code, sizeof code, "r%03d", i);
        ASSERT_TRUE(Add(*f, code, std::string("about ") + code));
      }
      for (const char* code : {"r005", "r033", "r061"}) ASSERT_TRUE(Select(*f, code));
      f->Done();
      pristine_ = {*FileBytes("AR.DAT"), *FileBytes("AR.IX")};
      pristineJournal_ = FileBytes("AR.JNL").value_or("");
      before_ = ListingNow();
    }
    for (const char* name : {"AR.DAT", "AR.IX", "AR.SAV", "AR.MSG", "AR$.DAT", "AR$.IX", "AR.JNL",
                             "AR.DAT$", "AR.IX$"})
      std::filesystem::remove(name);
    if (fresh) return;
    WriteBytes("AR.DAT", pristine_->first);
    WriteBytes("AR.IX", pristine_->second);
    // The journal as the preparing run left it, its entries of an earlier round lying where
    // the step's go: every step starts a new round over them (a loss may keep a new entry
    // torn over an old one, or the old one whole behind the new round's head).
    if (keepJournal_ && !pristineJournal_.empty()) WriteBytes("AR.JNL", pristineJournal_);
  }

  // Deletes the record with the code (a helper of Prepare), true when found.
  static bool Select(ArcaFile& f, const std::string& code) {
    f.ClearKey(1);
    while (f.NextRecord(1, f.RecBuf)) {
      if (f.Rec.Code() == code) return f.DeleteRecord();
    }
    return false;
  }

  // The next start, quietly: its listing in *listing, and what is wrong with it ("" when
  // nothing is): a system error, an index entry naming another record, a record listed twice
  // or not at all, files that do not check sound once it is closed.
  std::string Observe(Listing* listing) {
    std::string problem;
    std::unique_ptr<ArcaFile> f;
    const SystemErrorSeen seen = SystemErrorOf([&] {
      f = ArcaFile::Create(machine());
      if (f == nullptr) return;
      f->ClearKey(1);
      while (f->NextRecord(1, f->RecBuf)) {
        if (CodeKey(f->Rec) != f->CurKey) problem = "an index entry points at another record";
        if (!listing->emplace(f->Rec.Code(), Text(f->Rec.Description(), f->Rec.Data())).second)
          problem = "listed twice: " + f->Rec.Code();
      }
      if (f->FileUsedRecs() != static_cast<int32_t>(listing->size()))
        problem = "a record is unlisted";
      f->Done();
    });
    if (seen.code != -1 || f == nullptr) {
      *listing = {{"<no vault>", seen.text}};
      return "no vault: " + seen.text;
    }
    const engine::VerifyResult v =
        engine::VerifyFileBlock(platform::FilesOf(machine()), "AR", false, true);
    if (v.outcome != engine::VerifyResult::kSound)
      problem = "unsound: " + (v.problems.empty() ? std::string() : v.problems.front());
    return problem;
  }

  // The next start: the vault must open without a system error; its listing, and the files
  // checked once it is closed.
  Listing ListingNow() {
    Listing listing;
    const std::string problem = Observe(&listing);
    EXPECT_EQ(problem, "");
    return listing;
  }

  std::vector<Scenario> Scenarios() {
    auto same = [](const Listing& l) { return std::vector<Listing>{l}; };
    // The listing before, or the one the change makes of it.
    auto orAfter = [](std::function<void(Listing&)> change) {
      return [change](const Listing& l) {
        Listing after = l;
        change(after);
        return std::vector<Listing>{l, after};
      };
    };
    return {
        {"add",
         [](auto& f) {
           ASSERT_NE(f, nullptr);
           ASSERT_TRUE(Add(*f, "new", "fresh"));
           f->Done();
         },
         orAfter([](Listing& l) { l["new"] = Text("fresh"); }),
         false,
         {"new"}},
        {"add beyond the free slots",
         [](auto& f) {
           // Three into the slots deleted records left, the fourth appended.
           for (const char* code : {"n1", "n2", "n3", "n4"}) ASSERT_TRUE(Add(*f, code, code));
           f->Done();
         },
         [](const Listing& l) {
           std::vector<Listing> all{l};
           for (const char* code : {"n1", "n2", "n3", "n4"}) {
             all.push_back(all.back());
             all.back()[code] = Text(code);
           }
           return all;
         },
         false,
         {"n1", "n2", "n3", "n4"}},
        {"modify code",
         [](auto& f) {
           ASSERT_TRUE(Find(*f, "r010"));
           f->Rec.SetCode("moved");
           ASSERT_FALSE(f->ModifyWouldDuplicate());
           ASSERT_TRUE(f->ModifyRecord());
           f->Done();
         },
         orAfter([](Listing& l) {
           l["moved"] = l["r010"];
           l.erase("r010");
         }),
         false,
         {"r010", "moved"}},
        {"modify description",
         [](auto& f) {
           ASSERT_TRUE(Find(*f, "r050"));
           f->Rec.SetDescription("changed");
           ASSERT_TRUE(f->ModifyRecord());
           f->Done();
         },
         orAfter([](Listing& l) { l["r050"] = Text("changed"); }),
         false,
         {"r050"}},
        {"modify data",
         [](auto& f) {
           ASSERT_TRUE(Find(*f, "r016"));
           f->Rec.SetData(std::string(60, 'S'));
           ASSERT_TRUE(f->ModifyRecord());
           f->Done();
         },
         orAfter([](Listing& l) { l["r016"] = Text("about r016", std::string(60, 'S')); }),
         false,
         {"r016"}},
        {"delete",
         [](auto& f) {
           ASSERT_TRUE(Find(*f, "r030"));
           ASSERT_TRUE(f->DeleteRecord());
           f->Done();
         },
         orAfter([](Listing& l) { l.erase("r030"); }),
         false,
         {"r030"}},
        {"pack",
         [](auto& f) {
           ASSERT_TRUE(f->Rebuild(f->RecBuf));
           f->Done();
         },
         same},
        {"start-up rebuild",
         [this](auto& f) {
           WriteBytesAt("AR.DAT", 20, "\1");
           f = ArcaFile::Create(machine());
           ASSERT_NE(f, nullptr);
           f->Done();
         },
         same, true},
        {"first start",
         [this](auto& f) {
           f = ArcaFile::Create(machine());
           ASSERT_NE(f, nullptr);
           f->Done();
         },
         [](const Listing&) { return std::vector<Listing>{Listing{}}; },
         true,
         {},
         true},
    };
  }

  // Reads the record with the code into RecBuf (RefNr set).
  static bool Find(ArcaFile& f, const std::string& code) {
    f.ClearKey(1);
    while (f.NextRecord(1, f.RecBuf)) {
      if (f.Rec.Code() == code) return true;
    }
    return false;
  }

  enum Verdict { kExpected, kTorn, kWrong };

  // After one run: the process ends, the next start is checked against the outcomes. With
  // torn, a listing that differs from the one before only in the records the operation wrote
  // (their bytes a mix of old and new, as a write torn inside one record leaves them) is
  // counted apart; anything else is wrong and fails the test.
  Verdict NextStartShowsOneOf(const std::vector<Listing>& outcomes,
                              const std::set<std::string>& targets = {}, bool torn = false) {
    Restart();
    const Listing now = ListingNow();
    for (const Listing& l : outcomes) {
      if (now == l) return kExpected;
    }
    if (torn) {
      const Listing& before = outcomes.front();
      bool others = true;
      int foreign = 0;
      for (const auto& [code, text] : before)
        if (!targets.count(code) && (!now.count(code) || now.at(code) != text)) others = false;
      for (const auto& [code, text] : now)
        if (!before.count(code) || targets.count(code)) ++foreign;
      if (others && foreign <= 1) return kTorn;
    }
    // What differs from the first outcome allowed.
    std::string diff;
    for (const auto& [code, text] : outcomes.front())
      if (!now.count(code) || now.at(code) != text) diff += " missing " + code + " (" + text + ")";
    for (const auto& [code, text] : now)
      if (!outcomes.front().count(code) || outcomes.front().at(code) != text)
        diff += " found " + code + " (" + text + ")";
    ADD_FAILURE() << "the next start lists something else:" << diff;
    return kWrong;
  }

  platform::FaultFileSystem faults_{files()};
  std::optional<std::pair<std::string, std::string>> pristine_;
  std::string pristineJournal_;
  bool keepJournal_ = true;
  Listing before_;
};

struct FaultKind {
  const char* name;
  std::function<void(platform::FaultFileSystem&, int nth)> arm;
};

const FaultKind kFaultKinds[] = {
    {"write EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kWrite, n, EIO); }},
    {"write ENOSPC", [](auto& fs, int n) { fs.FailAt(FileOp::kWrite, n, ENOSPC); }},
    {"short write of 7 bytes", [](auto& fs, int n) { fs.ShortWriteAt(n, 7); }},
    {"short write of 1 byte", [](auto& fs, int n) { fs.ShortWriteAt(n, 1); }},
    {"fsync EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kSync, n, EIO); }},
    {"read EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kRead, n, EIO); }},
    {"open EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kOpen, n, EIO); }},
    {"rename EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kRename, n, EIO); }},
    {"unlink EIO", [](auto& fs, int n) { fs.FailAt(FileOp::kUnlink, n, EIO); }},
    {"drive gone at write", [](auto& fs, int n) { fs.FailAt(FileOp::kWrite, n, ENXIO); }},
};

TEST_F(DurabilityTest, AFaultAtAnyStepLosesNothingAndTheNextStartRecovers) {
  int runs = 0, faults = 0, unrecoverable = 0;
  std::map<std::string, int> perScenario;  // runs, that is steps times fault kinds
  for (const Scenario& sc : Scenarios()) {
    for (const FaultKind& kind : kFaultKinds) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(sc.name) + ", " + kind.name + " at call " + std::to_string(n));
        Prepare(sc.fresh);
        const Listing before = before_;
        std::unique_ptr<ArcaFile> f;
        if (!sc.atStart) {
          f = ArcaFile::Create(machine());
          ASSERT_NE(f, nullptr);
        }
        faults_.Clear();
        kind.arm(faults_, n);
        const int code = SystemErrorOf([&] { sc.run(f); }).code;
        const bool hit = faults_.Injected() > 0;
        faults_.Clear();
        f.reset();
        ++runs;
        ++perScenario[sc.name];
        if (hit) ++faults;
        // An operation that ended normally must be there; one ended by a system error may be.
        std::vector<Listing> outcomes = sc.outcomes(before);
        if (code == -1 && outcomes.size() > 1) outcomes.erase(outcomes.begin());
        if (NextStartShowsOneOf(outcomes) != kExpected) ++unrecoverable;
        if (!hit || HasFatalFailure()) break;
        ASSERT_LT(n, 2000) << "no end of the sweep";
      }
    }
  }
  for (const auto& [name, n] : perScenario)
    std::printf("fault sweep, %s: %d runs\n", name.c_str(), n);
  std::printf("fault sweep: %d runs, %d faults injected, %d unrecoverable\n", runs, faults,
              unrecoverable);
  EXPECT_EQ(unrecoverable, 0);
}

TEST_F(DurabilityTest, DiskFullIsASystemErrorAndTheStartAfterSpaceIsFreedRecovers) {
  int runs = 0, systemErrors = 0, unrecoverable = 0;
  for (const Scenario& sc : Scenarios()) {
    Prepare(sc.fresh);
    const int64_t size = static_cast<int64_t>(pristine_->first.size());
    // The data file may not grow at all, by one record, or up to a part of its size again.
    for (int64_t limit : {int64_t{0}, size, size + 239, size / 3, size * 2 / 3}) {
      SCOPED_TRACE(std::string(sc.name) + ", files limited to " + std::to_string(limit));
      Prepare(sc.fresh);
      const Listing before = before_;
      faults_.LimitFileSize(limit);
      std::unique_ptr<ArcaFile> f;
      int code = -1;
      if (!sc.atStart) code = SystemErrorOf([&] { f = ArcaFile::Create(machine()); }).code;
      if (code == -1) {
        const SystemErrorSeen seen = SystemErrorOf([&] { sc.run(f); });
        code = seen.code;
        if (code != -1) {
          ++systemErrors;
          EXPECT_NE(seen.text.find("Error: 10075"), std::string::npos) << seen.text;
        }
      }
      f.reset();
      ++runs;
      // A start while the disk is still full ends with a system error or opens the vault; it
      // damages nothing.
      Restart();
      faults_.LimitFileSize(limit);
      const int fullStart = SystemErrorOf([&] { ArcaFile::Create(machine()); }).code;
      // A Pack that found no room for its new copy gives the old pair back as it was: the
      // records stay in reach while the disk is still full.
      if (std::string_view(sc.name) == "pack") {
        EXPECT_EQ(fullStart, -1);
      }
      faults_.LimitFileSize(-1);
      std::vector<Listing> outcomes = sc.outcomes(before);
      if (code == -1 && outcomes.size() > 1) outcomes.erase(outcomes.begin());
      if (NextStartShowsOneOf(outcomes) != kExpected) ++unrecoverable;
    }
  }
  std::printf("disk full: %d runs, %d system errors, %d unrecoverable\n", runs, systemErrors,
              unrecoverable);
  EXPECT_GT(systemErrors, 0);
  EXPECT_EQ(unrecoverable, 0);
}

// The program is killed at every step: what it wrote stays, what it had not yet written never
// comes. The next start lists every record, the one being changed in its old or new form.
TEST_F(DurabilityTest, AKillAtAnyStepLosesNothing) {
  int runs = 0, unrecoverable = 0;
  for (const Scenario& sc : Scenarios()) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(sc.name) + ", killed at step " + std::to_string(n));
      Prepare(sc.fresh);
      const Listing before = before_;
      std::unique_ptr<ArcaFile> f;
      if (!sc.atStart) {
        f = ArcaFile::Create(machine());
        ASSERT_NE(f, nullptr);
      }
      faults_.TrackDurability(true);
      faults_.DieAtStep(n);
      SystemErrorOf([&] { sc.run(f); });
      const bool died = faults_.Crashed();
      faults_.TrackDurability(false);
      f.reset();
      ++runs;
      if (NextStartShowsOneOf(sc.outcomes(before)) != kExpected) ++unrecoverable;
      if (!died || HasFatalFailure()) break;
      ASSERT_LT(n, 2000) << "no end of the sweep";
    }
  }
  std::printf("kill at every step: %d runs, %d unrecoverable\n", runs, unrecoverable);
  EXPECT_EQ(unrecoverable, 0);
}

TEST_F(DurabilityTest, PowerLossAtAnyStepKeepsEveryRecordThatWasDurable) {
  int runs = 0, torn = 0, tornRecords = 0, unrecoverable = 0;
  std::map<std::string, int> perScenario;  // runs, that is steps and torn forms
  for (const Scenario& sc : Scenarios()) {
    for (int n = 1;; ++n) {
      // The plain loss, then every torn form of the last write.
      bool more = false;
      for (int sectors = 0;; ++sectors) {
        SCOPED_TRACE(std::string(sc.name) + ", power lost at step " + std::to_string(n) +
                     (sectors > 0 ? ", torn after " + std::to_string(sectors) + " sectors" : ""));
        Prepare(sc.fresh);
        const Listing before = before_;
        std::unique_ptr<ArcaFile> f;
        if (!sc.atStart) {
          f = ArcaFile::Create(machine());
          ASSERT_NE(f, nullptr);
        }
        faults_.TrackDurability(true);
        faults_.CrashAtStep(n, sectors);
        SystemErrorOf([&] { sc.run(f); });
        more = faults_.Crashed();
        const int lastSectors = faults_.LastWriteSectors();
        faults_.TrackDurability(false);
        f.reset();
        ++runs;
        ++perScenario[sc.name];
        if (sectors > 0) ++torn;
        switch (NextStartShowsOneOf(sc.outcomes(before), sc.targets, sectors > 0)) {
          case kExpected:
            break;
          case kTorn:
            ++tornRecords;
            break;
          case kWrong:
            ++unrecoverable;
            break;
        }
        if (!more || sectors + 1 >= lastSectors || HasFatalFailure()) break;
      }
      if (!more || HasFatalFailure()) break;
      ASSERT_LT(n, 2000) << "no end of the sweep";
    }
  }
  for (const auto& [name, n] : perScenario)
    std::printf("power loss, %s: %d runs\n", name.c_str(), n);
  std::printf(
      "power loss: %d runs, %d with a torn last write, %d of them leaving a record torn inside "
      "its one write, %d unrecoverable\n",
      runs, torn, tornRecords, unrecoverable);
  EXPECT_EQ(unrecoverable, 0);
}

// The adversarial disk: at every step of every operation, and once more after it said it was
// done, the power goes and the disk keeps a random choice of the pages (or sectors) and names
// that were not yet durable; in every other run a second loss strikes the recovery at a
// random step. The states per step are TRES_POWER_STATES (4 in the suite; the script
// tests/access/power_sweep.sh asks for thousands). No mix of a record's old and new bytes is
// allowed.
struct LossCounts {
  int states = 0, failures = 0;
};

class AdversarialSweep : public DurabilityTest {
 protected:
  static int StatesPerStep() {
    const char* env = std::getenv("TRES_POWER_STATES");
    const int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 ? n : 4;
  }

  // Sweeps the scenarios; failures are reported (quiet off) or only counted.
  std::map<std::string, LossCounts> Sweep(const std::vector<Scenario>& scenarios, bool quiet,
                                          uint64_t seed) {
    std::map<std::string, LossCounts> counts;
    std::mt19937_64 rng(seed);
    const int perStep = StatesPerStep();
    for (const Scenario& sc : scenarios) {
      LossCounts& c = counts[sc.name];
      bool done = false;
      for (int n = 1; !done; ++n) {
        for (int k = 0; k < perStep; ++k) {
          const uint64_t draw = rng();
          const int granule = (k % 2 == 0) ? 4096 : 512;
          const bool second = (k / 2) % 2 == 1;
          const std::string where = std::string(sc.name) + ", power lost at step " +
                                    std::to_string(n) + ", granule " + std::to_string(granule) +
                                    ", draw " + std::to_string(draw) +
                                    (second ? ", and again in the recovery" : "");
          SCOPED_TRACE(where);
          Restart();  // a failed check may have left the vault open
          Prepare(sc.fresh);
          const Listing before = sc.fresh ? Listing{} : before_;
          std::unique_ptr<ArcaFile> f;
          if (!sc.atStart) {
            f = ArcaFile::Create(machine());
            if (f == nullptr) {
              ADD_FAILURE() << "the prepared vault does not open";
              return counts;
            }
          }
          faults_.ReorderOnLoss(draw, granule);
          faults_.TrackDurability(true);
          faults_.CrashAtStep(n);
          SystemErrorOf([&] { sc.run(f); });
          // Past the operation's last step: the loss comes after it said it was done, and
          // only its new form may be found.
          const bool during = faults_.Crashed();
          if (!during) faults_.PowerLossNow();
          SystemErrorOf([&] { f.reset(); });
          faults_.TrackDurability(false);
          if (second) {
            Restart();
            faults_.ReorderOnLoss(draw ^ 0x9e3779b97f4a7c15ull, granule);
            faults_.TrackDurability(true);
            faults_.CrashAtStep(1 + static_cast<int>(draw % 40));
            SystemErrorOf([&] {
              auto g = ArcaFile::Create(machine());
              if (g != nullptr) g->Done();
            });
            faults_.TrackDurability(false);
          }
          std::vector<Listing> outcomes = sc.outcomes(before);
          if (!during && outcomes.size() > 1) outcomes.erase(outcomes.begin(), outcomes.end() - 1);
          Restart();
          Listing now;
          std::string problem = Observe(&now);
          if (problem.empty() && std::find(outcomes.begin(), outcomes.end(), now) == outcomes.end())
            problem = "a listing no saved form gives";
          ++c.states;
          if (!problem.empty()) {
            ++c.failures;
            if (!quiet) ADD_FAILURE() << problem;
          }
          if (!during) done = true;
          if (HasFatalFailure()) return counts;
        }
        if (n > 3000) {
          ADD_FAILURE() << "no end of the sweep";
          return counts;
        }
      }
    }
    return counts;
  }

  static void Print(const char* what, const std::map<std::string, LossCounts>& counts) {
    int states = 0, failures = 0;
    for (const auto& [name, c] : counts) {
      std::printf("%s, %s: %d states, %d failures\n", what, name.c_str(), c.states, c.failures);
      states += c.states;
      failures += c.failures;
    }
    std::printf("%s: %d states, %d failures\n", what, states, failures);
  }
};

TEST_F(AdversarialSweep, EveryStepOfEveryChangeLandsWholeOrNotAtAll) {
  const auto counts = Sweep(Scenarios(), false, 19);
  Print("adversarial power loss", counts);
  for (const auto& [name, c] : counts) EXPECT_EQ(c.failures, 0) << name;
}

// The check of the checker: a program whose fsyncs (or directory syncs) did nothing must be
// caught by the same sweep.
TEST_F(AdversarialSweep, FindsTheFaultsOfSyncsThatDoNothing) {
  std::vector<Scenario> some;
  for (const Scenario& sc : Scenarios()) {
    const std::string_view n = sc.name;
    if (n == "modify data" || n == "modify description" || n == "add") some.push_back(sc);
  }
  // Each step makes the journal, so that its name's commit is among the syncs ignored.
  keepJournal_ = false;
  for (const auto& [files, dirs] : {std::pair{true, false}, std::pair{false, true}}) {
    faults_.IgnoreSyncs(files, dirs);
    const auto counts = Sweep(some, true, 7);
    faults_.IgnoreSyncs(false, false);
    int failures = 0;
    for (const auto& [name, c] : counts) failures += c.failures;
    Print(files ? "fsyncs ignored" : "directory syncs ignored", counts);
    EXPECT_GT(failures, 0) << (files ? "fsyncs" : "directory syncs") << " ignored, none found";
  }
}

}  // namespace
}  // namespace tres::access
