/*
 * Checks that the keyboard ring keeps keys in order, refuses one more when full and gives nothing
 * when empty.
 */
#include "platform/key_buffer.h"

#include <gtest/gtest.h>

namespace tres::platform {
namespace {

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndWraps) {
  KeyBuffer b;
  for (int round = 0; round < 3; ++round) {  // the ring wraps around its 16 slots
    for (int i = 0; i < KeyBuffer::kCapacity; ++i) {
      EXPECT_TRUE(b.Stuff(static_cast<KeyWord>(round * 100 + i)));
    }
    EXPECT_FALSE(b.Stuff(0xFFFF)) << "a sixteenth key is dropped";
    EXPECT_EQ(b.Count(), 15);
    EXPECT_EQ(b.Peek(), KeyWord(round * 100));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b.Pop(), KeyWord(round * 100 + i));
    // Seven keys taken from fifteen leave eight, and the new one makes nine.
    EXPECT_TRUE(b.Stuff(0x1234));
    EXPECT_EQ(b.Count(), 9);
    b.Discard();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Pop(), std::nullopt);
  }
}

}  // namespace
}  // namespace tres::platform
