// Runs every fuzz entry point over its generated seeds, the regression inputs kept in
// regressions/<target>/, and a few thousand mutations of them from a fixed seed, so that the
// ordinary build exercises the entry points without clang. A finding aborts the test.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>

#include "fuzz_targets.h"

namespace tres::fuzz {
namespace {

constexpr int kMutations = 2500;
// Under the sanitizers a mutation costs much more; the count then stops at the budget.
constexpr auto kBudget = std::chrono::seconds(6);

std::vector<std::string> RegressionInputs(const char* target) {
  std::vector<std::string> inputs;
  const std::filesystem::path dir = std::filesystem::path(TRES_FUZZ_REGRESSIONS) / target;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// A few of the changes libFuzzer makes: bits, bytes and integers set to values that sit on
// the edges of the formats, pieces cut, repeated, inserted or taken from another input.
std::string Mutate(std::string s, std::mt19937& rng, const std::vector<std::string>& pool) {
  static constexpr std::array<uint8_t, 10> kBytes = {0,    1,    2,    0x1E, 0x3E,
                                                     0x3F, 0x7F, 0x80, 0xFE, 0xFF};
  static constexpr std::array<uint32_t, 11> kInts = {
      0, 1, 2, 31, 62, 63, 1000, 2000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  auto pick = [&](size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
  };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    const size_t at = pick(s.size() + 1);
    switch (pick(8)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(kBytes[pick(kBytes.size())]);
        break;
      case 2: {
        const uint32_t v = kInts[pick(kInts.size())];
        const size_t width = pick(2) ? 4 : 2;
        for (size_t b = 0; b < width && at + b < s.size(); ++b)
          s[at + b] = static_cast<char>(v >> (8 * b));
        break;
      }
      case 3:
        s.erase(at, pick(64));
        break;
      case 4:
        s.insert(at, pick(16), static_cast<char>(pick(256)));
        break;
      case 5:
        s.resize(at);
        break;
      case 6: {
        const std::string& other = pool[pick(pool.size())];
        s = s.substr(0, at) + other.substr(pick(other.size() + 1));
        break;
      }
      case 7:
        s.insert(at, s.substr(pick(s.size() + 1), pick(256)));
        break;
    }
  }
  return s;
}

}  // namespace

// Test names and listings show the target's name.
void PrintTo(const Target& t, std::ostream* os) {
  *os << t.name;
}

namespace {

class FuzzSmoke : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzSmoke, SeedsRegressionsAndMutationsRunClean) {
  const Target& t = GetParam();
  std::vector<std::string> pool = t.seeds();
  ASSERT_FALSE(pool.empty());
  for (std::string& r : RegressionInputs(t.name)) pool.push_back(std::move(r));
  auto run = [&](const std::string& input) {
    t.one(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  };
  for (const std::string& input : pool) run(input);

  std::mt19937 rng(20261222);
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  for (; done < kMutations && std::chrono::steady_clock::now() - start < kBudget; ++done)
    run(Mutate(pool[rng() % pool.size()], rng, pool));
  RecordProperty("mutations", done);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSmoke,
                         ::testing::ValuesIn(Targets().begin(), Targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tres::fuzz
