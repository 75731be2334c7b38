// Bulk loading: records appended a run at a time and trees built bottom-up must leave files
// the verifier accepts, that every reader walks in key order and that the single operations
// go on changing; where the fast way does not apply the result is that of the single
// operations.
#include "engine/internal/bulk_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/internal/fileblock.h"
#include "engine/layout.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::KeyN;
using testing::Outcome;

// Key n as six digits: keys that sort as their numbers.
std::string Key6(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%06d", n);
  return b;
}

// n entries in key order with keys 0, step, 2 step, ... and RefNrs falling.
std::vector<KeyEntry> Entries(int n, int step = 1) {
  std::vector<KeyEntry> e;
  for (int i = 0; i < n; ++i) e.push_back({Key6(i * step), static_cast<RefNr>(n - i)});
  return e;
}

// Every entry of the key in NextKey order.
std::vector<KeyEntry> Walk(FileBlockHandle fb, int keyNr) {
  std::vector<KeyEntry> out;
  ClearKey(fb, keyNr);
  RefNr r = 0;
  std::string k;
  for (;;) {
    NextKey(fb, keyNr, r, k);
    if (!NetIsamOK) break;
    out.push_back({k, r});
  }
  return out;
}

bool Same(const std::vector<KeyEntry>& a, const std::vector<KeyEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](auto& x, auto& y) { return x.key == y.key && x.refNr == y.refNr; });
}

class BulkLoadTest : public EngineFixture, public ::testing::WithParamInterface<int32_t> {
 protected:
  BulkLoadTest() : EngineFixture(GetParam()) {}
};

// Sizes around every change of shape: one page, the first split, two full leaves, the first
// three-leaf level, a second inner level.
TEST_P(BulkLoadTest, TreesOfEverySizeAreSoundAndKeepWorking) {
  for (int n : {1, 30, 62, 63, 64, 125, 126, 127, 3969, 4000, 9000}) {
    SCOPED_TRACE(n);
    const std::string name = Name("T" + std::to_string(n));
    Make(name, 30, {8});
    FileBlockHandle fb = Open(name);
    ASSERT_TRUE(fb);
    const auto entries = Entries(n, 2);
    const int writes = faults_.Calls(platform::FileOp::kWrite);
    LoadKey(fb, 1, entries);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    // Built bottom-up: a few large writes, not one or more per entry.
    EXPECT_LE(faults_.Calls(platform::FileOp::kWrite) - writes, 2 + n / 3000);
    EXPECT_EQ(Resolve(fb)->Key(1).EntryCount, n);
    EXPECT_TRUE(Same(Walk(fb, 1), entries));
    ExpectSound(name, fb);
    // Lookups, and the tree still takes insertions between the loaded keys and erasures.
    for (int i = 0; i < n; i += 7) {
      RefNr r = 0;
      std::string k = entries[static_cast<size_t>(i)].key;
      FindEntry(fb, 1, r, k, 0);
      ASSERT_TRUE(NetIsamOK) << Outcome();
      EXPECT_EQ(r, entries[static_cast<size_t>(i)].refNr);
      AddKey(fb, 1, 100000 + i, Key6(i * 2 + 1));
      ASSERT_TRUE(NetIsamOK) << Outcome();
    }
    for (int i = 0; i < n; i += 3) {
      EraseKey(fb, 1, 0, entries[static_cast<size_t>(i)].key);
      ASSERT_TRUE(NetIsamOK) << Outcome();
    }
    ExpectSound(name, fb);
    CloseFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    ExpectSound(name);
  }
}

// A loaded tree under random insertions and erasures, against an ordered model: every
// operation's outcome, then the whole tree and the verifier.
TEST_P(BulkLoadTest, LoadedTreeFollowsAModelUnderRandomChanges) {
  for (int n : {100, 1500, 5000}) {
    SCOPED_TRACE(n);
    const std::string name = Name("R" + std::to_string(n));
    Make(name, 30, {8});
    FileBlockHandle fb = Open(name);
    ASSERT_TRUE(fb);
    std::set<std::pair<std::string, RefNr>> model;
    std::vector<KeyEntry> entries;
    for (int i = 0; i < n; ++i) {
      entries.push_back({Key6(i * 3), i + 1});
      model.insert({Key6(i * 3), i + 1});
    }
    LoadKey(fb, 1, entries);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    std::mt19937 rng(static_cast<uint32_t>(n));
    for (int op = 0; op < 4 * n; ++op) {
      const int k = static_cast<int>(rng() % static_cast<unsigned>(3 * n + 30));
      const std::string key = Key6(k);
      auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
      if (rng() % 2 == 0) {
        AddKey(fb, 1, 100000 + op, key);
        ASSERT_EQ(NetIsamOK, it == model.end()) << Outcome() << " add " << key;
        if (it == model.end()) model.insert({key, 100000 + op});
      } else {
        EraseKey(fb, 1, 0, key);
        ASSERT_EQ(NetIsamOK, it != model.end()) << Outcome() << " erase " << key;
        if (it != model.end()) model.erase(it);
      }
    }
    std::vector<KeyEntry> want;
    for (auto& [k, r] : model) want.push_back({k, r});
    EXPECT_TRUE(Same(Walk(fb, 1), want));
    EXPECT_EQ(Resolve(fb)->Key(1).EntryCount, static_cast<int32_t>(model.size()));
    ExpectSound(name, fb);
    CloseFileBlock(fb);
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, BulkLoadTest,
                         ::testing::Values(testing::kMinimalStack, int32_t{0}));

class BulkLoadCases : public EngineFixture {};

// The second key's pages share rows with the first key's: loading it must not disturb them,
// and rows it adds exist whole.
TEST_F(BulkLoadCases, SecondKeySharesRowsWithTheFirst) {
  Make(Name(), 30, {5, -10, 4});
  FileBlockHandle fb = Open(Name());
  ASSERT_TRUE(fb);
  for (int i = 0; i < 500; ++i) {
    AddKey(fb, 1, i + 1, KeyN(i));
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  std::vector<KeyEntry> dups;
  for (int i = 0; i < 2000; ++i) dups.push_back({KeyN(i / 4), i + 1});  // equal keys, RefNr up
  LoadKey(fb, 2, dups);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_GT(Resolve(fb)->Key(2).NumRec, Resolve(fb)->Key(1).NumRec);
  ExpectSound(Name(), fb);
  EXPECT_EQ(Walk(fb, 1).size(), 500u);
  EXPECT_TRUE(Same(Walk(fb, 2), dups));
  // The third key allocates pages in rows the second key added.
  for (int i = 0; i < 900; ++i) {
    AddKey(fb, 3, i + 1, KeyN(i));
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  CloseFileBlock(fb);
  ExpectSound(Name());
}

// Where the tree is not fresh or the input not ordered, each entry goes through AddKey: the
// statuses and the tree are those of AddKey.
TEST_F(BulkLoadCases, FallsBackToAddKey) {
  Make(Name(), 30, {8});
  FileBlockHandle fb = Open(Name());
  ASSERT_TRUE(fb);

  std::vector<KeyEntry> tooLong = {{"A", 1}, {"ABCDEFGHI", 2}};
  LoadKey(fb, 1, tooLong);
  EXPECT_EQ(NetIsamStatus, status::kKeyTooLong);
  EXPECT_EQ(Resolve(fb)->Key(1).EntryCount, 0);
  EXPECT_FALSE(Resolve(fb)->Updating);  // refused before anything changed

  std::vector<KeyEntry> shuffled = Entries(300);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  LoadKey(fb, 1, shuffled);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  auto sorted = Entries(300);
  EXPECT_TRUE(Same(Walk(fb, 1), sorted));

  // A tree that is not empty: added to.
  std::vector<KeyEntry> more = {{Key6(5000), 9}, {Key6(5001), 10}};
  LoadKey(fb, 1, more);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(Resolve(fb)->Key(1).EntryCount, 302);

  // An entry equal to an earlier one without duplicates: AddKey's refusal at that entry.
  std::vector<KeyEntry> dup = {{Key6(6000), 11}, {Key6(6000), 12}, {Key6(6001), 13}};
  LoadKey(fb, 1, dup);
  EXPECT_EQ(NetIsamStatus, status::kAddKeyExists);
  EXPECT_EQ(Resolve(fb)->Key(1).EntryCount, 303);
  ExpectSound(Name(), fb);
}

// A bulk load is a structural change like AddKey: a crash before the flush leaves the mark.
TEST_F(BulkLoadCases, UnflushedLoadLeavesTheUpdateMark) {
  Make(Name(), 30, {8});
  FileBlockHandle fb = Open(Name());
  ASSERT_TRUE(fb);
  LoadKey(fb, 1, Entries(1000));
  ASSERT_TRUE(NetIsamOK) << Outcome();
  AbandonFileBlock(fb);
  EXPECT_EQ(ReadFile(File("AR.DAT"))[kUpdateMarkOffset], 1);
  FileBlockHandle again{};
  OpenFileBlock(again, Name());
  EXPECT_EQ(NetIsamStatus, status::kRebuildNeeded);
}

// Key order: bytewise unsigned, the shorter first on a common part, the RefNr only with
// duplicates; equal entries keep their order. Prefixes of 8 bytes and more are shared on
// purpose.
TEST(SortEntriesTest, KeyOrderAndStability) {
  const std::vector<KeyEntry> input = {
      {"ABCDEFGHIJ", 1}, {"ABCDEFGHI", 2}, {"ABCDEFGH", 3},  {"\xC8", 4}, {"Z", 5},
      {"ABCDEFGHI", 6},  {"", 7},          {"ABCDEFGHI", 0}, {"AB", 8},   {"ABCDEFGHJ", 9}};
  struct Case {
    bool dups;
    std::vector<RefNr> order;
  };
  const Case cases[] = {
      {false, {7, 8, 3, 2, 6, 0, 1, 9, 5, 4}},
      {true, {7, 8, 3, 0, 2, 6, 1, 9, 5, 4}},
  };
  for (const Case& c : cases) {
    std::vector<KeyEntry> e = input;
    SortEntries(e, c.dups);
    std::vector<RefNr> got;
    for (const KeyEntry& x : e) got.push_back(x.refNr);
    EXPECT_EQ(got, c.order) << "dups " << c.dups;
  }
}

// Large inputs against a plain stable sort under the same order: random keys of 0 to 13 bytes
// over a few byte values, high ones included, so that every byte of the 8-byte prefix decides
// somewhere and many entries share it; sizes below and above the switch to 16-bit digits.
TEST(SortEntriesTest, AgreesWithAStableSortAtEverySize) {
  for (const size_t n : {size_t{3000}, size_t{70000}}) {
    for (const bool dups : {false, true}) {
      std::mt19937 rng(static_cast<uint32_t>(n) + dups);
      const char alphabet[] = {'0', 'A', 'z', '\x80', '\xFF'};
      std::vector<KeyEntry> e(n);
      for (size_t i = 0; i < n; ++i) {
        const size_t len = rng() % 14;
        for (size_t b = 0; b < len; ++b) e[i].key += alphabet[rng() % sizeof alphabet];
        e[i].refNr = static_cast<RefNr>(rng() % 1000) - 500;
      }
      std::vector<KeyEntry> want = e;
      std::stable_sort(want.begin(), want.end(), [dups](const KeyEntry& a, const KeyEntry& b) {
        return CompareEntries(a, b, dups) < 0;
      });
      SortEntries(e, dups);
      ASSERT_EQ(e.size(), want.size());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(e[i].key == want[i].key && e[i].refNr == want[i].refNr)
            << "n " << n << " dups " << dups << " at " << i;
      }
    }
  }
}

class AppendRecordsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Make(Name(), 30, {8});
    fb = Open(Name());
    ASSERT_TRUE(fb);
  }
  std::vector<uint8_t> Run(int from, int n) {
    std::vector<uint8_t> run;
    for (int i = from; i < from + n; ++i) {
      auto r = Rec(fb, "rec" + std::to_string(i));
      run.insert(run.end(), r.begin(), r.end());
    }
    return run;
  }
  std::string Text(RefNr r) {
    std::vector<uint8_t> buf(30);
    GetRec(fb, r, buf.data());
    EXPECT_TRUE(NetIsamOK) << Outcome();
    return std::string(buf.begin() + 4, std::find(buf.begin() + 4, buf.end(), 0));
  }
  FileBlockHandle fb{};
};

TEST_F(AppendRecordsTest, RunGoesToTheNextSlotsInOneWrite) {
  auto run = Run(1, 100);
  const int writes = faults_.Calls(platform::FileOp::kWrite);
  AppendRecords(fb, run.data(), 100);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(faults_.Calls(platform::FileOp::kWrite) - writes, 2);  // the UpdateMark and the run
  EXPECT_EQ(UsedRecs(fb), 100);
  EXPECT_EQ(Text(1), "rec1");
  EXPECT_EQ(Text(100), "rec100");
  EXPECT_EQ(ReadFile(File("AR.DAT")).size(), 101u * 30);
  ExpectSound(Name(), fb);
}

TEST_F(AppendRecordsTest, FreeSlotsAreReusedFirstAsByAddRec) {
  auto run = Run(1, 5);
  AppendRecords(fb, run.data(), 5);
  DeleteRec(fb, 2);
  DeleteRec(fb, 4);
  auto more = Run(6, 3);
  AppendRecords(fb, more.data(), 3);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(Text(4), "rec6");
  EXPECT_EQ(Text(2), "rec7");
  EXPECT_EQ(Text(6), "rec8");
  EXPECT_EQ(FreeRecs(fb), 0);
}

TEST_F(AppendRecordsTest, FailedWriteAllocatesNothing) {
  auto run = Run(1, 10);
  AppendRecords(fb, run.data(), 10);
  faults_.ShortWriteAt(1, 45);
  auto more = Run(11, 10);
  AppendRecords(fb, more.data(), 10);
  EXPECT_EQ(NetIsamStatus, status::kShortWrite);
  EXPECT_EQ(UsedRecs(fb), 10);
  faults_.Clear();
  AppendRecords(fb, more.data(), 10);  // the same slots again
  ASSERT_TRUE(NetIsamOK) << Outcome();
  EXPECT_EQ(Text(11), "rec11");
  EXPECT_EQ(UsedRecs(fb), 20);
  ExpectSound(Name(), fb);
}

}  // namespace
}  // namespace tres::engine
