// Stations sharing a FileBlock inside one process: every FileBlock opened in NetMode is a
// station of its own (region locks belong to the open DiaFile). Lock waits run on the virtual
// clock, so a refused lock shows exactly how long it was retried.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/internal/dia_format.h"
#include "engine/internal/page_stack.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/temp_dir.h"

namespace tres::engine {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Key(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%05d", i);
  return b;
}

class Stations : public ::testing::Test {
 protected:
  static constexpr int kRecLen = 40;

  void SetUp() override {
    tmp_.emplace("netlk", testsupport::ScopedTempDir::Options{.enter = false, .inMemory = true});
    dir_ = tmp_->Dir();
    name_ = dir_ + "/NT";
    Init(2);
    KeyDescription keys[2] = {{8, false}, {8, true}};
    MakeFileBlock(name_, kRecLen, 2, keys);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  }
  void TearDown() override {
    CloseAllFileBlocks();
    ShutdownNetIsam();
    for (const char* ext : {"DAT", "IX", "DIA"}) std::remove((name_ + "." + ext).c_str());
    tmp_.reset();
  }
  void Init(uint8_t networkType) {
    // HeapSpec 0: a large stack, so that no page leaves the cache except when dropped.
    InitializeNetIsam(vc_.platform(), networkType, 0);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  }
  FileBlockHandle Open(bool save = false) {
    FileBlockHandle fb{};
    OpenFileBlock(fb, name_, false, false, save, true);
    EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
    return fb;
  }
  // Adds records first .. first + n - 1 with their keys in the chosen keys, under the lock.
  void AddMany(FileBlockHandle fb, int first, int n, bool key1, bool key2) {
    LockFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    for (int i = first; i < first + n; ++i) {
      std::vector<uint8_t> rec(kRecLen, 0);
      rec[4] = static_cast<uint8_t>(i);
      RefNr r = 0;
      AddRec(fb, r, rec.data());
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
      if (key1) AddKey(fb, 1, r, Key(i));
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
      if (key2) AddKey(fb, 2, r, Key(i));
      ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    }
    UnlockFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  }
  // Walks a key from the start; returns the number of entries.
  int Scan(FileBlockHandle fb, int keyNr) {
    ClearKey(fb, keyNr);
    int n = 0;
    RefNr r = 0;
    std::string k;
    for (;;) {
      NextKey(fb, keyNr, r, k);
      if (!NetIsamOK) break;
      ++n;
    }
    EXPECT_EQ(NetIsamStatus, status::kNoNextKey);
    return n;
  }
  uint8_t SlotByte(uint16_t station) {
    auto dia = ReadFile(name_ + ".DIA");
    auto g = dia::StationGeometry::For(2, 50);
    return dia.size() > g.SlotOffset(station) ? dia[g.SlotOffset(station)] : 0xEE;
  }
  uint64_t Reads() { return PageStats().reads; }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_{&vc_.platform()};
  std::optional<testsupport::ScopedTempDir> tmp_;
  std::string dir_, name_;
};

TEST_F(Stations, WriteLockShutsOutReadersForTheReadLockWait) {
  FileBlockHandle a = Open();
  FileBlockHandle b = Open();
  ASSERT_NE(StationNumber(a), StationNumber(b));
  LockFileBlock(a);
  ASSERT_TRUE(NetIsamOK);

  // Every way of reading on B is refused after 12 attempts 64 ms apart.
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  std::vector<uint8_t> rec(kRecLen);
  const Case cases[] = {
      {"ReadLockFileBlock", [&] { ReadLockFileBlock(b); }},
      {"GetRec", [&] { GetRec(b, 0, rec.data()); }},
      {"UsedRecs", [&] { UsedRecs(b); }},
      {"ClearKey", [&] { ClearKey(b, 1); }},
  };
  for (const auto& c : cases) {
    uint64_t before = vc_.DelayedMs();
    c.call();
    EXPECT_FALSE(NetIsamOK) << c.what;
    EXPECT_EQ(NetIsamStatus, status::kReadLockFailed) << c.what;
    EXPECT_EQ(ClassOf(NetIsamStatus), StatusClass::kConflict) << c.what;
    EXPECT_EQ(vc_.DelayedMs() - before, 11u * 64u) << c.what;
  }
  // A second writer waits for the write-lock time.
  uint64_t before = vc_.DelayedMs();
  LockFileBlock(b);
  EXPECT_EQ(NetIsamStatus, status::kWriteLockFailed);
  EXPECT_EQ(ClassOf(NetIsamStatus), StatusClass::kConflict);
  EXPECT_EQ(vc_.DelayedMs() - before, 47u * 64u);

  UnlockFileBlock(a);
  ASSERT_TRUE(NetIsamOK);
  ReadLockFileBlock(b);
  EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
  // A reader shuts out a writer as well.
  LockFileBlock(a);
  EXPECT_EQ(NetIsamStatus, status::kWriteLockFailed);
  UnlockFileBlock(b);
  LockFileBlock(a);
  EXPECT_TRUE(NetIsamOK);
}

TEST_F(Stations, ChangesNeedTheWriteLock) {
  FileBlockHandle a = Open();
  std::vector<uint8_t> rec(kRecLen, 0);
  RefNr r = 0;
  AddRec(a, r, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kNeedsWriteLock);
  AddKey(a, 1, 1, "X");
  EXPECT_EQ(NetIsamStatus, status::kNeedsWriteLock);
  DeleteRec(a, 1);
  EXPECT_EQ(NetIsamStatus, status::kNeedsWriteLock);
  PutRec(a, 1, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kNeedsWriteLock);
  // The read lock is not enough either.
  ReadLockFileBlock(a);
  EraseKey(a, 1, 1, "X");
  EXPECT_EQ(NetIsamStatus, status::kNeedsWriteLock);
  EXPECT_EQ(UsedRecs(a), 0);
}

TEST_F(Stations, OnlyTheChangedSectionsAreReRead) {
  FileBlockHandle a = Open();
  FileBlockHandle b = Open();
  uint16_t sb = StationNumber(b);
  // B's slot still holds the full ChangeSet the first open put into every other slot.
  EXPECT_EQ(SlotByte(sb), 0xFF);
  ReadLockFileBlock(b);
  UnlockFileBlock(b);
  AddMany(a, 0, 100, true, true);  // three pages in each key
  ASSERT_EQ(SlotByte(sb), 0x0F);   // data, key 1, key 2 and the summary bit

  ReadLockFileBlock(b);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(SlotByte(sb), 0x00);  // taken over and cleared
  EXPECT_EQ(Scan(b, 1), 100);
  EXPECT_EQ(Scan(b, 2), 100);
  UnlockFileBlock(b);

  // A changes the data file and key 1 only.
  AddMany(a, 100, 1, true, false);
  EXPECT_EQ(SlotByte(sb), 0x0B);
  ReadLockFileBlock(b);
  ASSERT_TRUE(NetIsamOK);
  uint64_t r0 = Reads();
  EXPECT_EQ(Scan(b, 2), 100);
  EXPECT_EQ(Reads(), r0) << "key 2's pages were dropped";
  EXPECT_EQ(Scan(b, 1), 101);
  EXPECT_GT(Reads(), r0) << "key 1's pages were kept";
  EXPECT_EQ(UsedRecs(b), 101);
  UnlockFileBlock(b);

  // A record without keys names the data file alone: B keeps every index page.
  AddMany(a, 101, 1, false, false);
  EXPECT_EQ(SlotByte(sb), 0x09);
  r0 = Reads();
  ReadLockFileBlock(b);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(UsedRecs(b), 102);
  EXPECT_EQ(Scan(b, 1), 101);
  EXPECT_EQ(Scan(b, 2), 100);
  EXPECT_EQ(Reads(), r0);
  UnlockFileBlock(b);

  // PutRec changes no header: nothing is announced, and B reads the new bytes directly.
  LockFileBlock(a);
  std::vector<uint8_t> rec(kRecLen, 0);
  rec[5] = 0x5A;
  PutRec(a, 1, rec.data());
  UnlockFileBlock(a);
  EXPECT_EQ(SlotByte(sb), 0x00);
  std::vector<uint8_t> got(kRecLen);
  GetRec(b, 1, got.data());
  EXPECT_TRUE(NetIsamOK);
  EXPECT_EQ(got[5], 0x5A);
}

// A station that looks only after several others have written sees the sections of all their
// write cycles, not just those of the last one.
TEST_F(Stations, ChangeSetsOfSeveralWritersAddUp) {
  FileBlockHandle a = Open();
  FileBlockHandle b = Open();
  FileBlockHandle c = Open();
  uint16_t sb = StationNumber(b);
  AddMany(a, 0, 100, true, true);
  ReadLockFileBlock(b);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(Scan(b, 1), 100);
  EXPECT_EQ(Scan(b, 2), 100);
  UnlockFileBlock(b);
  ASSERT_EQ(SlotByte(sb), 0x00);

  AddMany(a, 100, 1, true, false);  // data, key 1
  EXPECT_EQ(SlotByte(sb), 0x0B);
  AddMany(c, 101, 1, false, true);  // data, key 2
  EXPECT_EQ(SlotByte(sb), 0x0F);
  ReadLockFileBlock(b);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(Scan(b, 1), 101);
  EXPECT_EQ(Scan(b, 2), 101);
  EXPECT_EQ(UsedRecs(b), 102);
  UnlockFileBlock(b);
}

TEST_F(Stations, FiftyStationsTakeFiftyNumbers) {
  std::vector<FileBlockHandle> open;
  std::set<uint16_t> numbers;
  for (int i = 0; i < 50; ++i) {
    FileBlockHandle fb = Open();
    ASSERT_TRUE(fb);
    open.push_back(fb);
    numbers.insert(StationNumber(fb));
  }
  EXPECT_EQ(numbers.size(), 50u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 50);

  FileBlockHandle extra{};
  OpenFileBlock(extra, name_, false, false, false, true);
  EXPECT_EQ(NetIsamStatus, status::kNoStationNumber);
  EXPECT_EQ(ClassOf(NetIsamStatus), StatusClass::kConflict);
  EXPECT_FALSE(extra);

  // A closed station's number is free again.
  uint16_t freed = StationNumber(open[17]);
  CloseFileBlock(open[17]);
  ASSERT_TRUE(NetIsamOK);
  extra = Open();
  EXPECT_EQ(StationNumber(extra), freed);
}

TEST_F(Stations, AMissingMarkerRollsBackAtTheFirstLock) {
  // A station died inside a logged AddRec: the log at offset 1 has overwritten the marker.
  // The first station that takes a lock replays it and tells everybody to re-read.
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write lock" : "read lock");
    FileBlockHandle a = Open();
    FileBlockHandle b = Open();
    AddMany(a, 0, 3, false, false);
    auto before = ReadFile(name_ + ".DAT");
    DataHeader old = DataHeader::Decode(before.data());
    AddMany(a, 3, 2, false, false);

    uint8_t image[26] = {};
    DataHeader::Decode(before.data()).Encode(image);
    auto log = dia::EncodeHeaderRecord(0, std::span<const uint8_t>(image, 26), dia::kRelinkNone);
    auto diaBytes = ReadFile(name_ + ".DIA");
    ASSERT_EQ(diaBytes.size(), dia::StationGeometry::For(2, 50).ExpectedFileSize());
    std::vector<uint8_t> damaged{diaBytes[0]};
    damaged.insert(damaged.end(), log.begin(), log.end());
    WriteFile(name_ + ".DIA", damaged);

    if (write)
      LockFileBlock(b);
    else
      ReadLockFileBlock(b);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
    EXPECT_EQ(UsedRecs(b), old.NumRec - old.NumberFree);
    auto after = ReadFile(name_ + ".DAT");
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kDataHeaderSize, after.begin()));
    // The area is back, and A is told to re-read everything.
    auto area = ReadFile(name_ + ".DIA");
    EXPECT_EQ(area.size(), dia::StationGeometry::For(2, 50).ExpectedFileSize());
    EXPECT_EQ(Get16(&area[1]), dia::kMarker);
    EXPECT_EQ(SlotByte(StationNumber(a)), 0xFF);
    EXPECT_EQ(SlotByte(StationNumber(b)), 0x00);
    UnlockFileBlock(b);
    EXPECT_EQ(UsedRecs(a), old.NumRec - old.NumberFree);
    CloseFileBlock(a);
    CloseFileBlock(b);
    ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  }
}

TEST_F(Stations, ClosingUnderTheWriteLockPublishes) {
  FileBlockHandle a = Open();
  FileBlockHandle b = Open();
  LockFileBlock(a);
  std::vector<uint8_t> rec(kRecLen, 0);
  RefNr r = 0;
  AddRec(a, r, rec.data());
  AddKey(a, 1, r, "CLOSE");
  ASSERT_TRUE(NetIsamOK);
  CloseFileBlock(a);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_EQ(UsedRecs(b), 1);
  EXPECT_EQ(Scan(b, 1), 1);
  EXPECT_EQ(VerifyFileBlock(platform::FilesOf(vc_.platform()), name_).outcome,
            VerifyResult::kSound);
}

TEST_F(Stations, ReadOnlyStationsLockSharedAndAllReadOnlyOnesNotAtAll) {
  FileBlockHandle a = Open();
  AddMany(a, 0, 5, true, false);
  FileBlockHandle ro{};
  OpenFileBlock(ro, name_, true, false, false, true);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_NE(StationNumber(ro), 0);
  FileBlockHandle all{};
  OpenFileBlock(all, name_, false, true, false, true);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_TRUE(IsNetFileBlock(all));
  EXPECT_EQ(StationNumber(all), 0);

  // A read-only station's read lock keeps the writer out like any other.
  ReadLockFileBlock(ro);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  LockFileBlock(a);
  EXPECT_EQ(NetIsamStatus, status::kWriteLockFailed);
  UnlockFileBlock(ro);
  AddMany(a, 5, 1, true, false);
  EXPECT_EQ(UsedRecs(ro), 6);
  EXPECT_EQ(Scan(ro, 1), 6);
  // Changes need the write lock, which a read-only station cannot have.
  RefNr r = 0;
  std::vector<uint8_t> rec(kRecLen, 0);
  AddRec(ro, r, rec.data());
  EXPECT_FALSE(NetIsamOK);

  // The all-read-only station takes no lock at all: it reads while A writes.
  LockFileBlock(a);
  ASSERT_TRUE(NetIsamOK);
  uint64_t before = vc_.DelayedMs();
  LockFileBlock(all);
  EXPECT_TRUE(NetIsamOK);
  GetRec(all, 1, rec.data());
  EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_EQ(rec[4], 0);
  EXPECT_EQ(vc_.DelayedMs(), before);
  UnlockFileBlock(a);
}

TEST_F(Stations, FlushPublishesAndUnlockAllReleasesEveryLock) {
  FileBlockHandle a = Open();
  FileBlockHandle b = Open();
  FileBlockHandle c = Open();
  ReadLockFileBlock(b);
  UnlockFileBlock(b);
  LockFileBlock(a);
  std::vector<uint8_t> rec(kRecLen, 0);
  RefNr r = 0;
  AddRec(a, r, rec.data());
  FlushFileBlock(a);
  ASSERT_TRUE(NetIsamOK) << NetIsamStatus;
  EXPECT_EQ(SlotByte(StationNumber(b)), 0x09);  // data file and summary bit, still locked
  ReadLockFileBlock(c);
  EXPECT_EQ(NetIsamStatus, status::kReadLockFailed);
  UnlockAllFileBlocks();
  EXPECT_TRUE(NetIsamOK) << NetIsamStatus;
  ReadLockFileBlock(b);
  EXPECT_TRUE(NetIsamOK);
  EXPECT_EQ(UsedRecs(b), 1);
  LockFileBlock(c);
  EXPECT_EQ(NetIsamStatus, status::kWriteLockFailed);
  UnlockAllFileBlocks();
  LockFileBlock(c);
  EXPECT_TRUE(NetIsamOK);
}

TEST_F(Stations, AnOpenThatMustRepairTheAreaWaitsForNoReader) {
  FileBlockHandle a = Open();
  ReadLockFileBlock(a);
  // The area is damaged while A reads: a new station must not roll back under A's feet.
  auto bytes = ReadFile(name_ + ".DIA");
  bytes.resize(bytes.size() - 1);
  WriteFile(name_ + ".DIA", bytes);
  FileBlockHandle b{};
  OpenFileBlock(b, name_, false, false, false, true);
  EXPECT_EQ(NetIsamStatus, status::kInUseByOthers);
  EXPECT_EQ(ClassOf(NetIsamStatus), StatusClass::kConflict);
  EXPECT_FALSE(b);
  UnlockFileBlock(a);
  b = Open();
  ASSERT_TRUE(b);
  EXPECT_EQ(ReadFile(name_ + ".DIA").size(), dia::StationGeometry::For(2, 50).ExpectedFileSize());
  EXPECT_EQ(SlotByte(StationNumber(a)), 0xFF);
}

TEST_F(Stations, GetRecNoLockReadsAroundALockedRecordHead) {
  FileBlockHandle a = Open();
  AddMany(a, 0, 2, false, false);
  platform::FaultFileSystem faults(platform::PosixFiles());
  vc_.SetFiles(&faults);
  // The first read meets a region another program has locked.
  faults.FailAt(platform::FileOp::kRead, 1, EAGAIN);
  std::vector<uint8_t> rec(kRecLen, 0xEE);
  GetRecNoLock(a, 2, rec.data());
  vc_.SetFiles(nullptr);
  EXPECT_FALSE(NetIsamOK);
  EXPECT_EQ(NetIsamStatus, status::kRecordHeadLocked);
  EXPECT_EQ(ClassOf(NetIsamStatus), StatusClass::kWarning);
  EXPECT_EQ(rec[0], 0xEE);  // the head is not read
  EXPECT_EQ(rec[4], 1);
}

TEST_F(Stations, NetworkTypeZeroStillKeepsChangeSets) {
  ShutdownNetIsam();
  Init(0);
  FileBlockHandle a = Open();
  ASSERT_TRUE(a);
  EXPECT_TRUE(IsNetFileBlock(a));
  EXPECT_EQ(StationNumber(a), 0);
  AddMany(a, 0, 2, true, false);
  auto area = ReadFile(name_ + ".DIA");
  ASSERT_EQ(area.size(), 4u);  // one slot: station 0
  EXPECT_EQ(Get16(&area[1]), dia::kMarker);
  EXPECT_EQ(area[3], 0x00);
  // Single-station sharing: a second open of the same files is refused.
  FileBlockHandle b{};
  OpenFileBlock(b, name_, false, false, false, true);
  EXPECT_FALSE(NetIsamOK);
}

}  // namespace
}  // namespace tres::engine
