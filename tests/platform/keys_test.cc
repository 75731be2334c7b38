/*
 * Checks the translation between key names and key words in both directions. The table holds names
 * that survive the round trip; the checks after it cover spellings that KeyFromName accepts but
 * KeyName does not give back, and input that has no key.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

namespace tres::platform {
namespace {

TEST(KeyNames, NamesAndWordsMatchTheKeyTable) {
  struct Case {
    const char* name;
    KeyWord word;
  };
  const Case cases[] = {
      {"Esc", key::kEsc},
      {"Enter", key::kEnter},
      {"Ctrl-Enter", 0x1C0A},
      {"Backspace", 0x0E08},
      {"Ctrl-Backspace", 0x0E7F},
      {"Tab", 0x0F09},
      {"Shift-Tab", 0x0F00},
      {"F1", 0x3B00},
      {"F10", 0x4400},
      {"F11", 0x8500},
      {"F12", 0x8600},
      {"Alt-F1", 0x6800},
      {"Shift-F12", 0x8800},
      {"Ctrl-F11", 0x8900},
      {"Alt-F10", 0x7100},
      {"Up", 0x4800},
      {"PgDn", 0x5100},
      {"Ctrl-Left", 0x7300},
      {"Ctrl-Right", 0x7400},
      {"Ctrl-End", 0x7500},
      {"Ctrl-PgDn", 0x7600},
      {"Ctrl-PgUp", 0x8400},
      {"Ctrl-Home", 0x7700},
      {"Alt-P", 0x1900},
      {"Alt-X", 0x2D00},
      {"Alt-H", 0x2300},
      {"Ctrl-C", 0x2E03},
      {"Ctrl-Q", 0x1011},
      {"Ctrl-A", 0x1E01},
      {"Alt-1", 0x7800},
      {"Alt-0", 0x8100},
      {"Break", 0x0000},
      {"Space", 0x3920},
      {"Alt-Esc", 0x0100},
      {"Ctrl-Tab", 0x9400},
      {"Alt-Del", 0xA300},
  };
  for (const Case& c : cases) {
    // The optional keeps Break apart from a failure: its word is 0x0000, a real result, while an
    // unknown name gives nullopt.
    EXPECT_EQ(KeyFromName(c.name), std::optional<KeyWord>(c.word)) << c.name;
    EXPECT_EQ(KeyName(c.word), c.name);
  }
  // These work one way only: case does not matter, Ctrl-Break is another name for Break, and a
  // word may be written in hex.
  EXPECT_EQ(KeyFromName("ctrl-q"), CtrlKey('Q'));
  EXPECT_EQ(KeyFromName("Ctrl-Break"), KeyWord{0});
  EXPECT_EQ(KeyFromName("0x1c0d"), key::kEnter);
}

TEST(KeyNames, CharactersAndUnknowns) {
  EXPECT_EQ(KeyFromName("a"), CharKey('a'));
  EXPECT_EQ(KeyFromName("+"), KeyWord{0x0D2B});
  EXPECT_EQ(KeyFromName("\xc3\xbc"), KeyWord{0x0081});  // u-umlaut, one UTF-8 character
  EXPECT_EQ(KeyFromName("Hyper-Q"), std::nullopt);
  EXPECT_EQ(KeyFromName("0x12"), std::nullopt);
  EXPECT_EQ(KeyName(CharKey('q')), "q");
  // Names are read as UTF-8 but written as the single CP437 byte, so u-umlaut does not come back
  // in the form it was given.
  EXPECT_EQ(KeyName(0x0081), "\x81");
  EXPECT_EQ(KeyName(0x1234), "0x1234");
}

}  // namespace
}  // namespace tres::platform
