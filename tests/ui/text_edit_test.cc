/*
 * Feeds commands and typed characters to TextEdit, which holds a text, a cursor, a maximum length
 * and an insert mode, and compares the result with a table. Commands go through Apply(), which
 * also tells whether the text changed, and characters go through Put(), which tells whether the
 * character went in. The rule behind many cases is that the cursor may stand just after the text
 * while there is room, but on the last character once the text is full.
 */
#include "ui/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/commands.h"

namespace tres::ui {
namespace {

// One step: a command, or with command 0 the character ch typed.
struct Step {
  // Zero marks a typed character, so a step cannot send a command whose code is 0.
  int command = 0;
  char ch = 0;
};
Step Cmd(int c) {
  return {c, 0};
}
Step Put(char c) {
  return {0, c};
}

struct Case {
  const char* what;
  std::string text;
  // pos counts from 0. When the text has maxLen characters, the highest position is maxLen - 1.
  int pos, maxLen;
  bool insert;
  std::vector<Step> steps;
  std::string wantText;
  int wantPos;
  bool wantChanged;  // of the last command step
};

TEST(TextEdit, CommandsAndTypingMoveTheCursorAndChangeTheText) {
  using namespace cmd;
  // In "ab  cd", word left from 6 goes to 4, the start of cd, and then over both blanks to 0. In
  // the full "ab cd", word right from 3 would pass the text at 5, so it stops at 4. Typing d after
  // "abc" with room for 4 fills the text, and the cursor stays at 3.
  const Case cases[] = {
      {"left stops at 0", "ab", 0, 8, true, {Cmd(kLeft)}, "ab", 0, false},
      {"right stops after the text", "ab", 1, 8, true, {Cmd(kRight), Cmd(kRight)}, "ab", 2, false},
      {"right stops on the last place of a full text",
       "abcd",
       2,
       4,
       true,
       {Cmd(kRight), Cmd(kRight)},
       "abcd",
       3,
       false},
      {"home and end", "abc", 1, 8, true, {Cmd(kEnd)}, "abc", 3, false},
      {"end of a full text is its last character",
       "abcd",
       0,
       4,
       true,
       {Cmd(kEnd)},
       "abcd",
       3,
       false},
      {"home", "abc", 2, 8, true, {Cmd(kHome)}, "abc", 0, false},
      {"word left skips blanks then the word",
       "ab  cd",
       6,
       8,
       true,
       {Cmd(kWordLeft)},
       "ab  cd",
       4,
       false},
      {"word left twice",
       "ab  cd",
       6,
       8,
       true,
       {Cmd(kWordLeft), Cmd(kWordLeft)},
       "ab  cd",
       0,
       false},
      {"word right lands on the next word",
       "ab  cd",
       0,
       8,
       true,
       {Cmd(kWordRight)},
       "ab  cd",
       4,
       false},
      {"word right at the end of a full text",
       "ab cd",
       3,
       5,
       true,
       {Cmd(kWordRight)},
       "ab cd",
       4,
       false},
      {"backspace", "abc", 2, 8, true, {Cmd(kBackspace)}, "ac", 1, true},
      {"backspace at the start", "abc", 0, 8, true, {Cmd(kBackspace)}, "abc", 0, false},
      {"delete", "abc", 1, 8, true, {Cmd(kDelete)}, "ac", 1, true},
      {"delete after the text", "abc", 3, 8, true, {Cmd(kDelete)}, "abc", 3, false},
      {"delete to the end of line", "abcdef", 2, 8, true, {Cmd(kDeleteEol)}, "ab", 2, true},
      {"delete line", "abc", 2, 8, true, {Cmd(kDeleteLine)}, "", 0, true},
      {"delete an empty line changes nothing", "", 0, 8, true, {Cmd(kDeleteLine)}, "", 0, false},
      {"insert", "ac", 1, 8, true, {Put('b')}, "abc", 2, false},
      {"overwrite", "axc", 1, 8, false, {Put('b')}, "abc", 2, false},
      {"overwrite after the text appends", "ab", 2, 8, false, {Put('c')}, "abc", 3, false},
      {"insert into a full text is refused", "abcd", 1, 4, true, {Put('x')}, "abcd", 1, false},
      {"overwrite in a full text is allowed", "abcd", 3, 4, false, {Put('x')}, "abcx", 3, false},
      {"the last place keeps the cursor", "abc", 3, 4, true, {Put('d')}, "abcd", 3, false},
      {"ins switches to overwrite", "axc", 1, 8, true, {Cmd(kInsert), Put('b')}, "abc", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Initialised by position: text, cursor, maximum length, insert mode.
    TextEdit e{c.text, c.pos, c.maxLen, c.insert};
    // Only Apply() sets this. Cases that only type therefore expect false even though their text
    // differs, and switching the insert mode does not count as a change.
    bool changed = false;
    for (const Step& s : c.steps) {
      if (s.command == 0) {
        // Converted through uint8_t so that a char above 127 would not arrive as a negative
        // number.
        e.Put(static_cast<uint8_t>(s.ch));
      } else {
        EXPECT_TRUE(e.Apply(s.command, &changed));
      }
    }
    EXPECT_EQ(e.text, c.wantText);
    EXPECT_EQ(e.pos, c.wantPos);
    EXPECT_EQ(changed, c.wantChanged);
  }
}

TEST(TextEdit, PutAnswersWhetherTheCharacterWentIn) {
  // In insert mode a full text refuses a character at any position, here at the very start.
  TextEdit full{"abcd", 0, 4, true};
  EXPECT_FALSE(full.Put('x'));
  TextEdit room{"abc", 3, 4, true};
  EXPECT_TRUE(room.Put('d'));
}

TEST(TextEdit, OtherCommandsAreNotTheEditorsOwn) {
  TextEdit e{"abc", 1, 8, true};
  // Starts as true to show that Apply() sets it to false even for a command it does not handle.
  bool changed = true;
  for (int c : {cmd::kUp, cmd::kDown, cmd::kNextField, cmd::kHelp, cmd::kChar}) {
    EXPECT_FALSE(e.Apply(c, &changed)) << c;
    EXPECT_FALSE(changed);
  }
  EXPECT_EQ(e.text, "abc");
  EXPECT_EQ(e.pos, 1);
}

TEST(TextEdit, ScrollKeepsTheCursorInsideTheField) {
  struct Case {
    int pos, scroll, width, want;
  };
  // The result is the first column shown, moved no further than needed. With width 5 and scroll 0,
  // columns 0 to 4 are visible, so position 5 needs scroll 1 and position 9 needs 5. Position 3
  // left of scroll 4 gives 3, while position 6 is visible already and keeps 4.
  const Case cases[] = {
      {0, 0, 5, 0}, {4, 0, 5, 0}, {5, 0, 5, 1}, {9, 0, 5, 5},
      {3, 4, 5, 3}, {6, 4, 5, 4}, {0, 7, 5, 0},
  };
  for (const Case& c : cases) {
    TextEdit e{std::string(10, 'a'), c.pos, 12, true};
    EXPECT_EQ(e.Scroll(c.scroll, c.width), c.want) << "pos " << c.pos << " scroll " << c.scroll;
  }
}

}  // namespace
}  // namespace tres::ui
