// Decoder edges: the paste limit counts the blank that stands for each line break, and ESC
// before a Ctrl letter is the Alt letter all the way to Ctrl-Z.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keys.h"

namespace tres::platform {
namespace {

// A paste of many short lines: each line break becomes one blank between the lines' texts,
// and the blanks count towards the limit like the characters.
TEST(KeyDecoderLimits, BlanksForLineBreaksCountTowardsThePasteLimit) {
  for (const char* lineBreak : {"\n", "\r\n", "\t"}) {
    SCOPED_TRACE(static_cast<int>(lineBreak[0]));
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string("ab") + lineBreak;
    KeyDecoder d;
    const std::vector<KeyEvent> events = d.DecodeAll("\x1b[200~" + text + "\x1b[201~");
    size_t chars = 0, blanks = 0, beeps = 0;
    for (const KeyEvent& e : events) {
      if (e.unmappable) ++beeps;
      else if (e.key == CharKey(' ')) ++blanks;
      else ++chars;
    }
    EXPECT_GE(chars + blanks, KeyDecoder::kMaxPasteChars - 1);
    EXPECT_LE(chars + blanks, KeyDecoder::kMaxPasteChars);
    EXPECT_GT(blanks, 0u);
    EXPECT_EQ(beeps, 1u);
  }
}

TEST(KeyDecoderLimits, EscBeforeEveryCtrlLetterIsTheAltLetter) {
  // Ctrl-H, Ctrl-I, Ctrl-J, Ctrl-M are Backspace, Tab, Ctrl-Enter and Enter: ESC gives their
  // Alt forms instead.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'H' || letter == 'I' || letter == 'J' || letter == 'M') continue;
    SCOPED_TRACE(letter);
    KeyDecoder d;
    const std::string bytes = {'\x1b', static_cast<char>(letter - 'A' + 1)};
    const std::vector<KeyEvent> events = d.DecodeAll(bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, AltKey(letter));
  }
}

}  // namespace
}  // namespace tres::platform
