// SaveMode: structural updates that fail, or whose station dies, are rolled back from the
// before-image log to the exact bytes they started from.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/internal/dia_format.h"
#include "engine/internal/fileblock.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/temp_dir.h"

namespace tres::engine {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

constexpr int kRecLen = 32;

std::string Key(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%06d", i);
  return b;
}

// The POSIX file layer without fsync: the tests count and break calls, they do not need the
// data on the platter, and thousands of commits would only make them slow.
class NoSyncFiles : public platform::FaultFileSystem {
 public:
  NoSyncFiles() : FaultFileSystem(platform::PosixFiles()) {}
  int Sync(int) override { return 0; }
};

// Ends the process with SIGKILL at the n-th write, fsync or truncate from now: a station that
// dies in the middle of its work.
class DyingFiles : public NoSyncFiles {
 public:
  void DieAt(int n) { left_ = n; }
  int64_t PWrite(int fd, const void* b, size_t n, int64_t o) override {
    Step();
    return NoSyncFiles::PWrite(fd, b, n, o);
  }
  int Sync(int fd) override {
    Step();
    return NoSyncFiles::Sync(fd);
  }
  int Truncate(int fd, int64_t s) override {
    Step();
    return NoSyncFiles::Truncate(fd, s);
  }

 private:
  void Step() {
    if (left_ > 0 && --left_ == 0) raise(SIGKILL);
  }
  int left_ = 0;
};

// The pages of a free chain, followed from its head (at most limit steps).
std::set<int32_t> Chain(const std::function<int32_t(int32_t)>& link, int32_t head, int32_t limit) {
  std::set<int32_t> free;
  for (int32_t p = head; p >= 1 && p <= limit && free.insert(p).second;) p = link(p);
  return free;
}

// A file of slots reduced to what carries meaning: the first headerSize bytes of slot 0, the
// link field of every slot on the free chain from head, and the first used(slot) bytes of every
// other slot up to last. The rest is never read: a roll-back leaves the tail of a page as it is
// and does not bring back the old contents of a free slot, and slots beyond last are unused.
Bytes Significant(const Bytes& f, size_t slotSize, size_t headerSize, int32_t last, int32_t head,
                  const std::function<size_t(size_t offset)>& used) {
  if (f.size() < headerSize) return f;
  size_t slots = std::min(static_cast<size_t>(last) + 1, f.size() / slotSize);
  Bytes out(slots * slotSize, 0);
  std::copy_n(f.begin(), headerSize, out.begin());
  auto free = Chain([&](int32_t p) { return Get32(&f[p * slotSize]); }, head,
                    static_cast<int32_t>(slots) - 1);
  for (size_t p = 1; p < slots; ++p) {
    size_t off = p * slotSize;
    size_t n = free.count(static_cast<int32_t>(p)) ? 4 : used(off);
    std::copy_n(f.begin() + static_cast<long>(off), n, out.begin() + static_cast<long>(off));
  }
  return out;
}

// The index file of one key with KeyLen 8: a page in use counts with 6 + Count * 17 bytes.
Bytes SignificantIndex(const Bytes& ix) {
  if (ix.size() < kKeyHeaderSize) return ix;
  KeyHeader h = KeyHeader::Decode(ix.data());
  return Significant(ix, 6 + 62 * 17, kKeyHeaderSize, h.NumPages, h.FirstFree,
                     [&](size_t off) { return 6 + std::min<size_t>(Get16(&ix[off]), 62) * 17; });
}

// The data file: a record in use counts whole.
Bytes SignificantData(const Bytes& dat) {
  if (dat.size() < kDataHeaderSize) return dat;
  DataHeader h = DataHeader::Decode(dat.data());
  return Significant(dat, kRecLen, kDataHeaderSize, h.NumRec, h.FirstFree,
                     [](size_t) { return static_cast<size_t>(kRecLen); });
}

class SaveMode : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.emplace("logsv", testsupport::ScopedTempDir::Options{.enter = false, .inMemory = true});
    dir_ = tmp_->Dir();
    name_ = dir_ + "/SV";
    vc_.SetFiles(&faults_);
    InitializeNetIsam(vc_.platform(), 0, 0x40000000);
    ASSERT_TRUE(NetIsamOK);
    KeyDescription keys[1] = {{8, false}};
    MakeFileBlock(name_, kRecLen, 1, keys);
    ASSERT_TRUE(NetIsamOK);
  }
  void TearDown() override {
    CloseAllFileBlocks();
    ShutdownNetIsam();
    vc_.SetFiles(nullptr);
    for (const char* ext : {"DAT", "IX", "DIA"}) std::remove(File(ext).c_str());
    tmp_.reset();
  }
  std::string File(const char* ext) const { return name_ + "." + ext; }
  FileBlockHandle Open(bool save) {
    FileBlockHandle fb{};
    OpenFileBlock(fb, name_, false, false, save, false);
    EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
    return fb;
  }
  // Records 1 .. n with key K<i>, single-station without the log.
  void Fill(int n) {
    FileBlockHandle fb = Open(false);
    for (int i = 1; i <= n; ++i) {
      Bytes rec(kRecLen, 0);
      rec[4] = static_cast<uint8_t>(i);
      RefNr r = 0;
      AddRec(fb, r, rec.data());
      AddKey(fb, 1, r, Key(i));
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    }
    CloseFileBlock(fb);
    ASSERT_TRUE(NetIsamOK);
  }
  void Snapshot() {
    dat_ = ReadFile(File("DAT"));
    ix_ = ReadFile(File("IX"));
  }
  void Restore() {
    WriteFile(File("DAT"), dat_);
    WriteFile(File("IX"), ix_);
    std::remove(File("DIA").c_str());
  }
  // The files hold the snapshot in every byte that carries meaning (see Significant*).
  void ExpectSnapshot() {
    auto ix = SignificantIndex(ReadFile(File("IX")));
    auto wantIx = SignificantIndex(ix_);
    auto diff = std::mismatch(wantIx.begin(), wantIx.end(), ix.begin(), ix.end());
    EXPECT_TRUE(diff.first == wantIx.end() && ix.size() == wantIx.size())
        << "index bytes differ from offset " << (diff.first - wantIx.begin());
    EXPECT_EQ(SignificantData(ReadFile(File("DAT"))), SignificantData(dat_)) << "data bytes differ";
  }
  // Fresh files with the records and keys a scenario starts from.
  template <typename Sc>
  void Prepare(const Sc& sc) {
    std::remove(File("DIA").c_str());
    MakeFileBlock(name_, kRecLen, 1, std::vector<KeyDescription>{{8, false}});
    Fill(sc.fill);
    if (sc.setup) {
      FileBlockHandle fb = Open(true);
      sc.setup(fb);
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
      CloseFileBlock(fb);
    }
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  }
  std::vector<std::pair<std::string, int32_t>> Entries() {
    auto v = VerifyFileBlock(platform::FilesOf(vc_.platform()), name_, true);
    EXPECT_EQ(v.outcome, VerifyResult::kSound);
    for (const auto& p : v.problems) ADD_FAILURE() << p;
    return v.entries.size() > 1 ? v.entries[1] : std::vector<std::pair<std::string, int32_t>>{};
  }

  NoSyncFiles fast_;
  platform::FaultFileSystem faults_{fast_};
  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_{&vc_.platform()};
  std::optional<testsupport::ScopedTempDir> tmp_;
  std::string dir_, name_;
  Bytes dat_, ix_;
};

struct Scenario {
  const char* what;
  int fill;                                    // records and keys made before
  std::function<void(FileBlockHandle)> setup;  // in SaveMode, before the snapshot (may be empty)
  std::function<void(FileBlockHandle)> op;
  uint16_t rolledBack;
};

std::vector<Scenario> Scenarios() {
  auto addKey = [](int i) { return [i](FileBlockHandle fb) { AddKey(fb, 1, 500 + i, Key(i)); }; };
  auto eraseKey = [](int i) { return [i](FileBlockHandle fb) { EraseKey(fb, 1, i, Key(i)); }; };
  auto addRec = [](FileBlockHandle fb) {
    Bytes rec(kRecLen, 7);
    std::fill_n(rec.begin(), 4, 0);
    RefNr r = 0;
    AddRec(fb, r, rec.data());
  };
  return {
      // 62 keys fill the root; the 63rd splits it and makes a new root.
      {"split of a full root", 62, nullptr, addKey(63), status::kAddKeyRolledBack},
      // Two leaves of 31 under the root: erasing one entry merges them and removes a level.
      {"merge removing a level", 63, nullptr, eraseKey(5), status::kEraseKeyRolledBack},
      // The right leaf has more than 31 entries: the left one borrows (rebalance).
      {"rebalance from the right sibling", 63, [](FileBlockHandle fb) { AddKey(fb, 1, 900, "Z1"); },
       eraseKey(5), status::kEraseKeyRolledBack},
      // A full left leaf and a right leaf of 31: the insertion rotates into the neighbour.
      {"rotation into a neighbour", 63,
       [](FileBlockHandle fb) {
         for (int i = 1; i <= 31; ++i) AddKey(fb, 1, 700 + i, Key(i) + "x");
       },
       addKey(0), status::kAddKeyRolledBack},
      // The merge frees the right leaf and the old root; the split of the full page that is
      // left takes both back from the free chain (the new sibling and the new root).
      {"split taking two pages from the free chain", 63, eraseKey(5), addKey(500),
       status::kAddKeyRolledBack},
      {"AddRec into a new slot", 3, nullptr, addRec, status::kAddRecRolledBack},
      {"AddRec into a freed slot", 5, [](FileBlockHandle fb) { DeleteRec(fb, 2); }, addRec,
       status::kAddRecRolledBack},
      {"DeleteRec", 5, nullptr, [](FileBlockHandle fb) { DeleteRec(fb, 3); },
       status::kDeleteRecRolledBack},
  };
}

TEST_F(SaveMode, AFailureAtAnyWriteOrCommitIsRolledBackExactly) {
  const char* only = getenv("SAVEMODE_SCENARIO");
  for (const auto& sc : Scenarios()) {
    if (only && std::string(only) != sc.what) continue;
    SCOPED_TRACE(sc.what);
    Prepare(sc);
    Snapshot();
    // Reference run: what the operation does when nothing fails.
    FileBlockHandle fb = Open(true);
    faults_.Clear();
    sc.op(fb);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    int writes = faults_.Calls(platform::FileOp::kWrite);
    int syncs = faults_.Calls(platform::FileOp::kSync);
    CloseFileBlock(fb);
    auto expected = Entries();
    auto expectedData = SignificantData(ReadFile(File("DAT")));

    for (auto op : {platform::FileOp::kWrite, platform::FileOp::kSync}) {
      int calls = op == platform::FileOp::kWrite ? writes : syncs;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE((op == platform::FileOp::kWrite ? "write " : "sync ") + std::to_string(n));
        Restore();
        fb = Open(true);
        faults_.Clear();
        faults_.FailAt(op, n, EIO);
        sc.op(fb);
        faults_.Clear();
        if (NetIsamOK) {
          // Only the commit of the emptied log may fail without failing the operation.
          EXPECT_EQ(op, platform::FileOp::kSync);
          EXPECT_EQ(n, calls);
        } else if (sc.rolledBack == status::kAddRecRolledBack && op == platform::FileOp::kWrite &&
                   n == 1) {
          // AddRec stops at once when its header record cannot be written: nothing changed.
          EXPECT_EQ(NetIsamStatus, status::kDosFailure);
          ExpectSnapshot();
          sc.op(fb);
          EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
        } else {
          EXPECT_EQ(NetIsamStatus, sc.rolledBack);
          EXPECT_EQ(ErrorClass(), 3);
          ExpectSnapshot();
          // The FileBlock goes on working: the operation succeeds when tried again.
          sc.op(fb);
          EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
        }
        CloseFileBlock(fb);
        EXPECT_EQ(Entries(), expected);
        // The repeated operation took the same slot as the reference run.
        EXPECT_EQ(SignificantData(ReadFile(File("DAT"))), expectedData);
      }
    }
  }
}

// The disk fills for good at every write of an operation in turn: the operation and its
// roll-back fail, the program dies, and the next plain open (space freed) either refuses the
// files (for a rebuild) or finds them sound, free chains included.
TEST_F(SaveMode, APersistentDiskFullLeavesFilesRefusedOrSound) {
  int refused = 0, accepted = 0;
  for (const auto& sc : Scenarios()) {
    SCOPED_TRACE(sc.what);
    Prepare(sc);
    Snapshot();
    FileBlockHandle fb = Open(true);
    faults_.Clear();
    sc.op(fb);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    const int writes = faults_.Calls(platform::FileOp::kWrite);
    CloseFileBlock(fb);
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("disk full from write " + std::to_string(n));
      Restore();
      fb = Open(true);
      faults_.Clear();
      faults_.FailAt(platform::FileOp::kWrite, n, ENOSPC, true);
      sc.op(fb);
      CloseFileBlock(fb);
      if (fb) AbandonFileBlock(fb);  // the program dies
      faults_.Clear();
      FileBlockHandle again{};
      OpenFileBlock(again, name_);
      if (NetIsamOK) {
        ++accepted;
        CloseFileBlock(again);
        const VerifyResult v = VerifyFileBlock(platform::FilesOf(vc_.platform()), name_);
        EXPECT_EQ(v.outcome, VerifyResult::kSound) << (v.problems.empty() ? "" : v.problems[0]);
      } else {
        ++refused;
        EXPECT_TRUE(NetIsamStatus == status::kRebuildNeeded ||
                    NetIsamStatus == status::kRollBackFailed)
            << NetIsamStatus;
      }
    }
  }
  std::printf("disk full in SaveMode: %d opens refused, %d accepted\n", refused, accepted);
  EXPECT_GT(refused + accepted, 0);
}

// A station dies at every write, commit and truncate of an operation in turn. Alone, its log
// is replayed by the next open; among stations, by the next station that takes the write lock
// (the log has replaced the station area's marker). Either way the files hold the state from
// before the operation, or the whole operation when it had finished.
TEST_F(SaveMode, AStationKilledInsideAnOperationIsRolledBackByTheNextOpenOrLock) {
  DyingFiles dying;
  const auto scenarios = Scenarios();
  for (bool net : {false, true}) {
    SCOPED_TRACE(net ? "stations" : "single station");
    ShutdownNetIsam();
    InitializeNetIsam(vc_.platform(), net ? 2 : 0, 0x40000000);
    ASSERT_TRUE(NetIsamOK);
    for (size_t s : {size_t{0}, size_t{1}, size_t{4}, size_t{6}}) {
      const auto& sc = scenarios[s];
      SCOPED_TRACE(sc.what);
      Prepare(sc);
      Snapshot();
      auto before = Entries();
      FileBlockHandle ref = Open(true);
      sc.op(ref);
      CloseFileBlock(ref);
      auto after = Entries();
      int replayed = 0;
      for (int n = 1;; ++n) {
        Restore();
        FileBlockHandle other{};
        if (net) OpenFileBlock(other, name_, false, false, false, true);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          // The station: open in SaveMode, then die at the n-th write, commit or truncate.
          vc_.SetFiles(&dying);
          FileBlockHandle fb{};
          OpenFileBlock(fb, name_, false, false, true, net);
          if (net) LockFileBlock(fb);
          if (!NetIsamOK) _exit(3);
          dying.DieAt(n);
          sc.op(fb);
          if (net) UnlockFileBlock(fb);
          _exit(NetIsamOK ? 0 : 4);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        bool killed = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(st) && WEXITSTATUS(st) == 0)) << st;
        Bytes left = Exists(File("DIA")) ? ReadFile(File("DIA")) : Bytes{};
        bool logLeft = left.size() > 3 && Get16(&left[1]) != dia::kMarker;
        if (net) {
          LockFileBlock(other);
          ASSERT_TRUE(NetIsamOK) << NetIsamStatus << " at step " << n << ", DiaFile of "
                                 << left.size() << " bytes";
          UnlockFileBlock(other);
          CloseFileBlock(other);
        } else {
          // A plain open replays whatever log is there and removes the DiaFile.
          FileBlockHandle fb = Open(false);
          ASSERT_TRUE(fb);
          CloseFileBlock(fb);
          EXPECT_FALSE(Exists(File("DIA")));
        }
        auto now = Entries();
        if (logLeft) {
          ++replayed;
          ExpectSnapshot();
          EXPECT_EQ(now, before) << "at step " << n;
        } else {
          EXPECT_TRUE(now == before || now == after) << "at step " << n;
        }
        if (!killed) {
          EXPECT_EQ(now, after);
          break;
        }
      }
      EXPECT_GT(replayed, 0);
    }
  }
}

TEST_F(SaveMode, ALeftoverLogIsReplayedOrRefusedAtOpen) {
  Fill(4);
  Snapshot();
  // One header record without the end marker: the state before two more records.
  uint8_t image[26] = {};
  DataHeader::Decode(dat_.data()).Encode(image);
  Bytes log{0};
  auto rec = dia::EncodeHeaderRecord(0, std::span<const uint8_t>(image, 26), dia::kRelinkNone);
  log.insert(log.end(), rec.begin(), rec.end());

  FileBlockHandle fb = Open(false);
  for (int i = 0; i < 2; ++i) {
    Bytes r(kRecLen, 0);
    RefNr n = 0;
    AddRec(fb, n, r.data());
  }
  CloseFileBlock(fb);
  ASSERT_EQ(DataHeader::Decode(ReadFile(File("DAT")).data()).NumRec, 6);

  struct Case {
    const char* what;
    Bytes dia;
    bool readOnly, save;
    uint16_t status;  // 0: opens
    int numRec;
  };
  Bytes tag0{0, 0, 0, 0, 0}, tag63{0, 63, 0, 1, 0};
  const Case cases[] = {
      {"read-only open needs a roll-back", log, true, false, status::kReadOnlyNeedsDia, 6},
      {"plain open replays the header", log, false, false, 0, 4},
      {"tag 0", tag0, false, false, status::kRollBackFailed, 6},
      {"tag 63", tag63, false, true, status::kRollBackFailed, 6},
      {"a 1-byte DiaFile is empty", Bytes{0}, false, false, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File("DIA"), c.dia);
    // Back to six records each time.
    Bytes dat = ReadFile(File("DAT"));
    DataHeader h = DataHeader::Decode(dat.data());
    h.NumRec = 6;
    h.Encode(dat.data());
    WriteFile(File("DAT"), dat);
    fb = {};
    OpenFileBlock(fb, name_, c.readOnly, false, c.save, false);
    if (c.status != 0) {
      EXPECT_EQ(NetIsamStatus, c.status);
      EXPECT_FALSE(fb);
      EXPECT_EQ(ReadFile(File("DIA")), c.dia) << "the log stays for the next attempt";
    } else {
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
      EXPECT_EQ(UsedRecs(fb), c.numRec);
      CloseFileBlock(fb);
      EXPECT_FALSE(Exists(File("DIA")));
    }
    EXPECT_EQ(DataHeader::Decode(ReadFile(File("DAT")).data()).NumRec, c.numRec);
  }
}

// Damaged logs: records with random contents (valid tags, wild numbers), cut anywhere. An open
// either replays them or fails with 10180; it never crashes and never writes beyond the files'
// ends.
TEST_F(SaveMode, DamagedLogsFailCleanly) {
  Fill(100);
  Snapshot();
  std::mt19937 rng(7);
  auto word = [&](int32_t lo, int32_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(rng() % (hi - lo + 1)));
  };
  int replayed = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    Restore();
    Bytes log{0};
    int records = word(1, 4);
    for (int r = 0; r < records; ++r) {
      Bytes rec;
      if (rng() % 2) {
        Bytes image(26);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        if (rng() % 2) {  // a plausible header: the right lengths, wild chain numbers
          DataHeader h = DataHeader::Decode(dat_.data());
          h.FirstFree = word(-3, 300);
          h.NumRec = word(0, 300);
          h.Encode(image.data());
        }
        rec = dia::EncodeHeaderRecord(static_cast<uint16_t>(word(0, 2)), image,
                                      rng() % 3 ? word(-3, 400) : dia::kRelinkNone);
      } else {
        int count = word(1, 62);
        Bytes entries(static_cast<size_t>(count) * 17);
        for (auto& b : entries) b = static_cast<uint8_t>(rng());
        rec =
            dia::EncodePageRecord(static_cast<uint16_t>(word(0, 2)), static_cast<uint16_t>(count),
                                  entries, static_cast<uint32_t>(rng() % 3 ? word(-5, 10) : rng()),
                                  static_cast<uint32_t>(word(0, 10)));
      }
      log.insert(log.end(), rec.begin(), rec.end());
    }
    if (rng() % 3 == 0) log.resize(1 + rng() % log.size());
    WriteFile(File("DIA"), log);
    FileBlockHandle fb{};
    OpenFileBlock(fb, name_, false, false, false, false);
    if (NetIsamOK) {
      ++replayed;
      CloseFileBlock(fb);
    } else {
      ++refused;
      EXPECT_EQ(NetIsamStatus, status::kRollBackFailed);
    }
    ASSERT_LE(std::filesystem::file_size(File("IX")), ix_.size()) << "round " << round;
    ASSERT_LE(std::filesystem::file_size(File("DAT")), dat_.size()) << "round " << round;
  }
  EXPECT_GT(replayed, 0);
  EXPECT_GT(refused, 0);
}

// Long random runs in SaveMode where every operation is first tried with a write failing at a
// random point and rolled back, then done for real; the tree must stay sound and hold exactly
// the model's entries. Deep enough for root splits that take several pages from the free
// chain in one insertion.
TEST_F(SaveMode, RandomOperationsWithFailuresKeepTheTreeExact) {
  FileBlockHandle fb = Open(true);
  std::mt19937 rng(20261222);
  std::map<std::string, int32_t> model;
  auto run = [&](bool add, int i) {
    std::string k = Key(i);
    faults_.Clear();
    faults_.FailAt(platform::FileOp::kWrite, static_cast<int>(rng() % 24) + 1, EIO);
    if (add)
      AddKey(fb, 1, i, k);
    else
      EraseKey(fb, 1, i, k);
    bool failedFirst = !NetIsamOK;
    uint16_t st = NetIsamStatus;
    faults_.Clear();
    if (failedFirst) {
      ASSERT_EQ(st, add ? status::kAddKeyRolledBack : status::kEraseKeyRolledBack);
      if (add)
        AddKey(fb, 1, i, k);
      else
        EraseKey(fb, 1, i, k);
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    }
    if (add)
      model[k] = i;
    else
      model.erase(k);
  };
  auto check = [&](int height) {
    CloseFileBlock(fb);
    auto v = VerifyFileBlock(platform::FilesOf(vc_.platform()), name_, true);
    EXPECT_EQ(v.heights.at(1), height);
    auto e = Entries();
    std::vector<std::pair<std::string, int32_t>> want(model.begin(), model.end());
    EXPECT_EQ(e, want);
    fb = Open(true);
  };
  std::vector<int> ids(4200);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (int i : ids) run(true, i);
  check(3);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (size_t j = 0; j < 3400; ++j) run(false, ids[j]);
  check(2);
  for (size_t j = 0; j < 3400; ++j) run(true, ids[j]);
  check(3);
  EXPECT_EQ(model.size(), 4200u);
}

}  // namespace
}  // namespace tres::engine
