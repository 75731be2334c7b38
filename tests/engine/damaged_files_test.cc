// Files damaged at random bytes: whatever the engine and the verifier find, they report it as
// a status or a problem line; they never crash, loop or touch memory they do not own (this
// test is meant for the sanitizer build as much as for the plain one).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engine/inspect.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;

class DamagedFilesTest : public EngineFixture {};

TEST_F(DamagedFilesTest, EveryOperationEndsWithAStatus) {
  Make(Name(), 30, {6, -4});
  FileBlockHandle fb = Open(Name());
  for (int i = 1; i <= 400; ++i) {
    std::vector<uint8_t> rec(30, 0);
    RefNr r = 0;
    AddRec(fb, r, rec.data());
    AddKey(fb, 1, r, testing::KeyN(i * 7 % 400));
    AddKey(fb, 2, r, testing::KeyN(i % 13));
  }
  for (int i = 1; i <= 100; ++i) DeleteRec(fb, i * 3);
  CloseFileBlock(fb);
  ASSERT_TRUE(NetIsamOK);
  const std::vector<uint8_t> dat = ReadFile(File("AR.DAT"));
  const std::vector<uint8_t> ix = ReadFile(File("AR.IX"));
  std::mt19937 rng(99);
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> d = dat, x = ix;
    int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) {
      bool header = rng() % 3 == 0;
      std::vector<uint8_t>& t = rng() % 4 == 0 ? d : x;
      size_t at = header ? rng() % 60 : rng() % t.size();
      if (&t == &d && header) at = rng() % 21;
      t[at] = static_cast<uint8_t>(rng());
    }
    WriteFile(File("AR.DAT"), d);
    WriteFile(File("AR.IX"), x);
    VerifyFileBlock(faults_, Name(), true);
    std::ostringstream dump;
    DumpFileBlock(faults_, Name(), dump);
    fb = {};
    OpenFileBlock(fb, Name());
    if (!NetIsamOK) continue;
    ++opened;
    for (int k = 1; k <= 2; ++k) {
      RefNr r = 0;
      std::string key;
      ClearKey(fb, k);
      for (int step = 0; step < 1000 && NetIsamOK; ++step) NextKey(fb, k, r, key);
      ClearKey(fb, k);
      for (int step = 0; step < 50 && NetIsamOK; ++step) PrevKey(fb, k, r, key);
      KeyExists(fb, k, 5, testing::KeyN(5));
      KeyPosition(fb, k, 100, testing::KeyN(200), 0);
      std::string s = testing::KeyN(150);
      SeekKey(fb, k, r, s);
      for (int i = 0; i < 40; ++i) {
        AddKey(fb, k, 1000 + i, testing::KeyN(1000 + i));
        EraseKey(fb, k, static_cast<RefNr>(rng() % 400),
                 testing::KeyN(static_cast<int>(rng() % 400)));
      }
    }
    // Record buffers hold RecLength bytes, whatever the (damaged) header says.
    std::vector<uint8_t> rec(static_cast<size_t>(RecLength(fb)), 0);
    RefNr r = 0;
    AddRec(fb, r, rec.data());
    DeleteRec(fb, static_cast<RefNr>(rng() % 500));
    GetRec(fb, static_cast<RefNr>(rng() % 500), rec.data());
    CloseFileBlock(fb);
    if (fb) AbandonFileBlock(fb);
  }
  EXPECT_GT(opened, 0);
}

// An EntryCount taken from a damaged KeyHeader at the edge of its range: adding and erasing
// keys wraps it like the other 32-bit counters (no overflow), and the verifier calls the
// files damaged.
TEST_F(DamagedFilesTest, EntryCountAtTheEdgesWrapsAndIsCalledDamaged) {
  for (const uint32_t count : {0x80000000u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(count);
    Make(Name(), 40, {13});
    FileBlockHandle fb = Open(Name());
    RefNr r = 0;
    auto rec = Rec(fb, "k");
    AddRec(fb, r, rec.data());
    AddKey(fb, 1, r, "k");
    CloseFileBlock(fb);
    constexpr int64_t kEntryCountAt = 22;  // in the KeyHeader of key 1 (layout.h)
    Poke(File("AR.IX"), kEntryCountAt,
         {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
    fb = Open(Name());
    ASSERT_TRUE(fb);
    if (count == 0x80000000u) {
      EraseKey(fb, 1, r, "k");
    } else {
      AddKey(fb, 1, r, "l");
    }
    EXPECT_TRUE(NetIsamOK) << testing::Outcome();
    CloseFileBlock(fb);
    EXPECT_EQ(VerifyFileBlock(faults_, Name()).outcome, VerifyResult::kDamaged);
  }
}

}  // namespace
}  // namespace tres::engine
