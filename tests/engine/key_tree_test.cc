// Key pages on disk, insertion with rotation and splitting, deletion with predecessor
// replacement, rebalancing and merging: the exact entry counts of the tree of order 31.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/layout.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::KeyN;
using testing::Outcome;

class KeyTreeTest : public testing::OpenKeysFixture {
 protected:
  KeyTreeTest() : OpenKeysFixture({13}) {}
  void Add(const std::string& key, RefNr ref = 1) {
    AddKey(fb, 1, ref, key);
    ASSERT_TRUE(NetIsamOK) << key << " " << Outcome();
  }
  void Erase(const std::string& key, RefNr ref = 1) {
    EraseKey(fb, 1, ref, key);
    ASSERT_TRUE(NetIsamOK) << key << " " << Outcome();
  }
  // The KeyHeader and a page as they are on disk after a flush.
  KeyHeader Header() {
    FlushFileBlock(fb);
    return KeyHeader::Decode(ReadFile(File("AR.IX")).data());
  }
  struct Page {
    int count;
    int32_t p0;
    std::vector<std::string> keys;
    std::vector<int32_t> children;
  };
  Page PageAt(int32_t nr) {
    FlushFileBlock(fb);
    std::vector<uint8_t> ix = ReadFile(File("AR.IX"));
    PageView v(ix.data() + nr * 1370, 13);
    Page p{v.Count(), v.P0(), {}, {}};
    for (int i = 1; i <= v.Count(); ++i) {
      p.keys.emplace_back(v.Key(i));
      p.children.push_back(v.Child(i));
    }
    return p;
  }
  // Root [0032] over the leaves 0001..0031 and 0033..0063 (pages 1 and 2, root page 3).
  void TwoLeaves() {
    for (int i = 1; i <= 63; ++i) Add(KeyN(i));
  }
};

TEST_F(KeyTreeTest, LayoutOfTheApplicationsKey) {
  Add("ABC", 7);
  KeyHeader h = Header();
  EXPECT_EQ(h.PageLen, 1370);
  EXPECT_EQ(h.Root, 1);
  EXPECT_EQ(h.NumPages, 1);
  EXPECT_EQ(h.EntryCount, 1);
  EXPECT_EQ(h.FirstFree, -1);
  std::vector<uint8_t> ix = ReadFile(File("AR.IX"));
  ASSERT_EQ(ix.size(), 2u * 1370);
  const uint8_t* p = ix.data() + 1370;
  EXPECT_EQ(Get16(p), 1);       // Count
  EXPECT_EQ(Get32(p + 2), 0);   // P0
  EXPECT_EQ(Get32(p + 6), 7);   // RefNr
  EXPECT_EQ(Get32(p + 10), 0);  // Child
  EXPECT_EQ(p[14], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 15), 3), "ABC");
}

TEST_F(KeyTreeTest, TheSixtyThirdKeySplitsTheRoot) {
  for (int i = 1; i <= 62; ++i) Add(KeyN(i));
  EXPECT_EQ(Header().NumPages, 1);
  Add(KeyN(63));
  KeyHeader h = Header();
  EXPECT_EQ(h.NumPages, 3);
  EXPECT_EQ(h.Root, 3);
  Page root = PageAt(3);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.keys[0], KeyN(32));
  EXPECT_EQ(root.p0, 1);
  EXPECT_EQ(root.children[0], 2);
  Page left = PageAt(1), right = PageAt(2);
  EXPECT_EQ(left.count, 31);
  EXPECT_EQ(left.keys.front(), KeyN(1));
  EXPECT_EQ(left.keys.back(), KeyN(31));
  EXPECT_EQ(right.count, 31);
  EXPECT_EQ(right.keys.front(), KeyN(33));
  EXPECT_EQ(right.keys.back(), KeyN(63));
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, AFullLeafRotatesIntoItsNeighbour) {
  TwoLeaves();
  for (int i = 1; i <= 31; ++i) Add(KeyN(i, "a"));  // the left leaf is full
  ASSERT_EQ(PageAt(1).count, 62);
  Add(KeyN(0));
  KeyHeader h = Header();
  EXPECT_EQ(h.NumPages, 3);  // no page allocated
  EXPECT_EQ(PageAt(1).count, 47);
  EXPECT_EQ(PageAt(2).count, 47);
  // The left page keeps the 47 smallest of 0000, 0001, 0001a, ..., 0031, 0031a; the 48th moves up.
  EXPECT_EQ(PageAt(1).keys.back(), KeyN(23, "a"));
  EXPECT_EQ(PageAt(3).keys[0], KeyN(24));
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, AFullRightmostLeafRotatesLeft) {
  TwoLeaves();
  for (int i = 33; i <= 63; ++i) Add(KeyN(i, "a"));
  Add(KeyN(64));
  EXPECT_EQ(Header().NumPages, 3);
  EXPECT_EQ(PageAt(1).count, 47);
  EXPECT_EQ(PageAt(2).count, 47);
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, BothNeighboursFullSplits) {
  TwoLeaves();
  for (int i = 1; i <= 31; ++i) Add(KeyN(i, "a"));
  for (int i = 33; i <= 63; ++i) Add(KeyN(i, "a"));
  Add(KeyN(64));  // rightmost leaf full, its left sibling full too
  KeyHeader h = Header();
  EXPECT_EQ(h.NumPages, 4);
  Page root = PageAt(3);
  EXPECT_EQ(root.count, 2);
  EXPECT_EQ(PageAt(2).count, 31);
  EXPECT_EQ(PageAt(4).count, 31);
  EXPECT_EQ(PageAt(1).count, 62);
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, DuplicatesAndKeyLengths) {
  Add("AB", 7);
  AddKey(fb, 1, 8, "AB");
  EXPECT_EQ(NetIsamStatus, status::kAddKeyExists);
  EXPECT_EQ(ErrorClass(), 1);
  AddKey(fb, 1, 1, std::string(14, 'K'));
  EXPECT_EQ(NetIsamStatus, status::kKeyTooLong);
  EXPECT_EQ(Header().EntryCount, 1);
  // A key of 31 characters is cut to 30 before it is compared with the key length.
  Make(Name("W"), 30, {30, -5});
  FileBlockHandle w = Open(Name("W"));
  AddKey(w, 1, 1, std::string(31, 'x'));
  EXPECT_TRUE(NetIsamOK) << Outcome();
  EXPECT_TRUE(KeyExists(w, 1, 0, std::string(30, 'x')));
  AddKey(w, 2, 7, "AB");
  AddKey(w, 2, 3, "AB");
  EXPECT_TRUE(NetIsamOK);
  AddKey(w, 2, 3, "AB");
  EXPECT_EQ(NetIsamStatus, status::kAddKeyExists);
  AddKey(w, 3, 3, "AB");
  EXPECT_EQ(NetIsamStatus, status::kBadKeyNr);
  RefNr r = 0;
  std::string k;
  ClearKey(w, 2);
  NextKey(w, 2, r, k);
  EXPECT_EQ(r, 3);  // equal keys in RefNr order
  EraseKey(w, 2, 9, "AB");
  EXPECT_EQ(NetIsamStatus, status::kEraseNotFound);
  // Without duplicates the key string alone names the entry.
  EraseKey(fb, 1, 99, "AB");
  EXPECT_TRUE(NetIsamOK) << Outcome();
  CloseFileBlock(w);
}

TEST_F(KeyTreeTest, ErasingTheOnlyEntryFreesTheRootForReuse) {
  Add("A");
  Erase("A");
  KeyHeader h = Header();
  EXPECT_EQ(h.Root, 0);
  EXPECT_EQ(h.FirstFree, 1);
  EXPECT_EQ(h.NumberFree, 1);
  EXPECT_EQ(h.EntryCount, 0);
  Add("B");
  h = Header();
  EXPECT_EQ(h.Root, 1);
  EXPECT_EQ(h.NumPages, 1);
  EXPECT_EQ(h.NumberFree, 0);
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, InnerEntryIsReplacedByItsPredecessor) {
  TwoLeaves();
  for (int i = 1; i <= 9; ++i) Add(KeyN(i, "a"));  // left leaf 40 entries
  Erase(KeyN(32));
  EXPECT_EQ(PageAt(3).keys[0], KeyN(31));
  EXPECT_EQ(PageAt(1).count, 39);
  EXPECT_EQ(PageAt(2).count, 31);
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, MergeOfTwoMinimalLeavesRemovesALevel) {
  TwoLeaves();
  Erase(KeyN(1));
  KeyHeader h = Header();
  EXPECT_EQ(h.Root, 1);
  EXPECT_EQ(PageAt(1).count, 62);  // 30 + separator + 31
  EXPECT_EQ(h.NumberFree, 2);
  EXPECT_EQ(h.FirstFree, 3);  // the old root went last
  EXPECT_EQ(h.EntryCount, 62);
  ExpectSound(Name(), fb);
}

TEST_F(KeyTreeTest, UnderflowBorrowsFromARichSibling) {
  struct Case {
    bool fromRight;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromRight ? "right sibling" : "left sibling");
    TwoLeaves();
    for (int i = 1; i <= 31; ++i) Add(KeyN(c.fromRight ? i + 32 : i, "a"));  // sibling 62
    Erase(KeyN(c.fromRight ? 1 : 63));
    EXPECT_EQ(PageAt(1).count, 46);
    EXPECT_EQ(PageAt(2).count, 46);
    ExpectSound(Name(), fb);
    CloseFileBlock(fb);
    Make(Name(), 30, {13});
    fb = Open(Name());
  }
}

TEST_F(KeyTreeTest, APageWithoutEntriesOnDiskIsADamagedTree) {
  // No page of a tree is ever written with Count 0 (an emptied root is freed at once).
  TwoLeaves();
  CloseFileBlock(fb);
  std::vector<uint8_t> ix = ReadFile(File("AR.IX"));
  PageView(ix.data() + PageLenFor(13), 13).SetCount(0);  // page 1 (row 1), the left leaf
  WriteFile(File("AR.IX"), ix);
  fb = Open(Name());
  ASSERT_TRUE(fb);
  EraseKey(fb, 1, 1, KeyN(32));  // the root's entry: its predecessor is in page 1
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
  EXPECT_FALSE(KeyExists(fb, 1, 0, KeyN(5)));
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
}

}  // namespace
}  // namespace tres::engine
