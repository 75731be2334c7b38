// Traversal, re-find after changes, SeekKey, FindEntry, KeyExists and KeyPosition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/internal/page_stack.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::KeyN;
using testing::Outcome;

// Checks how keys are found and walked in an open FileBlock with two keys: key 1 takes up to 13
// characters and is unique, key 2 up to 6 and allows duplicates. The tests add entries, set a
// position with ClearKey or SeekKey, then step with Next and Prev. The FileBlock keeps the path,
// while ref and key carry the last result into the next call. The status is global, so it must be
// read before another engine call replaces it.
class KeySearchTest : public testing::OpenKeysFixture {
 protected:
  KeySearchTest() : OpenKeysFixture({13, -6}) {}
  // RefNr and key carry the same number, so the expected RefNr follows from the key. A failed
  // ASSERT_TRUE leaves only Fill, not the test that called it.
  void Fill(int n, int step = 1) {
    for (int i = 1; i <= n; ++i) {
      AddKey(fb, 1, i * step, KeyN(i * step));
      ASSERT_TRUE(NetIsamOK) << Outcome();
    }
  }
  // NextKey / PrevKey returning the key, or "" with the status left as it is.
  std::string Next() {
    NextKey(fb, 1, ref, key);
    return NetIsamOK ? key : "";
  }
  std::string Prev() {
    PrevKey(fb, 1, ref, key);
    return NetIsamOK ? key : "";
  }
  RefNr ref = 0;
  std::string key;
};

TEST_F(KeySearchTest, EmptyTree) {
  ClearKey(fb, 1);
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(NetIsamStatus, status::kNoNextKey);
  EXPECT_EQ(Prev(), "");
  EXPECT_EQ(NetIsamStatus, status::kNoPrevKey);
  std::string k = "A";
  SeekKey(fb, 1, ref, k);
  EXPECT_EQ(NetIsamStatus, status::kSeekNotFound);
  KeyPosition(fb, 1, 100, "A", 0);
  EXPECT_EQ(NetIsamStatus, status::kEmptyTree);
  // A missing key is an answer, not an error: the call even clears the kEmptyTree left by
  // KeyPosition.
  EXPECT_FALSE(KeyExists(fb, 1, 0, "A"));
  EXPECT_TRUE(NetIsamOK);
}

// With the index file mapped, searches and steps read the pages where they lie: no page is
// copied into the stack and nothing is evicted, while a changed page still in the stack is
// what they see.
TEST_F(KeySearchTest, SearchesReadMappedPagesInPlace) {
  Fill(400);  // several leaves, more pages than the 8 buffers
  CloseFileBlock(fb);
  faults_.AllowMapping(true);
  fb = Open(Name());
  ASSERT_TRUE(fb);
  ASSERT_TRUE(KeyExists(fb, 1, 0, KeyN(1)));  // the first read maps the file
  const PageStackStats before = PageStats();
  for (int i = 1; i <= 400; i += 7) {
    std::string k = KeyN(i);
    RefNr r = 0;
    FindEntry(fb, 1, r, k, 0);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    EXPECT_EQ(r, i);
  }
  ClearKey(fb, 1);
  for (int i = 1; i <= 400; ++i) ASSERT_EQ(Next(), KeyN(i));
  EXPECT_EQ(PageStats().reads, before.reads);
  EXPECT_GT(PageStats().inPlace, before.inPlace);
  // A key added after the flush lives in a changed buffer only.
  AddKey(fb, 1, 9999, KeyN(9999));
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_TRUE(KeyExists(fb, 1, 0, KeyN(9999)));
  std::string k = KeyN(9999);
  RefNr r = 0;
  FindEntry(fb, 1, r, k, 0);
  EXPECT_EQ(r, 9999);
}

// An index file cut short behind the mapping (by another program) is a read error of the
// search or step that reaches a page past the new end, never a fault of the process.
TEST_F(KeySearchTest, AnIndexCutShortBehindTheMappingIsAReadError) {
  Fill(400);
  CloseFileBlock(fb);
  faults_.AllowMapping(true);
  fb = Open(Name());
  ASSERT_TRUE(fb);
  ASSERT_TRUE(KeyExists(fb, 1, 0, KeyN(1)));  // mapped, the root last of the pages
  const std::vector<uint8_t> index = ReadFile(File("AR.IX"));
  ASSERT_GT(index.size(), 3u * 4096);
  ASSERT_EQ(truncate(File("AR.IX").c_str(), 4096), 0);  // the pages past it fault when read
  std::string k = KeyN(200);
  RefNr r = 0;
  FindEntry(fb, 1, r, k, 0);
  EXPECT_FALSE(NetIsamOK);
  EXPECT_NE(NetIsamStatus, 0);
  // A walk of the whole key ends at the first page past the end, with the read's status.
  ClearKey(fb, 1);
  int walked = 0;
  while (!Next().empty()) ++walked;
  EXPECT_LT(walked, 400);
  EXPECT_NE(NetIsamStatus, status::kNoNextKey);
}

TEST_F(KeySearchTest, WalksBothWaysAndWrapsAround) {
  Fill(200);  // three pages or more
  ClearKey(fb, 1);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(Next(), KeyN(i));
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(NetIsamStatus, status::kNoNextKey);
  // Running off the end is reported once; the step after it starts again at the other end.
  EXPECT_EQ(Next(), KeyN(1));
  ClearKey(fb, 1);
  for (int i = 200; i >= 1; --i) ASSERT_EQ(Prev(), KeyN(i));
  EXPECT_EQ(Prev(), "");
  EXPECT_EQ(NetIsamStatus, status::kNoPrevKey);
  EXPECT_EQ(Prev(), KeyN(200));
}

TEST_F(KeySearchTest, RefindAfterChanges) {
  Fill(100, 2);  // 0002, 0004, ..., 0200
  ClearKey(fb, 1);
  Next();
  Next();
  ASSERT_EQ(Next(), KeyN(6));
  AddKey(fb, 1, 1, KeyN(1));  // smaller than the current key: not returned
  EXPECT_EQ(Next(), KeyN(8));
  EraseKey(fb, 1, 8, KeyN(8));  // the current entry goes
  EXPECT_EQ(Next(), KeyN(10));
  EraseKey(fb, 1, 10, KeyN(10));
  // The variable key still holds 0010 and 0008 went earlier, so the nearest smaller entry is 0006.
  EXPECT_EQ(Prev(), KeyN(6));
  // A path made invalid without re-find is refused.
  SetRefind(fb, 1, false);
  EXPECT_FALSE(GetRefind(fb, 1));
  AddKey(fb, 1, 3, KeyN(3));
  Next();
  EXPECT_EQ(NetIsamStatus, status::kNextPathInvalid);
  Prev();
  EXPECT_EQ(NetIsamStatus, status::kPrevPathInvalid);
  // A freshly opened FileBlock starts with invalid paths that re-find from the caller's key.
  CloseFileBlock(fb);
  fb = Open(Name());
  EXPECT_TRUE(GetRefind(fb, 1));
  ref = 20;
  key = KeyN(20);
  EXPECT_EQ(Next(), KeyN(22));
}

TEST_F(KeySearchTest, SeekAndFind) {
  Fill(50, 2);
  std::string k = "0011";
  SeekKey(fb, 1, ref, k);
  EXPECT_EQ(k, KeyN(12));
  EXPECT_EQ(ref, 12);
  // SeekKey filled the local k and the member key is still empty, so 0014 comes from the path
  // SeekKey left, not from a re-find by key.
  EXPECT_EQ(Next(), KeyN(14));
  k = "0014";
  SeekKey(fb, 1, ref, k);
  EXPECT_EQ(k, KeyN(14));
  k = "9";
  SeekKey(fb, 1, ref, k);
  EXPECT_EQ(NetIsamStatus, status::kSeekNotFound);

  // With dir 0 only an exact match counts; for the absent 0021, dir 1 gives 0022 and dir -1 gives
  // 0020.
  struct Case {
    std::string key;
    int dir;
    std::string found;
    uint16_t status;
  } cases[] = {
      {KeyN(20), 0, KeyN(20), 0},           {KeyN(21), 0, "", status::kFindNotFound},
      {KeyN(21), 1, KeyN(22), 0},           {KeyN(21), -1, KeyN(20), 0},
      {"0000", -1, "", status::kNoPrevKey}, {"9", 1, "", status::kNoNextKey},
  };
  for (const Case& c : cases) {
    RefNr r = 0;
    std::string kk = c.key;
    FindEntry(fb, 1, r, kk, c.dir);
    EXPECT_EQ(NetIsamStatus, c.status) << c.key << " " << c.dir;
    if (c.status == 0) {
      EXPECT_EQ(kk, c.found) << c.key << " " << c.dir;
    }
  }
}

TEST_F(KeySearchTest, DuplicatesSeekToTheSmallestRefNr) {
  for (RefNr r : {9, 4, 7}) AddKey(fb, 2, r, "X");
  AddKey(fb, 2, 1, "W");
  AddKey(fb, 2, 2, "Y");
  std::string k = "X";
  RefNr r = 0;
  SeekKey(fb, 2, r, k);
  EXPECT_EQ(r, 4);
  // RefNr 0 asks for the key alone, another RefNr for that exact pair.
  EXPECT_TRUE(KeyExists(fb, 2, 0, "X"));
  EXPECT_TRUE(KeyExists(fb, 2, 7, "X"));
  EXPECT_FALSE(KeyExists(fb, 2, 5, "X"));
  EXPECT_FALSE(KeyExists(fb, 2, 0, "Z"));
}

TEST_F(KeySearchTest, KeyOrderIsBytewise) {
  // The byte 0x80 must sort last; compared as a signed char it would come first.
  std::vector<std::string> keys = {"ABC", "AB", std::string("\x80"), "a", "Z", "0"};
  for (size_t i = 0; i < keys.size(); ++i) AddKey(fb, 1, static_cast<RefNr>(i + 1), keys[i]);
  ClearKey(fb, 1);
  std::vector<std::string> got;
  for (std::string s = Next(); !s.empty(); s = Next()) got.push_back(s);
  EXPECT_EQ(got, (std::vector<std::string>{"0", "AB", "ABC", "Z", "a", "\x80"}));
}

// The compare of key bytes (in pieces of 8 and 4 bytes read as numbers) agrees with memcmp at
// every length up to past the longest key and for a first difference at every position, with
// bytes that differ in the sign bit, the low bit or the whole byte.
TEST(KeyBytesOrderTest, AgreesWithMemcmpAtEveryLengthAndPosition) {
  const auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
  const std::pair<uint8_t, uint8_t> pairs[] = {{0x00, 0xFF}, {0x7F, 0x80}, {0x41, 0x42}};
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<uint8_t> a(n), b(n);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_EQ(CompareBytes(a.data(), b.data(), n), 0) << n;
    for (size_t p = 0; p < n; ++p) {
      for (auto [lo, hi] : pairs) {
        std::vector<uint8_t> x = a, y = b;
        x[p] = lo;
        y[p] = hi;
        // Bytes after the first difference that would order the other way.
        for (size_t i = p + 1; i < n; ++i) {
          x[i] = 0xFF;
          y[i] = 0x00;
        }
        ASSERT_EQ(sign(CompareBytes(x.data(), y.data(), n)),
                  sign(std::memcmp(x.data(), y.data(), n)))
            << n << " " << p;
        ASSERT_EQ(sign(CompareBytes(y.data(), x.data(), n)), 1) << n << " " << p;
      }
    }
  }
}

TEST_F(KeySearchTest, KeyPositionInOnePage) {
  Fill(10, 2);
  // The expected positions fit entry number * scale / (entries + 1), rounded: 1 * 100 / 11 = 9 for
  // 0002 and 10 * 100 / 11 = 91 for 0020.
  struct Case {
    std::string key;
    uint16_t scale;
    uint16_t pos;
  } cases[] = {{"0000", 100, 0}, {KeyN(2), 100, 9}, {KeyN(20), 100, 91}, {"9", 100, 91}};
  for (const Case& c : cases) {
    EXPECT_EQ(KeyPosition(fb, 1, c.scale, c.key, 0), c.pos) << c.key;
    EXPECT_TRUE(NetIsamOK);
  }
  KeyPosition(fb, 1, 0, KeyN(2), 0);
  EXPECT_EQ(NetIsamStatus, status::kScaleZero);
  KeyPosition(fb, 3, 10, KeyN(2), 0);
  EXPECT_EQ(NetIsamStatus, status::kBadKeyNr);
}

}  // namespace
}  // namespace tres::engine
