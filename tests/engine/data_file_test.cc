// The data file: header layout, slots, the free chain and the record operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/internal/journal.h"
#include "engine/layout.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::KeyN;
using testing::Outcome;

class DataFileTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Make(Name(), 239, {13});
    fb = Open(Name());
    ASSERT_TRUE(fb);
  }
  RefNr Add(const std::string& text) {
    RefNr r = 0;
    auto rec = Rec(fb, text);
    AddRec(fb, r, rec.data());
    EXPECT_TRUE(NetIsamOK) << Outcome();
    return r;
  }
  FileBlockHandle fb{};
};

TEST_F(DataFileTest, FreshFileAndFirstRecord) {
  std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  ASSERT_EQ(d.size(), 239u);
  EXPECT_EQ(Le32(d, 0), -1);           // FirstFree
  EXPECT_EQ(Le32(d, 4), 0);            // NumberFree
  EXPECT_EQ(Le32(d, 8), 0);            // NumRec
  EXPECT_EQ(Le32(d, 12), 239);         // RecLen
  EXPECT_EQ(Le32(d, 16), 1);           // NumKeys
  EXPECT_EQ(d[kUpdateMarkOffset], 0);  // UpdateMark
  for (size_t i = 21; i < d.size(); ++i) ASSERT_EQ(d[i], 0) << i;

  EXPECT_EQ(Add("one"), 1);
  d = ReadFile(File("AR.DAT"));
  ASSERT_EQ(d.size(), 2u * 239);
  EXPECT_EQ(d[kUpdateMarkOffset], 1);  // the UpdateMark is on disk at once
  EXPECT_EQ(d[239 + 4], 'o');
  CloseFileBlock(fb);
  d = ReadFile(File("AR.DAT"));
  EXPECT_EQ(Le32(d, 8), 1);
  EXPECT_EQ(d[kUpdateMarkOffset], 0);
}

TEST_F(DataFileTest, FreeChainIsLastInFirstOut) {
  for (int i = 1; i <= 10; ++i) Add("r" + std::to_string(i));
  DeleteRec(fb, 5);
  DeleteRec(fb, 3);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(UsedRecs(fb), 8);
  EXPECT_EQ(FreeRecs(fb), 2);
  FlushFileBlock(fb);
  std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  EXPECT_EQ(Le32(d, 0), 3);
  EXPECT_EQ(Le32(d, 4), 2);
  EXPECT_EQ(Le32(d, 3 * 239), 5);
  EXPECT_EQ(Le32(d, 5 * 239), -1);
  EXPECT_EQ(d[5 * 239 + 4], 'r');  // the data bytes of a deleted record stay
  EXPECT_EQ(Add("a"), 3);
  EXPECT_EQ(Add("b"), 5);
  EXPECT_EQ(Add("c"), 11);
  DeleteRec(fb, 1);
  DeleteRec(fb, 2);
  DeleteRec(fb, 4);
  DeleteRec(fb, 6);
  EXPECT_EQ(UsedRecs(fb), 7);
  EXPECT_EQ(FreeRecs(fb), 4);
  ExpectSound(Name(), fb);
}

TEST_F(DataFileTest, RefusedArguments) {
  Add("x");
  Add("y");
  struct Case {
    RefNr ref;
    uint16_t status;
  } deletes[] = {{0, status::kBadRefNr}, {3, status::kBadRefNr}, {-1, status::kBadRefNr}};
  for (const Case& c : deletes) {
    DeleteRec(fb, c.ref);
    EXPECT_EQ(NetIsamStatus, c.status) << c.ref;
    EXPECT_EQ(ErrorClass(), 4);
  }
  // A slot that is already free is refused too, and the chain stays as it was.
  DeleteRec(fb, 2);
  ASSERT_TRUE(NetIsamOK);
  DeleteRec(fb, 2);
  EXPECT_EQ(NetIsamStatus, status::kBadRefNr);
  EXPECT_EQ(FreeRecs(fb), 1);
  auto rec = Rec(fb, "z");
  PutRec(fb, 0, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kPutRecZero);
  ExpectSound(Name(), fb);
}

TEST_F(DataFileTest, GetRecIsNotValidated) {
  Add("abc");
  std::vector<uint8_t> buf(239);
  GetRec(fb, 0, buf.data());
  ASSERT_TRUE(NetIsamOK);
  EXPECT_EQ(Le32(buf, 12), 239);  // the header slot
  GetRec(fb, 1, buf.data());
  EXPECT_EQ(buf[4], 'a');
  GetRec(fb, 2, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kShortRead);
  GetRecNoLock(fb, 1, buf.data());
  EXPECT_TRUE(NetIsamOK);
  EXPECT_EQ(RecLength(fb), 239);
}

TEST_F(DataFileTest, GetRecNoLockReadsAroundALockedHead) {
  Add("abc");
  std::vector<uint8_t> buf(239, 0xAA);
  // A read refused by the system (as a record-head lock of another program makes it) gives
  // the record from its fifth byte on.
  faults_.FailAt(platform::FileOp::kRead, 1, EAGAIN);
  GetRecNoLock(fb, 1, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kRecordHeadLocked);
  EXPECT_EQ(ErrorClass(), 1);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[4], 'a');
  // Any other failure is reported as it is.
  faults_.FailAt(platform::FileOp::kRead, 1, EBADF);
  GetRecNoLock(fb, 1, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kInvalidHandle);
}

TEST_F(DataFileTest, PutRecRewritesWithoutTouchingTheHeader) {
  Add("old");
  FlushFileBlock(fb);
  auto rec = Rec(fb, "new");
  PutRec(fb, 1, rec.data());
  ASSERT_TRUE(NetIsamOK);
  std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  EXPECT_EQ(d[239 + 4], 'n');
  EXPECT_EQ(d[kUpdateMarkOffset], 0);  // PutRec sets no UpdateMark
}

TEST_F(DataFileTest, DamagedFreeChainIsNotHandedOut) {
  Add("a");
  Add("b");
  CloseFileBlock(fb);
  // FirstFree points at record 2, which is in use (link 0).
  PatchDataHeader(File("AR.DAT"), [](DataHeader& h) {
    h.FirstFree = 2;
    h.NumberFree = 1;
  });
  fb = Open(Name());
  RefNr r = 0;
  auto rec = Rec(fb, "c");
  AddRec(fb, r, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kFreeChainDamaged);
  EXPECT_EQ(r, 0);
  // And a head outside 1..NumRec.
  CloseFileBlock(fb);
  Poke(File("AR.DAT"), 0, {9, 0, 0, 0});
  fb = Open(Name());
  AddRec(fb, r, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kFreeChainDamaged);
}

TEST_F(DataFileTest, UnclosedUpdateIsRefusedAtTheNextOpen) {
  Add("a");
  AbandonFileBlock(fb);  // the program dies
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
  FileBlockHandle again{};
  OpenFileBlock(again, Name());
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
  EXPECT_FALSE(again);
  EXPECT_TRUE(Engine().OpenList.empty());
}

TEST_F(DataFileTest, FlushClearsTheMarkUntilTheNextUpdate) {
  SetCommitAfterMark(true);
  Add("a");
  int syncs = faults_.Calls(platform::FileOp::kSync);
  EXPECT_GE(syncs, 1);  // the mark was committed
  FlushFileBlock(fb);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 0);
  auto rec = Rec(fb, "b");
  PutRec(fb, 1, rec.data());
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 0);
  DeleteRec(fb, 1);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
}

// SetWriteBehind: appended records held back and written in runs, with the data file read
// through the file calls, a read-only mapping or a writable one.
class WriteBehindTest : public DataFileTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    if (GetParam() == 0) return;
    CloseFileBlock(fb);
    faults_.AllowMapping(true);
    faults_.AllowWritableMapping(GetParam() == 2);
    fb = Open(Name());
    ASSERT_TRUE(fb);
  }
  void AddMany(int from, int to) {
    for (int i = from; i < to; ++i) Add("r" + std::to_string(i));
  }
  std::string Text(RefNr r) {
    std::vector<uint8_t> buf(239);
    GetRec(fb, r, buf.data());
    EXPECT_TRUE(NetIsamOK) << Outcome();
    return std::string(reinterpret_cast<const char*>(buf.data()) + 4);
  }
};
INSTANTIATE_TEST_SUITE_P(Reads, WriteBehindTest, ::testing::Values(0, 1, 2), [](const auto& info) {
  return std::string(info.param == 0   ? "FileCalls"
                     : info.param == 1 ? "ReadOnlyMapping"
                                       : "WritableMapping");
});

TEST_P(WriteBehindTest, HeldRecordsAreReadChangedAndWrittenInRuns) {
  SetWriteBehind(fb, true);
  ASSERT_TRUE(NetIsamOK);
  const int writes = faults_.Calls(platform::FileOp::kWrite);
  AddMany(0, 600);
  // The UpdateMark is written at once; the 600 records (143,400 bytes) wait.
  EXPECT_EQ(faults_.Calls(platform::FileOp::kWrite) - writes, 1);
  EXPECT_EQ(ReadFile(File("AR.DAT")).size(), 239u);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
  // A read of a held record writes the run first.
  EXPECT_EQ(Text(300), "r299");
  EXPECT_EQ(ReadFile(File("AR.DAT")).size(), 601u * 239);
  AddMany(600, 700);
  // Deleting and rewriting held records.
  DeleteRec(fb, 650);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(Add("reuses the free slot"), 650);
  auto rec = Rec(fb, "changed");
  PutRec(fb, 660, rec.data());
  ASSERT_TRUE(NetIsamOK) << Outcome();
  AddMany(700, 3000);  // more than one run of a quarter megabyte
  EXPECT_EQ(Text(660), "changed");
  EXPECT_EQ(Text(650), "reuses the free slot");
  FlushFileBlock(fb);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  ASSERT_EQ(d.size(), 3001u * 239);
  EXPECT_EQ(Le32(d, 8), 3000);  // NumRec
  EXPECT_EQ(d[kUpdateMarkOffset], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[3000 * 239 + 4])), "r2999");
  EXPECT_EQ(UsedRecs(fb), 3000);
  ExpectSound(Name(), fb);
}

TEST_P(WriteBehindTest, AKilledProgramLosesOnlyHeldRecordsAndTheFilesAreRebuilt) {
  AddMany(0, 3);
  FlushFileBlock(fb);
  SetWriteBehind(fb, true);
  AddMany(3, 10);
  AbandonFileBlock(fb);  // the program dies
  std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  EXPECT_EQ(d.size(), 4u * 239);  // the flushed records are there, the held ones are not
  EXPECT_EQ(d[kUpdateMarkOffset], 1);
  FileBlockHandle again{};
  OpenFileBlock(again, Name());
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
}

// Deletes of the batch store their links in place, with no journal entry and no commit of
// their own; the flush makes them durable, and a kill before it leaves every record whole or
// deleted, never mixed, for the rebuild.
TEST_P(WriteBehindTest, DeletesOfTheBatchAreStoresMadeDurableByTheFlush) {
  AddMany(0, 200);
  FlushFileBlock(fb);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  SetWriteBehind(fb, true);
  DeleteRec(fb, 1);  // the UpdateMark and its commit
  ASSERT_TRUE(NetIsamOK) << Outcome();
  const int syncs = faults_.Calls(platform::FileOp::kSync);
  for (RefNr r = 3; r <= 199; r += 2) {
    DeleteRec(fb, r);
    ASSERT_TRUE(NetIsamOK) << r << " " << Outcome();
  }
  EXPECT_EQ(faults_.Calls(platform::FileOp::kSync), syncs);
  const std::vector<uint8_t> jnl = ReadFile(File("AR.JNL"));
  EXPECT_EQ(JournalEntries(std::string(jnl.begin(), jnl.end())), 0);
  const std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  for (RefNr r = 1; r <= 200; ++r) {
    SCOPED_TRACE(r);
    const int32_t link = Le32(d, static_cast<size_t>(r) * 239);
    EXPECT_EQ(link != 0, r % 2 == 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[static_cast<size_t>(r) * 239 + 4])),
              "r" + std::to_string(r - 1));
  }
  EXPECT_EQ(d[kUpdateMarkOffset], 1);
  FlushFileBlock(fb);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_GT(faults_.Calls(platform::FileOp::kSync), syncs);
  EXPECT_EQ(UsedRecs(fb), 100);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 0);
  ExpectSound(Name(), fb);
}

// A held run that cannot be written: the call that writes it fails with the write's status,
// and the header keeps the UpdateMark so that the next open has the files rebuilt.
TEST_P(WriteBehindTest, AFailedHeldWriteIsReportedAndKeepsTheMark) {
  struct Case {
    const char* name;
    std::function<void(FileBlockHandle&)> call;
  };
  const Case cases[] = {
      {"FlushFileBlock", [](FileBlockHandle& f) { FlushFileBlock(f); }},
      {"CloseFileBlock", [](FileBlockHandle& f) { CloseFileBlock(f); }},
      {"GetRec of a held record",
       [](FileBlockHandle& f) {
         std::vector<uint8_t> buf(239);
         GetRec(f, 2, buf.data());
       }},
      {"SetWriteBehind off", [](FileBlockHandle& f) { SetWriteBehind(f, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fb) AbandonFileBlock(fb);
    Make(Name(), 239, {13});
    fb = Open(Name());
    ASSERT_TRUE(fb);
    SetWriteBehind(fb, true);
    AddMany(0, 5);
    faults_.FailAt(platform::FileOp::kWrite, 1, ENOSPC);
    c.call(fb);
    EXPECT_FALSE(NetIsamOK);
    EXPECT_EQ(DosErrorCode, dos::kDiskFull);
    faults_.Clear();
    if (fb) {
      FlushFileBlock(fb);  // a later flush keeps the mark too
      AbandonFileBlock(fb);
    }
    EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
    FileBlockHandle again{};
    OpenFileBlock(again, Name());
    EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
    fb = {};
  }
}

// ReleaseMappings gives the mappings up; what was stored through them stays, and the next
// read maps again.
TEST_P(WriteBehindTest, ReleasedMappingsLoseNothing) {
  AddMany(0, 100);
  EXPECT_EQ(Text(50), "r49");  // maps the file (when mappings are allowed)
  auto changed = Rec(fb, "changed");
  PutRec(fb, 50, changed.data());
  ASSERT_TRUE(NetIsamOK) << Outcome();
  ReleaseMappings(fb);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(Resolve(fb)->DataMapping.addr, nullptr);
  EXPECT_EQ(Text(50), "changed");
  EXPECT_EQ(Text(100), "r99");
  if (GetParam() != 0) {
    EXPECT_NE(Resolve(fb)->DataMapping.addr, nullptr);
  }
  CloseFileBlock(fb);
  fb = {};
  const std::vector<uint8_t> d = ReadFile(File("AR.DAT"));
  ASSERT_EQ(d.size(), 101u * 239);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 50 * 239 + 4, 7), "changed");
}

TEST_P(WriteBehindTest, StaysOffForALoggedFileBlock) {
  CloseFileBlock(fb);
  OpenFileBlock(fb, Name(), false, false, true);  // SaveMode
  ASSERT_TRUE(NetIsamOK) << Outcome();
  SetWriteBehind(fb, true);
  Add("logged");
  EXPECT_EQ(ReadFile(File("AR.DAT")).size(), 2u * 239);
  CloseFileBlock(fb);
}

// The data file read through a mapping, read-only or writable (stores inside the file then go
// through it too).
class MappedDataFileTest : public DataFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void Reopen() {
    CloseFileBlock(fb);
    faults_.AllowMapping(true);
    faults_.AllowWritableMapping(GetParam());
    fb = Open(Name());
  }
  // 100 records, slot 50 read through the mapping, then the file cut to 10 slots behind it
  // (as another program may do).
  void CutShortBehindTheMapping() {
    Reopen();
    for (int i = 1; i <= 100; ++i) Add("r" + std::to_string(i));
    std::vector<uint8_t> buf(239);
    GetRec(fb, 50, buf.data());
    ASSERT_TRUE(NetIsamOK);
    ASSERT_EQ(truncate(File("AR.DAT").c_str(), 10 * 239), 0);
  }
};
INSTANTIATE_TEST_SUITE_P(Mappings, MappedDataFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Writable" : "ReadOnly"; });

// Through a writable mapping an add that reaches past the end of the file grows it by a room
// of slots in the same write, and the adds into the room are stores: a write call per room,
// not per record. Where commits wait for the disk, each add's journal entry is its one write
// call (a store there would cost more: the commit makes the page read-only again).
TEST_P(MappedDataFileTest, AddsIntoTheRoomGrownAheadAreStores) {
  std::vector<uint8_t> buf(239);
  int32_t added = 0;
  for (bool commitsWait : {false, true}) {
    SCOPED_TRACE(commitsWait ? "commits wait" : "commits do not wait");
    faults_.PassSyncs(commitsWait);
    Reopen();
    Add("first");
    ++added;
    GetRec(fb, 1, buf.data());  // the mapping, made by a read
    const int writes = faults_.Calls(platform::FileOp::kWrite);
    for (int i = 0; i < 1000; ++i) Add("r" + std::to_string(i));
    added += 1000;
    const int made = faults_.Calls(platform::FileOp::kWrite) - writes;
    if (!GetParam()) {
      EXPECT_GE(made, 1000);
    } else if (commitsWait) {
      EXPECT_GE(made, 1000);
      EXPECT_LE(made, 1000 + 12) << "one journal entry per add, 4 rooms, journal rounds";
    } else {
      EXPECT_LE(made, 8) << "4 rooms of 274 slots, journal rounds";
    }
    GetRec(fb, added, buf.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[4])), "r999");
  }
  CloseFileBlock(fb);
  fb = {};
  EXPECT_EQ(ReadFile(File("AR.DAT")).size(), static_cast<size_t>(added + 1) * 239);
}

// A durable action (an add with its key, an edit in place, a delete with its key) reaches the
// disk by one write call and one commit: the journal entry. The record and the index pages go
// through the mappings (read-only mappings: the record by a write call of its own), and
// nothing else waits for the disk.
TEST_P(MappedDataFileTest, ADurableActionIsOneWriteAndOneCommit) {
  faults_.PassSyncs(true);
  Reopen();
  std::vector<uint8_t> buf(239);
  for (int i = 1; i <= 20; ++i) {
    const RefNr r = Add("r" + std::to_string(i));
    AddKey(fb, 1, r, KeyN(i));
  }
  GetRec(fb, 1, buf.data());  // the mapping, made by a read
  ASSERT_TRUE(NetIsamOK) << Outcome();
  const size_t perAction = GetParam() ? 1 : 2;
  struct Action {
    const char* name;
    std::function<void(int)> run;
  };
  const Action actions[] = {
      {"add",
       [&](int i) {
         const RefNr r = Add("n" + std::to_string(i));
         AddKey(fb, 1, r, KeyN(100 + i));
       }},
      {"edit", [&](int i) { PutRec(fb, i, Rec(fb, "edited").data()); }},
      {"delete",
       [&](int i) {
         DeleteRec(fb, 10 + i);
         EraseKey(fb, 1, 10 + i, KeyN(10 + i));
       }},
  };
  for (const Action& a : actions) {
    for (int i = 1; i <= 5; ++i) {
      SCOPED_TRACE(std::string(a.name) + " " + std::to_string(i));
      const int writes = faults_.Calls(platform::FileOp::kWrite);
      const int syncs = faults_.Calls(platform::FileOp::kSync);
      a.run(i);
      ASSERT_TRUE(NetIsamOK) << Outcome();
      EXPECT_EQ(static_cast<size_t>(faults_.Calls(platform::FileOp::kWrite) - writes), perAction);
      EXPECT_EQ(faults_.Calls(platform::FileOp::kSync) - syncs, 1);
    }
  }
  CloseFileBlock(fb);
  fb = {};
}

TEST_P(MappedDataFileTest, ReadsShowTheCurrentFile) {
  // Reads go through a mapping that must follow every write and the growth of the file past
  // the mapped length; every change is in the file at once, before any flush.
  Reopen();
  std::vector<uint8_t> buf(239);
  const int n = 20000;  // more than the first mapping covers
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(Add("r" + std::to_string(i)), i);
    if (i % 997 == 0 || i == n) {
      GetRec(fb, i, buf.data());
      ASSERT_TRUE(NetIsamOK) << i;
      ASSERT_EQ(std::string(reinterpret_cast<char*>(&buf[4])), "r" + std::to_string(i));
    }
  }
  auto rec = Rec(fb, "changed");
  PutRec(fb, 7, rec.data());
  GetRec(fb, 7, buf.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[4])), "changed");
  DeleteRec(fb, 7);
  GetRec(fb, 7, buf.data());
  EXPECT_EQ(Le32(buf, 0), -1);  // the link field of the freed slot
  const std::vector<uint8_t> file = ReadFile(File("AR.DAT"));
  ASSERT_GE(file.size(), 8u * 239);
  EXPECT_EQ(Le32(file, 7 * 239), -1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[7 * 239 + 4])), "changed");
  EXPECT_EQ(file[kUpdateMarkOffset], 1);
  DeleteRec(fb, 7);
  EXPECT_EQ(NetIsamStatus, status::kBadRefNr);
  GetRec(fb, n + 1, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kShortRead);
  EXPECT_EQ(Add("again"), 7);
  ExpectSound(Name(), fb);
}

TEST_P(MappedDataFileTest, AFileCutShortBehindTheMappingGivesAShortRead) {
  // Another program may shorten the data file while it is mapped: the read ends in a status,
  // and later reads go on without the mapping.
  ASSERT_NO_FATAL_FAILURE(CutShortBehindTheMapping());
  std::vector<uint8_t> buf(239);
  GetRec(fb, 50, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kShortRead);
  GetRec(fb, 9, buf.data());
  EXPECT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[4])), "r9");
  GetRec(fb, 60, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kShortRead);
}

TEST_P(MappedDataFileTest, AStoreIntoAFileCutShortIsWrittenInstead) {
  // A store beyond the shortened end would fault: the write call takes it.
  ASSERT_NO_FATAL_FAILURE(CutShortBehindTheMapping());
  std::vector<uint8_t> buf(239);
  auto rec = Rec(fb, "again");
  PutRec(fb, 50, rec.data());
  ASSERT_TRUE(NetIsamOK) << Outcome();
  GetRec(fb, 50, buf.data());
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[4])), "again");
}

class MakeTest : public EngineFixture {};

TEST_F(MakeTest, ChecksOfMakeFileBlock) {
  std::vector<KeyDescription> keys(101, KeyDescription{10, false});
  struct Case {
    int32_t recLen;
    uint16_t numKeys;
    uint8_t keyLen;
    uint16_t status;
  } cases[] = {
      {20, 1, 10, status::kRecLenTooSmall},
      {20, 101, 10, status::kTooManyKeys},
      {21, 1, 10, 0},
      {21, 0, 10, 0},
      {100, 1, 0, status::kBadKeyLen},
      {100, 1, 31, status::kBadKeyLen},
      {100, 1, 30, 0},
  };
  for (const Case& c : cases) {
    keys[0].KeyLen = c.keyLen;
    MakeFileBlock(Name("M"), c.recLen, c.numKeys, keys);
    EXPECT_EQ(NetIsamStatus, c.status) << c.recLen << " " << c.numKeys << " " << int(c.keyLen);
    bool made = c.status == 0;
    EXPECT_EQ(!ReadFile(File("M.DAT")).empty(), made);
    EXPECT_EQ(!ReadFile(File("M.IX")).empty(), made && c.numKeys > 0);
  }
}

}  // namespace
}  // namespace tres::engine
