// The record journal: a record write that reached its place only in part (a kill in the middle
// of the copy, a power loss that kept some of its sectors) is completed by the next open from
// its journal entry; a torn last entry is ignored (its write in place never began); a read-only
// open and the check refuse files whose journal still holds writes; a clean close leaves the
// journal empty.
#include "engine/internal/journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/inspect.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::Outcome;

class JournalTest : public EngineFixture {
 protected:
  static constexpr int kLen = 600;  // a record that spans two 512-byte sectors and more

  // A FileBlock with one record "old..." in slot 1, closed.
  void OneRecord() {
    Make(Name(), kLen, {});
    FileBlockHandle fb = Open(Name());
    RefNr r = 0;
    AddRec(fb, r, Text('o').data());
    ASSERT_EQ(Outcome(), "ok");
    ASSERT_EQ(r, 1);
    CloseFileBlock(fb);
    ASSERT_EQ(Outcome(), "ok");
  }
  std::vector<uint8_t> Text(char c) const {
    std::vector<uint8_t> r(kLen, static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = 0;  // a record in use
    return r;
  }
  // Rewrites slot 1 with c's, then ends as a crash would: the place holds the first half of
  // the new bytes and the rest of the old (the write in place torn), the journal its entry.
  void TornRewrite(char c) {
    FileBlockHandle fb = Open(Name());
    PutRec(fb, 1, Text(c).data(), false);
    ASSERT_EQ(Outcome(), "ok");
    AbandonFileBlock(fb);
    std::vector<uint8_t> mixed = Text(c);
    const std::vector<uint8_t> old = Text('o');
    std::copy(old.begin() + kLen / 2, old.end(), mixed.begin() + kLen / 2);
    Poke(File("AR.DAT"), kLen, mixed);
  }
  std::vector<uint8_t> Slot1() {
    FileBlockHandle fb = Open(Name());
    std::vector<uint8_t> got(kLen);
    GetRec(fb, 1, got.data(), false);
    EXPECT_EQ(Outcome(), "ok");
    CloseFileBlock(fb);
    return got;
  }
};

TEST_F(JournalTest, AWriteTornInPlaceIsCompletedByTheNextOpen) {
  OneRecord();
  TornRewrite('n');
  // As found: the journal holds the write, the check says so, a read-only open refuses.
  const VerifyResult v = VerifyFileBlock(Name());
  ASSERT_FALSE(v.problems.empty());
  EXPECT_NE(v.problems.back().find("journal holds 1 record writes"), std::string::npos);
  FileBlockHandle ro{};
  OpenFileBlock(ro, Name(), true);
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
  EXPECT_EQ(Slot1(), Text('n'));
  EXPECT_TRUE(ReadFile(File("AR.JNL")).empty());
  ExpectSound(Name());
}

TEST_F(JournalTest, ATornLastEntryIsIgnoredAndTheRecordKeepsItsOldForm) {
  OneRecord();
  FileBlockHandle fb = Open(Name());
  PutRec(fb, 1, Text('n').data(), false);
  ASSERT_EQ(Outcome(), "ok");
  AbandonFileBlock(fb);
  // The loss kept the entry only in part, and nothing of the write in place.
  std::vector<uint8_t> jnl = ReadFile(File("AR.JNL"));
  ASSERT_EQ(jnl.size(), static_cast<size_t>(kJournalEntryHeader + kLen));
  jnl.resize(jnl.size() - 1);
  WriteFile(File("AR.JNL"), jnl);
  Poke(File("AR.DAT"), kLen, Text('o'));
  EXPECT_EQ(Slot1(), Text('o'));
  EXPECT_TRUE(ReadFile(File("AR.JNL")).empty());
}

TEST_F(JournalTest, ACleanCloseEmptiesTheJournalAndMakeRemovesAnOldOne) {
  OneRecord();
  EXPECT_TRUE(ReadFile(File("AR.JNL")).empty());
  TornRewrite('n');
  // A new file of the name never gets the old file's writes.
  Make(Name(), kLen, {});
  EXPECT_FALSE(std::filesystem::exists(File("AR.JNL")));
  FileBlockHandle fb = Open(Name());
  EXPECT_EQ(UsedRecs(fb), 0);
  CloseFileBlock(fb);
}

}  // namespace
}  // namespace tres::engine
