// Several processes (isamtool exec) share one FileBlock in NetMode and add, change and delete
// records and keys under LockFileBlock for a fixed number of operations each. Afterwards the
// files must be sound, and every operation a process saw succeed must be there exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/inspect.h"
#include "engine/netisam.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/enginenet_station.h"
#include "support/temp_dir.h"

namespace tres::engine {
namespace {

constexpr int kRecLen = 48;

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out = "x";
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// A record as the tool writes it: four zero bytes (the link field), then the payload.
std::string Record(const std::string& payload) {
  return Hex(std::string(4, '\0') + payload);
}

struct Live {
  std::string key;
  std::string payload;
};

// What one station saw succeed: its records that exist now, by RefNr.
struct StationLog {
  std::map<int32_t, Live> live;
  int adds = 0, changes = 0, deletes = 0, lockRetries = 0;
  std::string failure;  // first unexpected answer
};

// Runs one station: ops operations, each under the write lock.
void RunStation(const std::string& dir, int id, int ops, uint32_t seed, StationLog* log) {
  testing::IsamtoolStation st;
  if (!st.Start(dir)) {
    log->failure = "cannot start";
    return;
  }
  auto expect = [&](const std::string& cmd, const std::string& prefix) {
    std::string a = st.Ask(cmd, 20000);
    if (a.rfind(prefix, 0) != 0 && log->failure.empty())
      log->failure = cmd + " -> " + (a.empty() ? "(no answer)" : a);
    return a;
  };
  expect("init 1073741824 2", "ok");  // the minimal stack: pages are evicted all the time
  // Every other station logs its updates (SaveMode): both kinds share the FileBlock.
  expect(id % 2 == 0 ? "open 1 SK net save" : "open 1 SK net", "ok");
  std::mt19937 rng(seed);
  // Every wait has its end: a station that has not done its work by then fails the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto late = [&] {
    if (std::chrono::steady_clock::now() < deadline) return false;
    if (log->failure.empty()) log->failure = "not done within 120 s";
    return true;
  };
  for (int i = 0; i < ops && log->failure.empty() && !late(); ++i) {
    // The write lock: a conflict (class 2) is retried.
    for (;;) {
      std::string a = st.Ask("lock 1", 20000);
      if (a == "ok") break;
      ++log->lockRetries;
      if (a != "status 10330" || late()) {
        if (log->failure.empty()) log->failure = "lock -> " + (a.empty() ? "(no answer)" : a);
        return;
      }
    }
    unsigned pick = rng() % 10;
    if (log->live.empty() || pick < 5) {
      std::string key = "S" + std::to_string(id) + "N" + std::to_string(i);
      std::string payload = "add " + key;
      std::string a = expect("addrec 1 " + Record(payload), "ok ");
      if (!log->failure.empty()) break;
      int32_t refNr = std::stoi(a.substr(3));
      expect("addkey 1 1 " + std::to_string(refNr) + " " + key, "ok");
      log->live[refNr] = {key, payload};
      ++log->adds;
    } else {
      auto it = log->live.begin();
      std::advance(it, static_cast<long>(rng() % log->live.size()));
      std::string ref = std::to_string(it->first);
      if (pick < 8) {
        std::string payload = "chg " + std::to_string(i) + " " + it->second.key;
        expect("putrec 1 " + ref + " " + Record(payload), "ok");
        it->second.payload = payload;
        ++log->changes;
      } else {
        expect("erasekey 1 1 " + ref + " " + it->second.key, "ok");
        expect("delrec 1 " + ref, "ok");
        log->live.erase(it);
        ++log->deletes;
      }
    }
    expect("unlock 1", "ok");
    // Now and then read one of the own records back under the temporary read lock.
    if (!log->live.empty() && rng() % 4 == 0) {
      auto it = log->live.begin();
      std::advance(it, static_cast<long>(rng() % log->live.size()));
      std::string want = Record(it->second.payload);
      want += std::string(2 * (kRecLen - 4 - it->second.payload.size()), '0');
      for (;;) {
        std::string a = st.Ask("getrec 1 " + std::to_string(it->first), 20000);
        if (a == "status 10332" && !late()) continue;  // read lock not obtained in time: retry
        if (a != "ok " + want && log->failure.empty()) log->failure = "getrec -> " + a;
        break;
      }
    }
  }
  expect("close 1", "ok");
  st.Finish();
}

// A directory with an empty FileBlock SK (one key of 16) for stations in other processes.
class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::IsamtoolStation::ToolPath().empty()) GTEST_SKIP() << "isamtool not built";
    tmp_.emplace("netsk", testsupport::ScopedTempDir::Options{.enter = false, .inMemory = true});
    dir_ = tmp_->Dir();
    name_ = dir_ + "/SK";
    InitializeNetIsam(vc_.platform(), 0, 0x40000000);
    KeyDescription keys[1] = {{16, false}};
    MakeFileBlock(name_, kRecLen, 1, keys);
    ASSERT_TRUE(NetIsamOK);
  }
  void TearDown() override {
    ShutdownNetIsam();
    for (const char* ext : {"DAT", "IX", "DIA"}) std::remove((name_ + "." + ext).c_str());
    tmp_.reset();
  }
  // A station in NetMode (and SaveMode when asked).
  void Start(testing::IsamtoolStation& st, bool save) {
    ASSERT_TRUE(st.Start(dir_));
    ASSERT_EQ(st.Ask("init 1073741824 2"), "ok 8");
    ASSERT_EQ(st.Ask(save ? "open 1 SK net save" : "open 1 SK net"), "ok");
  }
  bool Sound() {
    std::string cmd = testing::IsamtoolStation::ToolPath() + " check " + name_ + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
  }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_{&vc_.platform()};
  std::optional<testsupport::ScopedTempDir> tmp_;
  std::string dir_, name_;
};

TEST_F(Processes, AReaderWaitsForTheReadLockTimeThenSeesTheChange) {
  testing::IsamtoolStation a, b;
  Start(a, false);
  Start(b, false);
  ASSERT_EQ(a.Ask("lock 1"), "ok");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(b.Ask("readlock 1"), "status 10332");
  auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_EQ(b.Ask("class"), "ok 2");
  EXPECT_GE(waited, 700);
  EXPECT_LT(waited, 3000);
  ASSERT_EQ(a.Ask("addrec 1 " + Record("from a")), "ok 1");
  ASSERT_EQ(a.Ask("addkey 1 1 1 A"), "ok");
  ASSERT_EQ(a.Ask("unlock 1"), "ok");
  EXPECT_EQ(b.Ask("readlock 1"), "ok");
  EXPECT_EQ(b.Ask("used 1"), "ok 1");
  EXPECT_EQ(b.Ask("seekkey 1 1 A"), "ok 1 " + Hex("A"));
  EXPECT_EQ(b.Ask("unlock 1"), "ok");
}

// A station killed while it holds the write lock has acknowledged nothing of its run (it
// gives the lock up only once the run is whole), so in SaveMode as without the log the run
// is undone as a whole: the lock dies with it and the next holder finds the pair as it was
// before the run began.
TEST_F(Processes, AStationKilledUnderTheWriteLockInSaveModeFreesItAndItsRunIsUndone) {
  testing::IsamtoolStation a, b;
  Start(a, true);
  Start(b, true);
  ASSERT_EQ(a.Ask("lock 1"), "ok");
  ASSERT_EQ(a.Ask("addrec 1 " + Record("from a")), "ok 1");
  ASSERT_EQ(a.Ask("addkey 1 1 1 A"), "ok");
  int st = a.SendAndWait("kill");
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
  ASSERT_EQ(b.Ask("lock 1"), "ok");
  EXPECT_EQ(b.Ask("used 1"), "ok 0");
  ASSERT_EQ(b.Ask("addrec 1 " + Record("from b")), "ok 1");
  ASSERT_EQ(b.Ask("addkey 1 1 1 B"), "ok");
  ASSERT_EQ(b.Ask("unlock 1"), "ok");
  ASSERT_EQ(b.Ask("close 1"), "ok");
  EXPECT_TRUE(Sound());
}

// A station killed while it holds the write lock, half way through a change (the record
// written, its key not yet, or the record freed, its key kept), with and without the update
// log: the lock dies with it, the other stations go on changing the pair and a station that
// opens afterwards opens it; with and without the log the next holder undoes the dead
// station's run from the span undo (engine/internal/journal.h) and the pair checks sound.
TEST_F(Processes, AStationKilledHalfWayThroughAChangeLeavesAPairTheOthersCanUse) {
  const struct {
    const char* name;
    const char* killedAfter;  // what A does under the lock before it dies
  } cases[] = {
      {"add, record written, no key", "addrec 1 "},
      {"delete, record freed, key kept", "delrec 1 1"},
  };
  for (bool save : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (save ? ", with the log" : ", without the log"));
      TearDown();
      SetUp();
      testing::IsamtoolStation a, b;
      Start(a, save);
      Start(b, save);
      ASSERT_EQ(b.Ask("lock 1"), "ok");
      ASSERT_EQ(b.Ask("addrec 1 " + Record("first")), "ok 1");
      ASSERT_EQ(b.Ask("addkey 1 1 1 FIRST"), "ok");
      ASSERT_EQ(b.Ask("unlock 1"), "ok");
      ASSERT_EQ(a.Ask("lock 1"), "ok");
      const std::string step = std::string(c.killedAfter) +
                               (std::string(c.killedAfter) == "addrec 1 " ? Record("lost") : "");
      ASSERT_EQ(a.Ask(step).substr(0, 2), "ok");
      int st = a.SendAndWait("kill");
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
      ASSERT_EQ(b.Ask("lock 1"), "ok");
      const std::string added = b.Ask("addrec 1 " + Record("second"));
      ASSERT_EQ(added.substr(0, 3), "ok ");
      ASSERT_EQ(b.Ask("addkey 1 1 " + added.substr(3) + " SECOND"), "ok");
      ASSERT_EQ(b.Ask("unlock 1"), "ok");
      testing::IsamtoolStation late;
      ASSERT_TRUE(late.Start(dir_));
      ASSERT_EQ(late.Ask("init 1073741824 2"), "ok 8");
      EXPECT_EQ(late.Ask(save ? "open 1 SK net save" : "open 1 SK net"), "ok");
      EXPECT_EQ(late.Ask("close 1"), "ok");
      EXPECT_EQ(b.Ask("close 1"), "ok");
      EXPECT_TRUE(Sound());
    }
  }
}

TEST_F(Processes, EightProcessesUnderTheWriteLock) {
  const std::string& dir = dir_;
  const std::string& name = name_;

  const int kStations = getenv("SOAK_STATIONS") ? atoi(getenv("SOAK_STATIONS")) : 8;
  const int kOps = getenv("SOAK_OPS") ? atoi(getenv("SOAK_OPS")) : 250;
  std::vector<StationLog> logs(kStations);
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s)
    threads.emplace_back(RunStation, dir, s, kOps, 1000u + static_cast<uint32_t>(s), &logs[s]);
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  int adds = 0, changes = 0, deletes = 0, retries = 0;
  std::map<std::string, std::pair<int32_t, std::string>> expected;  // key -> RefNr, payload
  for (int s = 0; s < kStations; ++s) {
    EXPECT_EQ(logs[s].failure, "") << "station " << s;
    adds += logs[s].adds;
    changes += logs[s].changes;
    deletes += logs[s].deletes;
    retries += logs[s].lockRetries;
    for (const auto& [ref, l] : logs[s].live) expected[l.key] = {ref, l.payload};
  }
  std::printf(
      "soak: %d stations, %d operations (%d adds, %d changes, %d deletes), %d lock "
      "retries, %.2f s\n",
      kStations, kStations * kOps, adds, changes, deletes, retries, seconds);

  // The files are sound and hold exactly what the stations saw succeed.
  VerifyResult v = VerifyFileBlock(platform::FilesOf(vc_.platform()), name, true);
  EXPECT_EQ(v.outcome, VerifyResult::kSound);
  for (const auto& p : v.problems) ADD_FAILURE() << p;
  FileBlockHandle fb{};
  OpenFileBlock(fb, name);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_EQ(UsedRecs(fb), static_cast<int32_t>(expected.size()));
  ASSERT_EQ(v.entries.size(), 2u);
  std::set<int32_t> seenRefs;
  EXPECT_EQ(v.entries[1].size(), expected.size());
  for (const auto& [key, ref] : v.entries[1]) {
    auto it = expected.find(key);
    ASSERT_NE(it, expected.end()) << key;
    EXPECT_EQ(ref, it->second.first) << key;
    EXPECT_TRUE(seenRefs.insert(ref).second) << "RefNr " << ref << " twice";
    std::string rec(kRecLen, '\0');
    GetRec(fb, ref, rec.data());
    EXPECT_EQ(rec.substr(4, it->second.second.size()), it->second.second) << key;
  }
  CloseFileBlock(fb);
  EXPECT_TRUE(Sound()) << "isamtool check";
}

}  // namespace
}  // namespace tres::engine
