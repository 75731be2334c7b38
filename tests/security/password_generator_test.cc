#include "security/password_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace tres::security {
namespace {

// Every byte value in turn: over whole rounds of 256 bytes an unbiased draw gives every
// character of the alphabet equally often (twice a round), where taking every byte modulo 94
// would give the first 68 characters three times and the rest twice.
TEST(PasswordGenerator, EveryByteValueInTurnGivesEveryCharacterEquallyOften) {
  int next = 0;
  const RandomSource everyByte = [&](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(next++ & 0xFF);
    return true;
  };
  constexpr int kRounds = 50;
  const auto pw = GeneratePassword(2 * kAlphabetSize * kRounds, everyByte);
  ASSERT_TRUE(pw);
  std::array<int, 128> count{};
  for (char c : *pw) ++count[static_cast<unsigned char>(c)];
  for (int i = 0; i < kAlphabetSize; ++i)
    EXPECT_EQ(count[static_cast<size_t>(AlphabetChar(i))], 2 * kRounds) << AlphabetChar(i);
  EXPECT_EQ(count[' '], 0);
}

// The system's generator over many passwords: every character of the alphabet and no other,
// spread as evenly as chance allows (chi-square with 93 degrees of freedom; the bound is
// exceeded by chance about once in ten million runs).
TEST(PasswordGenerator, SystemPasswordsAreEvenlySpreadOverTheAlphabet) {
  constexpr int kPasswords = 10000;
  std::array<long, 128> count{};
  for (int k = 0; k < kPasswords; ++k) {
    const auto pw = GeneratePassword();
    ASSERT_TRUE(pw);
    ASSERT_EQ(pw->size(), static_cast<size_t>(kPasswordLength));
    for (char c : *pw) {
      ASSERT_TRUE(c > ' ' && c <= '~') << int{c};
      ++count[static_cast<unsigned char>(c)];
    }
  }
  const double expected = static_cast<double>(kPasswords) * kPasswordLength / kAlphabetSize;
  double chi2 = 0;
  for (int i = 0; i < kAlphabetSize; ++i) {
    const double d = count[static_cast<size_t>(AlphabetChar(i))] - expected;
    chi2 += d * d / expected;
  }
  std::printf("password generator: chi-square %.1f over %d passwords (93 degrees of freedom)\n",
              chi2, kPasswords);
  EXPECT_LT(chi2, 185.0);
  EXPECT_GT(chi2, 40.0);  // suspiciously even is no random draw either
}

TEST(PasswordGenerator, AFailingSourceGivesNoPassword) {
  EXPECT_FALSE(GeneratePassword(20, [](uint8_t*, size_t) { return false; }));
  // Bytes that are all thrown away are asked for again, not turned into characters.
  int calls = 0;
  const auto pw = GeneratePassword(1, [&](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = calls == 0 ? 0xFF : 5;
    ++calls;
    return true;
  });
  ASSERT_TRUE(pw);
  EXPECT_EQ(*pw, std::string(1, AlphabetChar(5)));
  EXPECT_EQ(calls, 2);
}

TEST(PasswordGenerator, StrengthInWholeBits) {
  EXPECT_EQ(StrengthBits(20), 131);
  EXPECT_EQ(StrengthBits(1), 6);
}

}  // namespace
}  // namespace tres::security
