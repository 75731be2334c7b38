// Long random sequences of AddKey and EraseKey compared with an ordered model: after every
// operation its status and the presence of the touched entry; every few operations (and at
// each phase end) the whole tree against the model and the on-disk verifier for the tree's
// shape, counts and free chains. A run grows the tree past three levels, shrinks it, then
// erases everything. Run with a large page stack and with the minimal one of 8 buffers, where
// eviction and write back happen all the time, and with writable mappings, where insertions
// and deletions change the pages in place in the index file's mapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>

#include "engine/inspect.h"
#include "engine/internal/page_stack.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::Outcome;

struct Params {
  const char* name;
  int32_t heapSpec;
  bool dups;
  int keyLen;             // the key's maximum length; generated keys are 1..keyLen long
  int alphabet;           // distinct characters per position
  int growOps;            // mostly insertions
  int shrinkOps;          // mostly erasures; then everything left is erased
  int fullCheckEvery;     // verifier and whole-tree comparison every n operations
  bool mapped = false;    // reads through mappings of the files
  bool writable = false;  // mappings that take stores: key operations change pages in place
};

void PrintTo(const Params& p, std::ostream* os) {
  *os << p.name;
}

class BTreeProperty : public EngineFixture, public ::testing::WithParamInterface<Params> {
 protected:
  BTreeProperty() : EngineFixture(GetParam().heapSpec) {}
};

TEST_P(BTreeProperty, MatchesAnOrderedModel) {
  const Params& p = GetParam();
  Make(Name(), 30, {p.dups ? -p.keyLen : p.keyLen});
  faults_.AllowMapping(p.mapped);
  faults_.AllowWritableMapping(p.writable);
  const uint64_t inPlaceBefore = PageStats().changedInPlace;
  FileBlockHandle fb = Open(Name());
  ASSERT_TRUE(fb);
  std::mt19937 rng(12345);
  // The model: (key, RefNr) for duplicates; key alone (RefNr kept) otherwise.
  std::set<std::pair<std::string, RefNr>> model;
  auto findKey = [&](const std::string& k) {
    auto it = model.lower_bound({k, INT32_MIN});
    return (it != model.end() && it->first == k) ? it : model.end();
  };
  auto randomKey = [&]() {
    int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(p.keyLen));
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>('A' + rng() % p.alphabet));
    return s;
  };
  int maxHeight = 0;
  const int total = p.growOps + p.shrinkOps;
  for (int op = 1; op <= total || !model.empty(); ++op) {
    bool insert;
    if (op <= p.growOps) {
      insert = model.empty() || rng() % 100 < 90u;
    } else if (op <= total) {
      insert = model.empty() || rng() % 100 < 25u;
    } else {
      insert = false;
    }
    bool last = op == p.growOps || op == total || (op > total && model.size() == 1);
    std::string k;
    RefNr ref;
    if (insert || (op <= total && rng() % 8 == 0)) {
      k = randomKey();
      ref = static_cast<RefNr>(1 + rng() % 50);
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      k = it->first;
      ref = it->second;
    }
    if (insert) {
      AddKey(fb, 1, ref, k);
      bool present = p.dups ? model.count({k, ref}) > 0 : findKey(k) != model.end();
      if (present) {
        ASSERT_EQ(NetIsamStatus, status::kAddKeyExists) << op;
      } else {
        ASSERT_TRUE(NetIsamOK) << op << " " << Outcome();
        model.insert({k, ref});
      }
    } else {
      EraseKey(fb, 1, ref, k);
      auto it = p.dups ? model.find({k, ref}) : findKey(k);
      if (it == model.end()) {
        ASSERT_EQ(NetIsamStatus, status::kEraseNotFound) << op;
      } else {
        ASSERT_TRUE(NetIsamOK) << op << " " << Outcome();
        model.erase(it);
      }
    }
    bool expected = p.dups ? model.count({k, ref}) > 0 : findKey(k) != model.end();
    ASSERT_EQ(KeyExists(fb, 1, p.dups ? ref : 0, k), expected) << op;
    if (op % p.fullCheckEvery != 0 && !last && model.size() > 70) continue;
    FlushFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
    VerifyResult v = VerifyFileBlock(faults_, Name(), true);
    ASSERT_EQ(v.outcome, VerifyResult::kSound) << "after op " << op << ": " << v.problems[0];
    maxHeight = std::max(maxHeight, v.heights[1]);
    ASSERT_EQ(v.entries[1].size(), model.size()) << op;
    size_t i = 0;
    for (const auto& e : model) {
      ASSERT_EQ(v.entries[1][i].first, e.first) << op;
      if (p.dups) {
        ASSERT_EQ(v.entries[1][i].second, e.second) << op;
      }
      ++i;
    }
  }
  EXPECT_GE(maxHeight, 3) << "the run did not reach three levels";
  // Pages are changed in place exactly where the mapping takes stores.
  EXPECT_EQ(PageStats().changedInPlace > inPlaceBefore, p.writable);
  // The traversal agrees with the model as well.
  ClearKey(fb, 1);
  RefNr r = 0;
  std::string key;
  for (const auto& e : model) {
    NextKey(fb, 1, r, key);
    ASSERT_TRUE(NetIsamOK);
    ASSERT_EQ(key, e.first);
  }
  NextKey(fb, 1, r, key);
  EXPECT_EQ(NetIsamStatus, status::kNoNextKey);
  CloseFileBlock(fb);
  ExpectSound(Name());
}

// Insertions and deletions in place while the index file grows far past the first mapping
// (4 MiB), so that the mapping is made again larger between operations (never during one: an
// operation's pages point into it).
class InPlaceGrowth : public EngineFixture {
 protected:
  InPlaceGrowth() : EngineFixture(testing::kMinimalStack) {}
  // A new FileBlock with one key of 13 bytes, open with writable mappings of its files.
  FileBlockHandle MakeWithWritableMappings() {
    Make(Name(), 30, {13});
    faults_.AllowMapping(true);
    faults_.AllowWritableMapping(true);
    return Open(Name());
  }
};

TEST_F(InPlaceGrowth, TreesThatOutgrowTheMappingStayWhole) {
  FileBlockHandle fb = MakeWithWritableMappings();
  ASSERT_TRUE(fb);
  const auto key = [](uint32_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X%05u", i * 2654435761u, i % 100000u);
    return std::string(b, 13);
  };
  const uint64_t inPlaceBefore = PageStats().changedInPlace;
  uint32_t n = 0;
  // Past 6 MiB of index (about 4,500 pages).
  while (std::filesystem::file_size(File("AR.IX")) < (6u << 20)) {
    for (uint32_t j = 0; j < 1000; ++j, ++n) {
      AddKey(fb, 1, static_cast<RefNr>(n + 1), key(n));
      ASSERT_TRUE(NetIsamOK) << n << " " << Outcome();
    }
  }
  for (uint32_t i = 0; i < n; i += 2) {
    EraseKey(fb, 1, static_cast<RefNr>(i + 1), key(i));
    ASSERT_TRUE(NetIsamOK) << i << " " << Outcome();
  }
  EXPECT_GT(PageStats().changedInPlace - inPlaceBefore, uint64_t{n});
  FlushFileBlock(fb);
  ASSERT_TRUE(NetIsamOK) << Outcome();
  VerifyResult v = VerifyFileBlock(faults_, Name(), true);
  ASSERT_EQ(v.outcome, VerifyResult::kSound) << v.problems[0];
  std::set<std::pair<std::string, int32_t>> expected;
  for (uint32_t i = 1; i < n; i += 2) expected.insert({key(i), static_cast<int32_t>(i + 1)});
  ASSERT_EQ(v.entries[1].size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), v.entries[1].begin()));
  CloseFileBlock(fb);
}

// An index file cut short behind the writable mapping (by another program) makes the insertion
// or deletion that reaches a page past the new end fail with a status, never fault the process.
TEST_F(InPlaceGrowth, AnIndexCutShortBehindTheMappingFailsTheChange) {
  FileBlockHandle fb = MakeWithWritableMappings();
  ASSERT_TRUE(fb);
  for (int i = 1; i <= 400; ++i) {
    AddKey(fb, 1, i, testing::KeyN(i));
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  CloseFileBlock(fb);
  struct Case {
    const char* name;
    std::function<void(FileBlockHandle)> change;
  };
  const Case cases[] = {
      {"AddKey", [](FileBlockHandle f) { AddKey(f, 1, 999, testing::KeyN(999)); }},
      {"EraseKey", [](FileBlockHandle f) { EraseKey(f, 1, 200, testing::KeyN(200)); }},
  };
  const std::vector<uint8_t> index = ReadFile(File("AR.IX")), data = ReadFile(File("AR.DAT"));
  ASSERT_GT(index.size(), 3u * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("AR.IX"), index);
    WriteFile(File("AR.DAT"), data);  // clean again
    fb = Open(Name());
    ASSERT_TRUE(fb);
    ASSERT_TRUE(KeyExists(fb, 1, 0, testing::KeyN(1)));   // mapped, no page in a buffer
    ASSERT_EQ(truncate(File("AR.IX").c_str(), 4096), 0);  // the root lies past the new end
    const uint64_t inPlaceBefore = PageStats().changedInPlace;
    c.change(fb);
    EXPECT_FALSE(NetIsamOK);
    EXPECT_NE(NetIsamStatus, 0);
    EXPECT_EQ(PageStats().changedInPlace, inPlaceBefore);
    AbandonFileBlock(fb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, BTreeProperty,
    ::testing::Values(
        Params{"UniqueShortLargeStack", 0, false, 4, 26, 9000, 4000, 150},
        Params{"UniqueLongMinimalStack", testing::kMinimalStack, false, 30, 4, 9000, 4000, 150},
        Params{"DupsShortMinimalStack", testing::kMinimalStack, true, 3, 6, 9000, 4000, 150},
        Params{"DupsLongLargeStack", 0, true, 30, 3, 9000, 4000, 150},
        Params{"UniqueMappedMinimalStack", testing::kMinimalStack, false, 13, 10, 9000, 4000, 150,
               true},
        Params{"DupsMappedMinimalStack", testing::kMinimalStack, true, 5, 5, 9000, 4000, 150, true},
        Params{"UniqueInPlaceMinimalStack", testing::kMinimalStack, false, 13, 10, 9000, 4000, 150,
               true, true},
        Params{"DupsInPlaceLargeStack", 0, true, 5, 5, 9000, 4000, 150, true, true}),
    [](const ::testing::TestParamInfo<Params>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tres::engine
