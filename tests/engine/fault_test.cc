// A failing write or commit at each step of AddRec, DeleteRec, AddKey and CloseFileBlock: the
// operation reports the mapped status and never crashes, and after the program dies right
// there the next open either refuses the files because their UpdateMark is set (10010) or
// finds them sound.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "engine/inspect.h"
#include "engine/layout.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using platform::FileOp;
using testing::EngineFixture;
using testing::Outcome;

std::string K(int n, const char* suffix = "") {
  return testing::KeyN(n, suffix);
}

struct Fault {
  const char* name;
  FileOp op;
  int err;
  uint16_t status;
};

const Fault kFaults[] = {
    {"write EIO", FileOp::kWrite, EIO, status::kDosFailure},
    {"write ENOSPC", FileOp::kWrite, ENOSPC, status::kShortWrite},
    {"write drive gone", FileOp::kWrite, ENXIO, status::kDriveNotReady},
    {"fsync EIO", FileOp::kSync, EIO, status::kDosFailure},
    {"read EIO", FileOp::kRead, EIO, status::kDosFailure},
};

struct Scenario {
  const char* name;
  std::function<void(FileBlockHandle)> op;
};

class FaultTest : public EngineFixture {
 protected:
  // 62 keys in one page and 62 records: the next AddKey splits, the next erase of a key in a
  // two-level tree merges.
  void Prepare(int keys) {
    Make(Name(), 40, {13});
    FileBlockHandle fb = Open(Name());
    for (int i = 1; i <= keys; ++i) {
      RefNr r = 0;
      auto rec = Rec(fb, K(i));
      AddRec(fb, r, rec.data());
      AddKey(fb, 1, r, K(i));
    }
    CloseFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }

  void Sweep(const Scenario& sc, int keys) {
    for (const Fault& f : kFaults) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(sc.name) + ", " + f.name + " at call " + std::to_string(n));
        Prepare(keys);
        FileBlockHandle fb = Open(Name());
        ASSERT_TRUE(fb);
        SetCommitAfterMark(true);
        faults_.Clear();
        faults_.FailAt(f.op, n, f.err);
        sc.op(fb);
        bool hit = faults_.Injected() > 0;
        faults_.Clear();
        if (!hit) {
          ASSERT_TRUE(NetIsamOK) << Outcome();
          CloseFileBlock(fb);
          ExpectSound(Name());
          break;
        }
        EXPECT_FALSE(NetIsamOK);
        EXPECT_EQ(NetIsamStatus, f.status);
        // The program dies here.
        if (fb) AbandonFileBlock(fb);
        bool marked = ReadFile(File("AR.DAT"))[kUpdateMarkOffset] != 0;
        FileBlockHandle again{};
        OpenFileBlock(again, Name());
        if (marked) {
          EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
        } else {
          ASSERT_TRUE(NetIsamOK) << Outcome();
          CloseFileBlock(again);
          ExpectSound(Name());
        }
        if (n > 60) FAIL() << "no end of the sweep";
      }
    }
  }
};

TEST_F(FaultTest, AddRec) {
  Sweep({"AddRec",
         [](FileBlockHandle fb) {
           std::vector<uint8_t> rec(40, 0);
           RefNr r = 0;
           AddRec(fb, r, rec.data());
         }},
        3);
}

TEST_F(FaultTest, DeleteRec) {
  Sweep({"DeleteRec", [](FileBlockHandle fb) { DeleteRec(fb, 2); }}, 3);
}

TEST_F(FaultTest, AddKeyWithSplit) {
  Sweep({"AddKey", [](FileBlockHandle fb) { AddKey(fb, 1, 99, K(99)); }}, 62);
}

TEST_F(FaultTest, EraseKeyWithMerge) {
  Sweep({"EraseKey", [](FileBlockHandle fb) { EraseKey(fb, 1, 1, K(1)); }}, 63);
}

TEST_F(FaultTest, CloseAfterChanges) {
  Sweep({"Close",
         [this](FileBlockHandle fb) {
           AddKey(fb, 1, 99, K(99));
           if (!NetIsamOK) return;
           CloseFileBlock(fb);
           if (NetIsamOK) return;
           // A failed close leaves the FileBlock open and usable.
           uint16_t st = NetIsamStatus;
           EXPECT_TRUE(KeyExists(fb, 1, 0, K(99)));
           EXPECT_TRUE(InOpenList(Resolve(fb)));
           NetIsamOK = false;
           NetIsamStatus = st;
         }},
        62);
}

// With the index mapped, a page whose write-back failed stays changed in its buffer, and the
// searches and steps that follow read it there, not the older page the file still has: the
// failure at every write of a flush in turn.
TEST_F(FaultTest, APageWhoseWriteBackFailedIsStillTheOneSearchesRead) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the flush fails");
    Prepare(62);
    faults_.AllowMapping(true);
    FileBlockHandle fb = Open(Name());
    ASSERT_TRUE(fb);
    ASSERT_TRUE(KeyExists(fb, 1, 0, K(1)));  // the index mapped
    AddKey(fb, 1, 99, K(99));                // splits the page: three changed
    ASSERT_TRUE(NetIsamOK) << Outcome();
    faults_.FailAt(FileOp::kWrite, n, EIO);
    FlushFileBlock(fb);
    const bool hit = faults_.Injected() > 0;
    faults_.Clear();
    faults_.AllowMapping(true);
    if (!hit) {
      CloseFileBlock(fb);
      break;
    }
    EXPECT_FALSE(NetIsamOK);
    EXPECT_TRUE(KeyExists(fb, 1, 0, K(99)));
    int keys = 0;
    RefNr r = 0;
    std::string k;
    ClearKey(fb, 1);
    for (NextKey(fb, 1, r, k); NetIsamOK; NextKey(fb, 1, r, k)) ++keys;
    EXPECT_EQ(keys, 63);
    CloseFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
}

TEST_F(FaultTest, ACloseThatFailedCanBeRepeated) {
  Prepare(62);
  FileBlockHandle fb = Open(Name());
  AddKey(fb, 1, 99, K(99));
  faults_.FailAt(FileOp::kWrite, 1, EIO);
  CloseFileBlock(fb);
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  ASSERT_TRUE(fb);
  CloseFileBlock(fb);
  EXPECT_TRUE(NetIsamOK) << Outcome();
  EXPECT_FALSE(fb);
  ExpectSound(Name());
}

TEST_F(FaultTest, AFailedMarkIsWrittenByTheNextChange) {
  Prepare(3);
  FileBlockHandle fb = Open(Name());
  faults_.FailAt(FileOp::kWrite, 1, EIO);  // the UpdateMark
  AddKey(fb, 1, 50, K(50));
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 0);
  AddKey(fb, 1, 51, K(51));
  EXPECT_TRUE(NetIsamOK);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
}

}  // namespace
}  // namespace tres::engine
