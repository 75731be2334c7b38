// Long random sequences of AddKey and EraseKey compared with an ordered model: after every
// operation its status and the presence of the touched entry; every few operations (and at
// each phase end) the whole tree against the model and the on-disk verifier for the tree's
// shape, counts and free chains. A run grows the tree past three levels, shrinks it, then
// erases everything. Run with a large page stack and with the minimal one of 8 buffers, where
// eviction and write back happen all the time.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>

#include "engine/inspect.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::Outcome;

struct Params {
  const char* name;
  int32_t heapSpec;
  bool dups;
  int keyLen;           // the key's maximum length; generated keys are 1..keyLen long
  int alphabet;         // distinct characters per position
  int growOps;          // mostly insertions
  int shrinkOps;        // mostly erasures; then everything left is erased
  int fullCheckEvery;   // verifier and whole-tree comparison every n operations
  bool mapped = false;  // reads through mappings of the files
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

INSTANTIATE_TEST_SUITE_P(
    Trees, BTreeProperty,
    ::testing::Values(
        Params{"UniqueShortLargeStack", 0, false, 4, 26, 9000, 4000, 150},
        Params{"UniqueLongMinimalStack", testing::kMinimalStack, false, 30, 4, 9000, 4000, 150},
        Params{"DupsShortMinimalStack", testing::kMinimalStack, true, 3, 6, 9000, 4000, 150},
        Params{"DupsLongLargeStack", 0, true, 30, 3, 9000, 4000, 150},
        Params{"UniqueMappedMinimalStack", testing::kMinimalStack, false, 13, 10, 9000, 4000, 150,
               true},
        Params{"DupsMappedMinimalStack", testing::kMinimalStack, true, 5, 5, 9000, 4000, 150,
               true}),
    [](const ::testing::TestParamInfo<Params>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tres::engine
