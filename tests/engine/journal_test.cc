// The record journal: a record write that reached its place only in part (a kill in the middle
// of the copy, a power loss that kept some of its sectors) is completed by the next open from
// its journal entry; a torn last entry, over zeros or over an entry of an earlier round, is
// ignored (its write in place never began); entries an earlier round left behind are never
// replayed; a journal of the first layout is still replayed; a read-only open and the check
// refuse files whose journal still holds writes; a clean close leaves no entry pending.
#include "engine/internal/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
  std::vector<uint8_t> Slot(RefNr r) {
    FileBlockHandle fb = Open(Name());
    std::vector<uint8_t> got(kLen);
    GetRec(fb, r, got.data(), false);
    EXPECT_EQ(Outcome(), "ok");
    CloseFileBlock(fb);
    return got;
  }
  std::vector<uint8_t> Slot1() { return Slot(1); }
  // Entries of the current round in the journal as the files hold it.
  int Pending() {
    const std::vector<uint8_t> j = ReadFile(File("AR.JNL"));
    return JournalEntries(std::string(j.begin(), j.end()));
  }
};

TEST_F(JournalTest, AWriteTornInPlaceIsCompletedByTheNextOpen) {
  OneRecord();
  TornRewrite('n');
  // As found: the journal holds the write, the check says so, a read-only open refuses.
  const VerifyResult v = VerifyFileBlock(faults_, Name());
  ASSERT_FALSE(v.problems.empty());
  EXPECT_NE(v.problems.back().find("journal holds 1 record writes"), std::string::npos);
  FileBlockHandle ro{};
  OpenFileBlock(ro, Name(), true);
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
  EXPECT_EQ(Slot1(), Text('n'));
  EXPECT_EQ(Pending(), 0);
  ExpectSound(Name());
}

TEST_F(JournalTest, ATornLastEntryIsIgnoredAndTheRecordKeepsItsOldForm) {
  OneRecord();
  // The entry of the add, left behind by its round where the next round's first entry goes.
  const std::vector<uint8_t> before = ReadFile(File("AR.JNL"));
  ASSERT_EQ(before.size(), static_cast<size_t>(kJournalSize));
  const size_t at = kJournalEntriesAt, len = kJournalEntryHeader + kLen;
  for (const size_t kept : {len - 1, len / 2, size_t{4}, size_t{0}}) {
    SCOPED_TRACE(kept);
    FileBlockHandle fb = Open(Name());
    PutRec(fb, 1, Text('n').data(), false);
    ASSERT_EQ(Outcome(), "ok");
    AbandonFileBlock(fb);
    // The loss kept the new entry over the old one only in part (nothing of it when kept is
    // 0), and nothing of the write in place.
    std::vector<uint8_t> jnl = ReadFile(File("AR.JNL"));
    ASSERT_EQ(JournalEntries(std::string(jnl.begin(), jnl.end())), 1);
    std::copy(before.begin() + static_cast<long>(at + kept),
              before.begin() + static_cast<long>(at + len),
              jnl.begin() + static_cast<long>(at + kept));
    WriteFile(File("AR.JNL"), jnl);
    Poke(File("AR.DAT"), kLen, Text('o'));
    EXPECT_EQ(Slot1(), Text('o'));
    EXPECT_EQ(Pending(), 0);
  }
}

TEST_F(JournalTest, EntriesAnEarlierRoundLeftBehindAreNeverReplayed) {
  // Three slots, each rewritten in turn far more often than one round holds, so that every
  // round leaves older forms of the slots behind its own entries; then a crash with the last
  // write torn in place. Only the last round's entries may be replayed.
  Make(Name(), kLen, {});
  FileBlockHandle fb = Open(Name());
  for (char c : {'a', 'b', 'c'}) {
    RefNr r = 0;
    AddRec(fb, r, Text(c).data());
  }
  CloseFileBlock(fb);
  ASSERT_EQ(Outcome(), "ok");
  fb = Open(Name());
  const int perRound = static_cast<int>(kJournalLimit / (kJournalEntryHeader + kLen));
  const int writes = 2 * perRound + perRound / 3;
  std::vector<char> last(4, 0);
  for (int k = 0; k < writes; ++k) {
    const RefNr r = 1 + k % 3;
    last[static_cast<size_t>(r)] = static_cast<char>('d' + k % 20);
    PutRec(fb, r, Text(last[static_cast<size_t>(r)]).data(), false);
  }
  ASSERT_EQ(Outcome(), "ok");
  AbandonFileBlock(fb);
  const RefNr torn = 1 + (writes - 1) % 3;
  Poke(File("AR.DAT"), torn * kLen, Text('o'));
  for (RefNr r = 1; r <= 3; ++r) EXPECT_EQ(Slot(r), Text(last[static_cast<size_t>(r)])) << r;
  ExpectSound(Name());
}

TEST_F(JournalTest, AJournalOfTheFirstLayoutIsReplayedAndThenMadeAgain) {
  OneRecord();
  // One entry of the first layout: magic, length, offset, check over the rest and the bytes.
  const std::vector<uint8_t> bytes = Text('n');
  std::vector<uint8_t> e(24 + bytes.size(), 0);
  std::memcpy(e.data(), "TRJ1", 4);
  const auto put = [&e](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) e[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, kLen, 4);  // the bytes of one record
  put(8, kLen, 8);  // into slot 1
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < 16; ++i) h = (h ^ e[i]) * 1099511628211ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  put(16, h, 8);
  std::copy(bytes.begin(), bytes.end(), e.begin() + 24);
  WriteFile(File("AR.JNL"), e);
  EXPECT_EQ(Pending(), 1);
  EXPECT_EQ(Slot1(), Text('n'));
  EXPECT_TRUE(ReadFile(File("AR.JNL")).empty());
  // The next change makes the journal in the present layout and goes through it.
  TornRewrite('m');
  EXPECT_EQ(ReadFile(File("AR.JNL")).size(), static_cast<size_t>(kJournalSize));
  EXPECT_EQ(Slot1(), Text('m'));
  ExpectSound(Name());
}

// Entries of both magics of the present layout, each with its own check: a TRJE entry (byte
// by byte, as written before) left pending in the current round is replayed, and one whose
// bytes changed is not; the entries written now are TRJF.
TEST_F(JournalTest, PendingEntriesOfTheByteCheckedMagicAreReplayed) {
  OneRecord();
  std::vector<uint8_t> jnl = ReadFile(File("AR.JNL"));
  ASSERT_EQ(jnl.size(), static_cast<size_t>(kJournalSize));
  const auto get = [&jnl](size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<uint64_t>(jnl[at + static_cast<size_t>(i)]) << (8 * i);
    return v;
  };
  const uint64_t round = std::max(get(8), get(kJournalHeadSize + 8));  // both heads whole
  const std::vector<uint8_t> bytes = Text('n');
  std::vector<uint8_t> e(kJournalEntryHeader + bytes.size(), 0);
  std::memcpy(e.data(), "TRJE", 4);
  const auto put = [&e](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) e[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, kLen, 4);  // the bytes of one record
  put(8, kLen, 8);  // into slot 1
  put(16, round, 8);
  std::copy(bytes.begin(), bytes.end(), e.begin() + kJournalEntryHeader);
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < e.size(); ++i)
    if (i < 24 || i >= 32) h = (h ^ e[i]) * 1099511628211ull;
  put(24, h, 8);
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged);
    std::vector<uint8_t> planted = e;
    if (damaged) planted[kJournalEntryHeader + 100] ^= 0x80;
    std::copy(planted.begin(), planted.end(), jnl.begin() + kJournalEntriesAt);
    WriteFile(File("AR.JNL"), jnl);
    EXPECT_EQ(Pending(), damaged ? 0 : 1);
    EXPECT_EQ(Slot1(), Text(damaged ? 'o' : 'n'));
  }
  // A rewrite now journals a TRJF entry, which the replay takes as well.
  TornRewrite('m');
  const std::vector<uint8_t> now = ReadFile(File("AR.JNL"));
  EXPECT_EQ(std::string(now.begin() + kJournalEntriesAt, now.begin() + kJournalEntriesAt + 4),
            "TRJF");
  EXPECT_EQ(Pending(), 1);
  // One changed bit in a word of the second lane, in the last step's first lane, or in the
  // bytes after the last step: the entry no longer checks.
  for (const size_t at :
       {kJournalEntryHeader + 24, kJournalEntryHeader + 576 + 7, kJournalEntryHeader + kLen - 1}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> bad = now;
    bad[kJournalEntriesAt + at] ^= 0x80;
    WriteFile(File("AR.JNL"), bad);
    EXPECT_EQ(Pending(), 0);
  }
  WriteFile(File("AR.JNL"), now);
  EXPECT_EQ(Slot1(), Text('m'));
  ExpectSound(Name());
}

TEST_F(JournalTest, ACleanCloseEmptiesTheJournalAndMakeRemovesAnOldOne) {
  OneRecord();
  EXPECT_EQ(Pending(), 0);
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
