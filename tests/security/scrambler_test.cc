#include "security/scrambler.h"

#include <gtest/gtest.h>

#include <random>

namespace tres::security {
namespace {

// The bytes cover the full range including 0, so callers must go by size() and not by a
// terminator.
std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

const uint32_t kKeys[] = {0u,          1u,          0xFFFFFFFFu, 0x80000000u, 0x12345678u,
                          0xDEADBEEFu, 0x0000FFFFu, 0x00FF00FFu, 1573039u};

TEST(Scramble, IsSelfInverseForEveryLengthAndKey) {
  std::mt19937 rng(7);
  for (uint32_t key : kKeys) {
    for (std::size_t len = 0; len <= 255; ++len) {
      const std::string text = RandomBytes(rng, len);
      const std::string once = Scramble(text, key);
      ASSERT_EQ(once.size(), len);
      ASSERT_EQ(Scramble(once, key), text) << "key " << key << " length " << len;
    }
  }
}

TEST(Scramble, MaskSequenceFollowsTheShiftPattern) {
  // Scrambling zero bytes reveals the masks: key>>1..key>>8, then key<<1..key<<8, repeating.
  // Every length up to three patterns, so that each way through the loop (sixteen bytes at a
  // time, eight, one by one) ends at every position.
  const uint32_t key = 0xA5C3F00Fu;
  for (size_t n = 1; n <= 48; ++n) {
    std::string masks(n, '\0');
    ScrambleBytes(masks.data(), n, key);
    for (size_t p = 1; p <= n; ++p) {
      const size_t s = (p - 1) % 8 + 1;
      const bool right = ((p - 1) / 8) % 2 == 0;
      const uint8_t want = static_cast<uint8_t>((right ? key >> s : key << s) & 0xFF);
      ASSERT_EQ(static_cast<uint8_t>(masks[p - 1]), want) << "length " << n << " position " << p;
    }
  }
}

TEST(Scramble, PositionsSixteenApartFromSixteenAreNeverChanged) {
  std::mt19937 rng(11);
  const std::string text = RandomBytes(rng, 255);
  for (uint32_t key : kKeys) {
    const std::string out = Scramble(text, key);
    // The mask there is key << 8, whose low byte is 0 for any key, so these characters stay
    // readable in the scrambled text.
    for (std::size_t p = 16; p <= 255; p += 16) EXPECT_EQ(out[p - 1], text[p - 1]) << p;
  }
}

TEST(Scramble, KeyZeroIsIdentityAndEmptyStaysEmpty) {
  // The explicit length keeps the part after the embedded zero byte, which the plain constructor
  // would cut off.
  const std::string text("any\0text \xFF", 10);
  EXPECT_EQ(Scramble(text, 0), text);
  EXPECT_EQ(Scramble("", 0xFFFFFFFFu), "");
}

TEST(Scramble, LayerOrderDoesNotMatter) {
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    const std::string text = RandomBytes(rng, rng() % 61);
    const uint32_t a = rng(), b = rng();
    EXPECT_EQ(Scramble(Scramble(text, a), b), Scramble(Scramble(text, b), a));
  }
}

TEST(Scramble, ProducesZeroBytesAndKeepsThem) {
  // A character equal to its mask scrambles to 0; the result must still have full length.
  const uint32_t key = 0x00000200u;  // key >> 1 = 0x100, low byte 0; key >> 2 = 0x80
  const std::string text("\x00\x80", 2);
  const std::string out = Scramble(text, key);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out, std::string("\x00\x00", 2));
}

TEST(KeyDerivation, AddsConstantsModulo32Bits) {
  EXPECT_NE(kKeyConstant1, kKeyConstant2);
  EXPECT_NE(kKeyConstant1, kKeyConstant3);
  EXPECT_NE(kKeyConstant2, kKeyConstant3);
  ScrambleKeys k = DeriveScrambleKeys(0xFFFFFFF0u);
  EXPECT_EQ(k.key1, 0xFFFFFFF0u + kKeyConstant1);  // wraps through the top
  EXPECT_EQ(k.key1, static_cast<uint32_t>(kKeyConstant1) - 0x10u);
  k = DeriveScrambleKeys(0x0001FFFFu);
  EXPECT_EQ(k.key2, 0x0001FFFFu + kKeyConstant2);  // carry into the high half
  EXPECT_EQ(k.key3, 0x0001FFFFu + kKeyConstant3);
}

TEST(KeyDerivation, KnownAnswersPinTheConstantsAndTheAlgorithm) {
  // Everything ever stored depends on these bytes; a change here makes old files unreadable.
  auto hex = [](const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
    return h;
  };
  const ScrambleKeys k = DeriveScrambleKeys(123456);
  const std::string text = "Secret answer 42!";
  EXPECT_EQ(hex(Scramble(text, k.key1)), "e53ecea40e41ba2cb4c71fb5d260b43297");
  EXPECT_EQ(hex(Scramble(text, k.key2)), "3850f9bf8307197dc02fcf1592e0b4324a");
  EXPECT_EQ(hex(Scramble(text, k.key3)), "436d67f024d470c92cf77f755260b43231");
}

}  // namespace
}  // namespace tres::security
