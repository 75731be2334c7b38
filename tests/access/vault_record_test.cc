#include "access/vault_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/virtual_console.h"

namespace tres::access {
namespace {

struct KeyCase {
  std::string code;
  int32_t seqNo;
  std::string key;
};

TEST(CodeKeyTest, CodeUpperCasedPaddedToEightThenFiveDigitSeqNo) {
  const KeyCase cases[] = {
      {"ab", 0, "AB      00000"},
      {"", 0, "        00000"},
      {"abcdefgh", 12, "ABCDEFGH00012"},
      {"Abc", 1, "ABC     00001"},
      {"x-1 y", 99999, "X-1 Y   99999"},
      // A negative SeqNo (only a foreign or damaged record has one) is its decimal form
      // padded on the left with "0".
      {"neg", -1, "NEG     000-1"},
      {"neg", -1234, "NEG     -1234"},
      // Accented letters through the country table: 0x82 e-acute -> E, 0x84 a-umlaut -> 0x8E,
      // 0x87 c-cedilla -> 0x80, 0xA4 n-tilde -> 0xA5; 0x9B and 0xE1 stay as they are.
      {"\x82t\x84", 0, "ET\x8E     00000"},
      {"\x87\xA4\x9B\xE1", 7, "\x80\xA5\x9B\xE1    00007"},
  };
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  for (const auto& c : cases) {
    EXPECT_EQ(CodeKey(c.code, c.seqNo), c.key) << c.code;
    EXPECT_EQ(CodeKey(c.code, c.seqNo).size(), 13u);
  }
  // A SeqNo above 99999 no longer fits the 13-character key; the add refuses it.
  EXPECT_EQ(CodeKey("ab", 100000).size(), 14u);
}

TEST(VaultRecordTest, FieldsSitAtTheirOffsetsLittleEndian) {
  VaultRecord r;
  r.SetCode("abc");
  r.SetData(std::string("\x00\xFF\r\n", 4));
  r.SetDescription("desc");
  r.SetSeqNo(0x01020304);
  const uint8_t* b = r.Bytes();
  EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);  // FreeLink
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 5), 3), "abc");
  EXPECT_EQ(b[13], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 14), 4), std::string("\x00\xFF\r\n", 4));
  EXPECT_EQ(b[74], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 75), 4), "desc");
  EXPECT_EQ(b[135], 0x04);
  EXPECT_EQ(b[136], 0x03);
  EXPECT_EQ(b[137], 0x02);
  EXPECT_EQ(b[138], 0x01);
  for (int i = 139; i < kVaultRecLen; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(r.Data(), std::string("\x00\xFF\r\n", 4));
  EXPECT_EQ(r.SeqNo(), 0x01020304);

  r.SetSeqNo(-2);
  EXPECT_EQ(b[135], 0xFE);
  EXPECT_EQ(b[136] & b[137] & b[138], 0xFF);
  EXPECT_EQ(r.SeqNo(), -2);
}

TEST(VaultRecordTest, ShorterValueKeepsTheOldBytesBehindItAndLongOnesAreCut) {
  VaultRecord r;
  r.SetDescription("a long description");
  r.SetDescription("short");
  EXPECT_EQ(r.Description(), "short");
  // The slot beyond the new length keeps what the longer value left, as on disk.
  EXPECT_EQ(r.Bytes()[74 + 1 + 5], static_cast<uint8_t>('g'));  // "a long"[5]

  r.SetCode("abcdefghij");
  EXPECT_EQ(r.Code(), "abcdefgh");
  r.SetData(std::string(70, 'x'));
  EXPECT_EQ(r.Data().size(), 60u);
  EXPECT_EQ(r.Bytes()[vault_offset::kDescription], 5);  // Data never spills into Description
}

}  // namespace
}  // namespace tres::access
