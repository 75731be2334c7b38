// FileBlock handles: a handle names the open it came from and nothing else. A handle kept past
// its close, one whose slot a later open has taken, one the engine never issued and the empty
// one are refused by every call with 10445 and change nothing; a close frees its FileBlock, so
// opens and closes without end keep the table and the FileBlocks in memory as they are; a slot
// at the end of its generations is retired rather than wrapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/internal/fileblock.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::Outcome;

class HandleTest : public EngineFixture {
 protected:
  // A FileBlock of 30-byte records with one key, holding one record keyed by its text.
  void MakeWithRecord(const std::string& name, const std::string& text) {
    Make(name, 30, {8});
    FileBlockHandle fb = Open(name);
    ASSERT_TRUE(fb);
    RefNr ref = 0;
    AddRec(fb, ref, Rec(fb, text).data());
    AddKey(fb, 1, ref, text);
    CloseFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }

  // A made with one record, opened and closed: the handle of that open.
  FileBlockHandle AClosedHandle() {
    MakeWithRecord(Name("A"), "A");
    FileBlockHandle fb = Open(Name("A"));
    const FileBlockHandle copy = fb;
    EXPECT_TRUE(fb);
    CloseFileBlock(fb);
    EXPECT_TRUE(NetIsamOK) << Outcome();
    return copy;
  }

  // Every call of the table on h must be refused with 10445.
  void ExpectRefused(FileBlockHandle h, const std::string& what) {
    struct Call {
      const char* name;
      std::function<void(FileBlockHandle&)> call;
    };
    std::vector<uint8_t> buf(30, 0);
    const Call calls[] = {
        {"GetRec", [&](FileBlockHandle& f) { GetRec(f, 1, buf.data()); }},
        {"PutRec", [&](FileBlockHandle& f) { PutRec(f, 1, buf.data()); }},
        {"AddRec",
         [&](FileBlockHandle& f) {
           RefNr r = 0;
           AddRec(f, r, buf.data());
         }},
        {"DeleteRec", [](FileBlockHandle& f) { DeleteRec(f, 1); }},
        {"AddKey", [](FileBlockHandle& f) { AddKey(f, 1, 1, "STALE"); }},
        {"EraseKey", [](FileBlockHandle& f) { EraseKey(f, 1, 1, "ONE"); }},
        {"NextKey",
         [](FileBlockHandle& f) {
           RefNr r = 0;
           std::string k;
           NextKey(f, 1, r, k);
         }},
        {"UsedRecs", [](FileBlockHandle& f) { EXPECT_EQ(UsedRecs(f), 0); }},
        {"RecLength", [](FileBlockHandle& f) { EXPECT_EQ(RecLength(f), 0); }},
        {"KeepUpdateMark", [](FileBlockHandle& f) { KeepUpdateMark(f); }},
        {"LockFileBlock", [](FileBlockHandle& f) { LockFileBlock(f); }},
        {"FlushFileBlock", [](FileBlockHandle& f) { FlushFileBlock(f); }},
        {"CloseFileBlock", [](FileBlockHandle& f) { CloseFileBlock(f); }},
    };
    for (const Call& c : calls) {
      FileBlockHandle copy = h;
      c.call(copy);
      EXPECT_FALSE(NetIsamOK) << what << ": " << c.name;
      EXPECT_EQ(NetIsamStatus, status::kNoFileBlock) << what << ": " << c.name;
      EXPECT_EQ(copy, h) << what << ": " << c.name << " changed the handle";
    }
  }

  // The one record of the FileBlock, found through its key, and the record count.
  void ExpectHolds(FileBlockHandle fb, const std::string& text) {
    EXPECT_EQ(UsedRecs(fb), 1) << text;
    RefNr ref = 0;
    std::string key;
    ClearKey(fb, 1);
    NextKey(fb, 1, ref, key);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    EXPECT_EQ(key, text);
    std::vector<uint8_t> buf(30);
    GetRec(fb, ref, buf.data());
    EXPECT_EQ(buf, Rec(fb, text));
    RefNr next = ref;
    NextKey(fb, 1, next, key);
    EXPECT_EQ(NetIsamStatus, status::kNoNextKey) << text << ": a key was added";
  }
};

// Two FileBlocks open, closed in either order, then two others opened into the freed slots:
// the old handles name neither the closed FileBlocks nor the ones now in their slots.
TEST_F(HandleTest, AClosedHandleIsRefusedAlsoOnceANewOpenTookItsSlot) {
  for (const char* name : {"A", "B", "C", "D"}) MakeWithRecord(Name(name), name);
  for (bool firstClosedFirst : {true, false}) {
    const std::string order = firstClosedFirst ? "A then B closed" : "B then A closed";
    FileBlockHandle a = Open(Name("A"));
    FileBlockHandle b = Open(Name("B"));
    ASSERT_TRUE(a && b);
    ASSERT_NE(a.slot, b.slot);
    const FileBlockHandle oldA = a, oldB = b;
    CloseFileBlock(firstClosedFirst ? a : b);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    ExpectRefused(firstClosedFirst ? oldA : oldB, order + ", one closed");
    CloseFileBlock(firstClosedFirst ? b : a);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    EXPECT_FALSE(a || b) << "a close empties the handle";
    // The slot freed last is taken first: C lands where the second closed one was.
    FileBlockHandle c = Open(Name("C"));
    FileBlockHandle d = Open(Name("D"));
    ASSERT_TRUE(c && d);
    const FileBlockHandle lastClosed = firstClosedFirst ? oldB : oldA;
    const FileBlockHandle firstClosed = firstClosedFirst ? oldA : oldB;
    ASSERT_EQ(c.slot, lastClosed.slot) << order;
    ASSERT_EQ(d.slot, firstClosed.slot) << order;
    EXPECT_NE(c.generation, lastClosed.generation);
    ExpectRefused(oldA, order + ", slots taken again: old A");
    ExpectRefused(oldB, order + ", slots taken again: old B");
    ExpectHolds(c, "C");
    ExpectHolds(d, "D");
    CloseFileBlock(c);
    CloseFileBlock(d);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  for (const char* name : {"A", "B", "C", "D"}) ExpectSound(Name(name));
}

TEST_F(HandleTest, AHandleTheEngineNeverIssuedIsRefused) {
  MakeWithRecord(Name("A"), "A");
  FileBlockHandle a = Open(Name("A"));
  ASSERT_TRUE(a);
  const struct {
    const char* what;
    FileBlockHandle h;
  } cases[] = {
      {"the empty handle", FileBlockHandle{}},
      {"slot 0 with a generation", FileBlockHandle{0, a.generation}},
      {"the open's slot, a later generation", FileBlockHandle{a.slot, a.generation + 1}},
      {"the open's slot, an earlier generation", FileBlockHandle{a.slot, a.generation - 1}},
      {"the open's slot, generation 0", FileBlockHandle{a.slot, 0}},
      {"a slot past the table", FileBlockHandle{a.slot + 1000, a.generation}},
      {"the last slot number", FileBlockHandle{UINT32_MAX, a.generation}},
  };
  for (const auto& c : cases) ExpectRefused(c.h, c.what);
  ExpectHolds(a, "A");
  const FileBlockHandle closed = a;
  CloseFileBlock(a);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  ExpectSound(Name("A"));
  // A refused open takes the slot for its attempt and hands out nothing: the handle it would
  // have issued names nothing, and the next open's does not repeat it.
  // Its FileBlock is freed with the slot, as a close frees it.
  const FileBlockHandle guessed{closed.slot, closed.generation + 1};
  const int64_t fileBlocks = FileBlockCensus::count;
  FileBlockHandle missing{};
  OpenFileBlock(missing, Name("NONE"));
  EXPECT_EQ(NetIsamStatus, status::kFileNotFound);
  EXPECT_FALSE(missing);
  EXPECT_EQ(FileBlockCensus::count, fileBlocks);
  ExpectRefused(guessed, "the handle a refused open would have issued");
  FileBlockHandle again = Open(Name("A"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again, (FileBlockHandle{guessed.slot, guessed.generation + 1}));
  ExpectRefused(guessed, "the refused open's handle after the next open");
  CloseFileBlock(again);
  ASSERT_TRUE(NetIsamOK) << Outcome();
}

// What the kept FileBlocks of every close did wrong: memory that grows with the opens.
TEST_F(HandleTest, OpensAndClosesWithoutEndKeepMemoryFlat) {
  const FileBlockHandle firstHandle = AClosedHandle();
  const SlotTableSize slots = FileBlockSlots();
  const int64_t fileBlocks = FileBlockCensus::count;
  constexpr int kCycles = 100000;
  for (int i = 0; i < kCycles; ++i) {
    FileBlockHandle fb{};
    // Read-only: the close writes nothing, so the cycles cost no disk writes.
    OpenFileBlock(fb, Name("A"), true);
    if (!NetIsamOK || fb.slot != firstHandle.slot) {
      FAIL() << "cycle " << i << ": " << Outcome() << " slot " << fb.slot;
    }
    CloseFileBlock(fb);
    if (!NetIsamOK) FAIL() << "cycle " << i << ": " << Outcome();
  }
  EXPECT_EQ(FileBlockSlots().slots, slots.slots);
  EXPECT_EQ(FileBlockSlots().retired, slots.retired);
  EXPECT_EQ(FileBlockCensus::count, fileBlocks);
  EXPECT_EQ(OpenFileBlockCount(), 0);
  ExpectRefused(firstHandle, "the first of the cycles' handles");
  FileBlockHandle last = Open(Name("A"));
  EXPECT_EQ(last.generation, firstHandle.generation + kCycles + 1);
  ExpectHolds(last, "A");
  CloseFileBlock(last);
}

// A slot's last generation is the one before kRetiredGeneration; its close retires the slot
// instead of letting the generation wrap to one that an old handle may still carry.
TEST_F(HandleTest, ASlotAtTheEndOfItsGenerationsIsRetired) {
  const FileBlockHandle early = AClosedHandle();
  const size_t retired = FileBlockSlots().retired;
  ASSERT_TRUE(SetFreeSlotGeneration(early.slot, kRetiredGeneration - 1));
  FileBlockHandle last = Open(Name("A"));
  ASSERT_EQ(last.slot, early.slot);
  ASSERT_EQ(last.generation, kRetiredGeneration - 1);
  ExpectHolds(last, "A");
  const FileBlockHandle lastCopy = last;
  CloseFileBlock(last);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(FileBlockSlots().retired, retired + 1);
  // The next open takes another slot; nothing names the retired one again.
  FileBlockHandle next = Open(Name("A"));
  ASSERT_TRUE(next);
  EXPECT_NE(next.slot, early.slot);
  for (uint32_t g : {0u, 1u, early.generation, kRetiredGeneration - 1, kRetiredGeneration})
    ExpectRefused(FileBlockHandle{early.slot, g}, "retired slot, generation " + std::to_string(g));
  ExpectRefused(lastCopy, "the slot's last open");
  EXPECT_FALSE(SetFreeSlotGeneration(next.slot, 5)) << "a slot in use keeps its generation";
  ExpectHolds(next, "A");
  CloseFileBlock(next);
  ASSERT_TRUE(NetIsamOK) << Outcome();
}

}  // namespace
}  // namespace tres::engine
