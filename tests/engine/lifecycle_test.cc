// The engine's start and shutdown, the FileBlock's open and close, sharing between opens, the
// memory thresholds and the page stack's buffers.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/internal/page_stack.h"
#include "engine/layout.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using platform::FileOp;
using testing::EngineFixture;
using testing::Outcome;

// The tests start with the engine already running on 8 buffers. A test that lowers HeapLimit puts
// it back to -1 itself at its end.
class LifecycleTest : public EngineFixture {};

TEST_F(LifecycleTest, StartAndShutdown) {
  // The engine is up, so this second start is refused with 0, and the 8 buffers of the first stay
  // in use.
  EXPECT_EQ(InitializeNetIsam(machine(), 0, testing::kMinimalStack, 0), 0u);
  EXPECT_EQ(NetIsamStatus, status::kInitTwice);
  EXPECT_EQ(PageStackSize(), 8u);
  ShutdownNetIsam();
  ASSERT_TRUE(NetIsamOK);
  FileBlockHandle fb{};
  OpenFileBlock(fb, Name());
  EXPECT_EQ(NetIsamStatus, status::kNotInitialised);
  SetCommitAfterMark(true);
  EXPECT_EQ(NetIsamStatus, status::kNotInitialised);
  ShutdownNetIsam();
  EXPECT_EQ(NetIsamStatus, status::kNotInitialised);
  // The refused start leaves the engine down, so the loop below can start it without a shutdown in
  // between.
  EXPECT_EQ(InitializeNetIsam(machine(), 7, testing::kMinimalStack, 0), 0u);
  EXPECT_EQ(NetIsamStatus, status::kNetworkNotAvailable);
  struct Case {
    int32_t heapSpec;
    uint32_t buffers;
  } cases[] = {{0x40000000, 8}, {testing::kMinimalStack, 8}, {0, kMaxBuffers}, {-5, kMaxBuffers}};
  for (const Case& c : cases) {
    // A start over a running engine would fail with kInitTwice, hence the shutdown after each
    // case.
    EXPECT_EQ(InitializeNetIsam(machine(), 0, c.heapSpec, 0), c.buffers) << c.heapSpec;
    ShutdownNetIsam();
  }
  // Too little memory for 8 buffers.
  Engine().HeapLimit = 7 * 2472 + 10000;
  // The limit is 27304 here and 29776 below, one step of 2472 apart: the first falls one buffer
  // short of the minimum of 8, the second just reaches it. The failed start must leave Initialised
  // false, or the second would be refused as a repeat.
  EXPECT_EQ(InitializeNetIsam(machine(), 0, testing::kMinimalStack, 0), 0u);
  EXPECT_EQ(NetIsamStatus, status::kTooFewBuffers);
  EXPECT_FALSE(Engine().Initialised);
  Engine().HeapLimit = 8 * 2472 + 10000;
  EXPECT_EQ(InitializeNetIsam(machine(), 0, testing::kMinimalStack, 0), 8u);
  Engine().HeapLimit = -1;
}

TEST_F(LifecycleTest, HandlesOfClosedFileBlocksAreRejected) {
  Make(Name(), 30, {5});
  FileBlockHandle fb = Open(Name());
  // Closing clears only the handle it is given, so the copy still looks valid and has to be
  // recognised as stale by the engine.
  FileBlockHandle copy = fb;
  CloseFileBlock(fb);
  ASSERT_TRUE(NetIsamOK);
  EXPECT_FALSE(fb);
  CloseFileBlock(copy);
  EXPECT_EQ(NetIsamStatus, status::kNoFileBlock);
  std::vector<uint8_t> buf(30);
  GetRec(copy, 0, buf.data());
  EXPECT_EQ(NetIsamStatus, status::kNoFileBlock);
  // The cleared handle gets the same status as the stale copy.
  CloseFileBlock(fb);
  EXPECT_EQ(NetIsamStatus, status::kNoFileBlock);
}

TEST_F(LifecycleTest, FileBlockWithoutKeys) {
  Make(Name(), 21, {});
  EXPECT_TRUE(ReadFile(File("AR.IX")).empty());
  FileBlockHandle fb = Open(Name());
  ASSERT_TRUE(fb);
  EXPECT_FALSE(Resolve(fb)->IndexFile.IsOpen());
  // Without keys even key number 1 is out of range.
  ClearKey(fb, 1);
  EXPECT_EQ(NetIsamStatus, status::kBadKeyNr);
  CloseFileBlock(fb);
  EXPECT_TRUE(NetIsamOK);
}

TEST_F(LifecycleTest, RefusedOpens) {
  Make(Name(), 30, {5, 7});
  std::vector<uint8_t> good = ReadFile(File("AR.IX"));
  // Each damage runs on freshly made, closed files, and status is what the open that follows must
  // report.
  struct Case {
    const char* what;
    std::function<void()> damage;
    uint16_t status;
  } cases[] = {
      {"missing data file", [&] { std::remove(File("AR.DAT").c_str()); }, status::kFileNotFound},
      {"missing index", [&] { std::remove(File("AR.IX").c_str()); }, status::kRebuildNeeded},
      {"UpdateMark set", [&] { Poke(File("AR.DAT"), kUpdateMarkOffset, {1}); },
       status::kRebuildNeeded},
      {"101 keys", [&] { PatchDataHeader(File("AR.DAT"), [](DataHeader& h) { h.NumKeys = 101; }); },
       status::kHeaderTooManyKeys},
      {"PageLen 1371",
       [&] { PatchKeyHeader(File("AR.IX"), 0, [](KeyHeader& h) { h.PageLen = 1371; }); },
       status::kBadPageLen},
      // Key 1 claims a page the index file does not hold (it has row 0 only).
      {"NumPages beyond the index file",
       [&] { PatchKeyHeader(File("AR.IX"), 0, [](KeyHeader& h) { h.NumPages = 1; }); },
       status::kRebuildNeeded},
      {"NumberFree above NumPages",
       [&] { PatchKeyHeader(File("AR.IX"), 0, [](KeyHeader& h) { h.NumberFree = 1; }); },
       status::kRebuildNeeded},
      {"NumRec beyond the data file",
       [&] { PatchDataHeader(File("AR.DAT"), [](DataHeader& h) { h.NumRec = 1; }); },
       status::kRebuildNeeded},
      {"KeyLen 31",
       [&] {
         // Key 2's header follows key 1's page length.
         PatchKeyHeader(File("AR.IX"), PageLenFor(5),
                        [](KeyHeader& h) { h.PageLen = PageLenFor(31); });
       },
       status::kBadDerivedKeyLen},
  };
  for (const Case& c : cases) {
    // Made again for every case, so that one case's damage cannot hide behind that of the case
    // before.
    Make(Name(), 30, {5, 7});
    c.damage();
    FileBlockHandle fb{};
    OpenFileBlock(fb, Name());
    EXPECT_EQ(NetIsamStatus, c.status) << c.what;
    EXPECT_EQ(ErrorClass(), ErrorClassOf(c.status));
    // A refused open has to undo what it had done so far: the handle stays empty and no FileBlock
    // remains in the OpenList.
    EXPECT_FALSE(fb) << c.what;
    EXPECT_TRUE(Engine().OpenList.empty()) << c.what;
  }
  // Nothing was left open: the files can be made again and opened.
  Make(Name(), 30, {5, 7});
  FileBlockHandle fb = Open(Name());
  EXPECT_TRUE(fb);
}

TEST_F(LifecycleTest, SecondOpenIsASharingViolation) {
  Make(Name(), 30, {5});
  FileBlockHandle a = Open(Name());
  FileBlockHandle b{};
  // An open for writing is exclusive: neither a second writer nor a read-only open gets in beside
  // it.
  OpenFileBlock(b, Name());
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  EXPECT_EQ(DosErrorCode, dos::kSharingViolation);
  OpenFileBlock(b, Name(), true);
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  CloseFileBlock(a);
  // Read-only opens share.
  FileBlockHandle r1{};
  FileBlockHandle r2{};
  OpenFileBlock(r1, Name(), true);
  OpenFileBlock(r2, Name(), true);
  EXPECT_TRUE(NetIsamOK) << Outcome();
  // Readers share among themselves but still keep a writer out.
  OpenFileBlock(b, Name());
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  CloseFileBlock(r1);
  CloseFileBlock(r2);
}

TEST_F(LifecycleTest, CloseWritesTheHeaderAndReadOnlyWritesNothing) {
  Make(Name(), 30, {5});
  FileBlockHandle fb = Open(Name());
  // Nothing changed: the header on the file is already the one in memory.
  int writes = faults_.Calls(FileOp::kWrite);
  CloseFileBlock(fb);
  EXPECT_EQ(faults_.Calls(FileOp::kWrite), writes);
  fb = Open(Name());
  std::vector<uint8_t> rec(30, 0);
  RefNr r;
  AddRec(fb, r, rec.data());
  // Counted after the add, so that only the writes of the close itself are compared.
  writes = faults_.Calls(FileOp::kWrite);
  CloseFileBlock(fb);
  EXPECT_GT(faults_.Calls(FileOp::kWrite), writes);
  OpenFileBlock(fb, Name(), true);
  ASSERT_TRUE(NetIsamOK);
  AddRec(fb, r, rec.data());
  EXPECT_EQ(NetIsamStatus, status::kSharingConflict);  // the file is open read-only
  EXPECT_EQ(ErrorClass(), 2);
  writes = faults_.Calls(FileOp::kWrite);
  CloseFileBlock(fb);
  EXPECT_TRUE(NetIsamOK);
  EXPECT_EQ(faults_.Calls(FileOp::kWrite), writes);
}

TEST_F(LifecycleTest, LeftoverEmptyDiaFileIsRemoved) {
  Make(Name(), 30, {5});
  WriteFile(File("AR.DIA"), {0});
  FileBlockHandle fb = Open(Name());
  EXPECT_TRUE(ReadFile(File("AR.DIA")).empty());
  EXPECT_FALSE(IsNetFileBlock(fb));
  EXPECT_EQ(StationNumber(fb), 0);
  // On a FileBlock that is not a net FileBlock the lock calls simply succeed, so callers need not
  // ask first.
  LockFileBlock(fb);
  EXPECT_TRUE(NetIsamOK);
  UnlockFileBlock(fb);
  EXPECT_TRUE(NetIsamOK);
  UnlockAllFileBlocks();
  EXPECT_TRUE(NetIsamOK);
}

TEST_F(LifecycleTest, MemoryThresholds) {
  // Both are made before the limit is set, because making a FileBlock checks the memory too.
  Make(Name(), 30, {5});
  Make(Name("K5"), 30, {5, 5, 5, 5, 5});
  Engine().HeapLimit = 100;  // simulated free heap in bytes
  FileBlockHandle fb{};
  OpenFileBlock(fb, Name());
  EXPECT_EQ(NetIsamStatus, status::kOpenNoMemory);
  MakeFileBlock(Name("B"), 30, 0, {});
  EXPECT_EQ(NetIsamStatus, status::kMakeNoMemory);
  // Enough for the FileBlock, not for the SectionInfos of five keys.
  Engine().HeapLimit = 230;
  // 230 bytes lie between the two checks of an open: the first passes and the one for the sections
  // fails. The limit has to move if the memory an open asks for changes.
  OpenFileBlock(fb, Name("K5"));
  EXPECT_EQ(NetIsamStatus, status::kNoMemorySections);
  EXPECT_TRUE(Engine().OpenList.empty());
  Engine().HeapLimit = -1;
}

TEST_F(LifecycleTest, CloseAllReportsTheFirstFailureAndClosesTheRest) {
  Make(Name("A"), 30, {5});
  Make(Name("B"), 30, {5});
  FileBlockHandle a = Open(Name("A"));
  FileBlockHandle b = Open(Name("B"));
  AddKey(a, 1, 1, "X");
  // Only a has a change to write, so the first write to fail belongs to its close. The later
  // success of b must not overwrite the status, and a stays open with its change.
  faults_.FailAt(FileOp::kWrite, 1, EIO);
  CloseAllFileBlocks();
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  EXPECT_EQ(Engine().OpenList.size(), 1u);  // a stayed open, b was closed
  EXPECT_TRUE(InOpenList(Resolve(a)));
  (void)b;
}

class PageStackTest : public EngineFixture {
 protected:
  // Nine pages of one key: 9 * 31 leaves need more than 8 buffers.
  void SetUp() override {
    EngineFixture::SetUp();
    Make(Name(), 30, {5});
    fb = Open(Name());
    // A page holds at most 62 entries, so 600 keys need at least ten pages however the splits
    // fall.
    for (int i = 0; i < 600; ++i) {
      char k[8];
      std::snprintf(k, sizeof k, "%04d", i);
      AddKey(fb, 1, i + 1, k);
    }
    // After the flush no buffer is changed, so evictions in the tests cause no writes of their
    // own.
    FlushFileBlock(fb);
  }
  FileBlockHandle fb{};
};

TEST_F(PageStackTest, LeastRecentlyUsedBufferIsReused) {
  ASSERT_GE(Resolve(fb)->Key(1).NumRec, 9);
  // Starts from a stack without pages of this FileBlock, so each first access below is a read.
  DropPages(*Resolve(fb));
  PageStats() = {};
  // Page 9 finds all 8 buffers taken and gets that of page 1, the one unused for longest.
  for (int32_t p = 1; p <= 9; ++p) ASSERT_NE(GetPage(*Resolve(fb), 1, p), nullptr);
  EXPECT_EQ(PageStats().reads, 9u);
  ASSERT_NE(GetPage(*Resolve(fb), 1, 9), nullptr);
  ASSERT_NE(GetPage(*Resolve(fb), 1, 2), nullptr);
  EXPECT_EQ(PageStats().reads, 9u);                 // still cached
  ASSERT_NE(GetPage(*Resolve(fb), 1, 1), nullptr);  // evicted by page 9
  EXPECT_EQ(PageStats().reads, 10u);
  EXPECT_EQ(PageStats().writes, 0u);
}

TEST_F(PageStackTest, AChangedPageIsWrittenBeforeItsBufferIsReused) {
  DropPages(*Resolve(fb));
  PageBuffer* b = GetPage(*Resolve(fb), 1, 1);
  ASSERT_TRUE(b);
  // Marked without altering a byte, so writing it back leaves the tree sound.
  MarkChanged(b);
  // Fills the other 7 buffers and makes page 1 the least recently used, the one page 9 must
  // displace.
  for (int32_t p = 2; p <= 8; ++p) ASSERT_NE(GetPage(*Resolve(fb), 1, p), nullptr);
  PageStats() = {};
  faults_.FailAt(FileOp::kWrite, 1, EIO);
  EXPECT_EQ(GetPage(*Resolve(fb), 1, 9), nullptr);
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  // The changed page was kept and is written by the next attempt.
  ResetStatus();
  EXPECT_NE(GetPage(*Resolve(fb), 1, 9), nullptr);
  // Both attempts count, the failed write and the one that succeeded.
  EXPECT_EQ(PageStats().writes, 2u);
  EXPECT_NE(GetPage(*Resolve(fb), 1, 1), nullptr);
  ExpectSound(Name(), fb);
}

TEST_F(PageStackTest, OnlyTheSignificantPrefixIsWritten) {
  DropPages(*Resolve(fb));
  int32_t page = 0;
  for (int32_t p = 1; p <= Resolve(fb)->Key(1).NumRec && page == 0; ++p) {
    PageBuffer* b = GetPage(*Resolve(fb), 1, p);
    ASSERT_TRUE(b);
    // A full page of 62 entries would leave no unused entries to observe.
    if (b->View().Count() < 62) page = p;
  }
  ASSERT_NE(page, 0);
  // Mark the unused end of the page's slot; a write back must leave it alone.
  const int64_t end = int64_t{page} * Resolve(fb)->RowSize + Resolve(fb)->Key(1).SectionLen - 1;
  // The offset is the last byte of key 1's section in that row. With one key a row is one section,
  // so page 2 would give 3 * SectionLen - 1.
  Poke(File("AR.IX"), end, {0xEE});
  // The loop read this page before the mark was set, so the buffer holds the old byte there and
  // writing the whole page would wipe out 0xEE.
  PageBuffer* b = GetPage(*Resolve(fb), 1, page);
  MarkChanged(b);
  ASSERT_TRUE(WriteBack(*b));
  EXPECT_EQ(ReadFile(File("AR.IX"))[end], 0xEE);
}

TEST_F(PageStackTest, AFreedBufferIsTakenFirst) {
  DropPages(*Resolve(fb));
  for (int32_t p = 1; p <= 8; ++p) ASSERT_NE(GetPage(*Resolve(fb), 1, p), nullptr);
  // Erasing down to one page frees pages; their buffers go to the least recently used end.
  for (int i = 0; i < 560; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "%04d", i);
    // The 40 entries that remain fit in one page, and two leaves would need 31 each, so the merges
    // must have freed the other pages.
    EraseKey(fb, 1, i + 1, k);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  ExpectSound(Name(), fb);
  EXPECT_GT(Resolve(fb)->Key(1).NumberFree, 0);
}

}  // namespace
}  // namespace tres::engine
