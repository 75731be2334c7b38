/*
 * Runs an entry screen on a virtual console with scripted keys and checks the bound variables, the
 * errors reported, the cells drawn and the command that ends the pass. Keys queued beforehand are
 * consumed once Process runs; when they run out, the next OnWait callback looks at the screen in
 * mid-pass and queues more, so callbacks must be set up before Process and in the order they are
 * to run. Fields are bound by reference to the test's own variables, which Process reads and
 * writes directly.
 */
#include "ui/entry_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ui_fixture.h"

namespace tres::ui {
namespace {

namespace key = platform::key;
using platform::VirtualConsole;

// The record entry screen's window: interior columns 11..69, rows 13..21.
class EntryTest : public testing::UiTest {
 protected:
  // Fields are placed relative to the interior: window row r is screen row 12 + r and window
  // column c is screen column 10 + c, so row 4, column 17 is screen row 16, column 27.
  EntryTest() : screen(ctx, 11, 13, 69, 21, EntryColours()) {
    screen.SetDelimiters('[', ']');
    // Errors that reach this procedure make no beep, which the integer test relies on when it
    // counts one beep beside three reported errors.
    screen.SetErrorProc([this](uint16_t code, std::string_view msg) {
      errors.push_back(code);
      messages.emplace_back(msg);
    });
  }
  // The label starts at window column 3 and the text at column 23; len is how much the field can
  // hold, width how much of it shows. The help number is 500 + row, and the result is the field's
  // index, counted from 0.
  int AddText(std::string* s, int row, int width = 54, char pic = 'x', int len = 54) {
    return screen.AddStringField("Text", row, 3, row, 23, std::string(len, pic), width,
                                 static_cast<uint16_t>(500 + row), StringRef::Of(s));
  }

  EntryScreen screen;
  std::vector<uint16_t> errors;
  std::vector<std::string> messages;
};

// Lower-case x in the picture raises the letter after a blank or hyphen. The m has nothing before
// it and is raised because typing it replaced the old content.
TEST_F(EntryTest, PictureXCapitalisesAfterBlankOrHyphenAndOnReplacement) {
  std::string s = "old content";
  const int f = AddText(&s, 2);
  screen.SetFieldOptions(f, field::kReplaceFirst, true);
  vc.Type("my bank-card x--y");
  vc.Keys("Home");
  vc.Type("a");
  vc.Keys("F5");
  EXPECT_EQ(screen.Process(), cmd::kDone);
  // The replaced first letter is a capital; a letter typed later at the start stays small.
  EXPECT_EQ(s, "aMy Bank-Card X--Y");
}

// Picture x raises only the b after the blank, while picture X keeps the text just as typed. The
// tab inside the typed string moves to the second field.
TEST_F(EntryTest, WithoutReplacementTheFirstLetterStaysAsTyped) {
  std::string x = "", big = "";
  AddText(&x, 2);
  AddText(&big, 3, 54, 'X');
  vc.Type("my bank\tmy bank-x");
  vc.Keys("F5");
  screen.Process();
  EXPECT_EQ(x, "my Bank");
  EXPECT_EQ(big, "my bank-x");
}

// End as the first key gives up the replacement, so the d is added to abc instead of wiping it.
TEST_F(EntryTest, ReplaceFirstOnlyWhenTheFirstKeyIsACharacter) {
  std::string s = "abc";
  const int f = AddText(&s, 2);
  screen.SetFieldOptions(f, field::kReplaceFirst, true);
  vc.Keys("End");
  vc.Type("d");
  vc.Keys("F5");
  screen.Process();
  EXPECT_EQ(s, "abcd");
}

TEST_F(EntryTest, RequiredFieldIsRefusedAtTheEndAndBecomesCurrent) {
  std::string code, desc;
  const int f0 = AddText(&code, 2, 8, 'x', 8);
  AddText(&desc, 5);
  screen.SetFieldOptions(f0, field::kRequired, true);
  // F5 now returns 205 instead of cmd::kDone, and the required check must still hold it back.
  screen.Commands().AddCommand(205, key::kF5);
  vc.Keys("Tab");
  vc.Type("text");
  vc.Keys("F5");  // code is empty: refused, back to field 0
  vc.OnWait([&] {
    EXPECT_EQ(errors, std::vector<uint16_t>{7001});
    EXPECT_EQ(messages.at(0), "Field is required");
    EXPECT_EQ(screen.CurrentField(), 0);
    vc.Type("abc");
    vc.Keys("F5");
  });
  EXPECT_EQ(screen.Process(), 205);
  EXPECT_EQ(code, "abc");
  EXPECT_EQ(desc, "text");
  // Esc ends without checking.
  code.clear();
  vc.Keys("Esc");
  EXPECT_EQ(screen.Process(), cmd::kQuit);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(EntryTest, IntegerFieldHasRoomForItsDigitsAndChecksTheRange) {
  uint8_t timeout = 5;
  int retries = 3;
  screen.AddIntegerField("Timeout", 5, 4, 5, 19, "99", 820, 0, 99, IntRef::Of(&timeout));
  screen.AddIntegerField("Retries", 5, 26, 5, 35, "9", 830, 0, 5, IntRef::Of(&retries));
  // Ctrl-Y empties the field first. The picture 99 then takes 1 and 0 and refuses the last 0 with
  // a beep, which leaves 10.
  vc.Keys("Ctrl-Y");
  vc.Type("100");  // the third digit does not fit
  vc.Keys("Tab Ctrl-Y");
  vc.Type("7");  // out of range 0..5
  vc.Keys("Tab");
  vc.OnWait([&] {
    EXPECT_EQ(errors, std::vector<uint16_t>{7002});
    EXPECT_EQ(screen.CurrentField(), 1);
    // The refused Tab keeps the field current, so these keys act on the same field and the emptied
    // number is refused in turn.
    vc.Keys("Ctrl-Y Tab");  // empty: not a number
  });
  vc.OnWait([&] {
    EXPECT_EQ(errors, (std::vector<uint16_t>{7002, 7004}));
    EXPECT_EQ(messages.back(), "Invalid number");
    vc.Type("x");  // not a digit
  });
  vc.OnWait([&] {
    EXPECT_EQ(errors.back(), 7003);
    vc.Type("4");
    vc.Keys("F5");
  });
  // Clears earlier sounds so that the count below covers this pass alone.
  vc.ClearSound();
  EXPECT_EQ(screen.Process(), cmd::kDone);
  EXPECT_EQ(timeout, 10);
  EXPECT_EQ(retries, 4);
  EXPECT_EQ(vc.Beeps().size(), 1u);  // the refused third digit
}

TEST_F(EntryTest, IntegerFieldIsTypedAfresh) {
  long v = 15;
  screen.AddIntegerField("N", 1, 1, 1, 10, "99", 0, 0, 99, IntRef::Of(&v));
  struct Case {
    const char* keys;  // after entering the full field
    const char* typed;
    long value;
    std::vector<uint16_t> errors = {};
  };
  // The cases share v, so each starts from the result before it. Del turns 99 into 9 and leaves
  // the cursor at the start, so the 4 goes in front and gives 49; without an editing key first, a
  // digit replaces the whole number.
  for (const Case& c : {Case{"", "7", 7}, Case{"", "0", 0}, Case{"", "99", 99},
                        Case{"Del", "4", 49}, Case{"Ctrl-Y", "42", 42},
                        // A refused first character leaves the number as it was.
                        Case{"", "x", 42, {7003}}, Case{"", "x5", 5, {7003}}}) {
    errors.clear();
    if (*c.keys != 0) vc.Keys(c.keys);
    vc.Type(c.typed);
    vc.Keys("F5");
    screen.Process();
    EXPECT_EQ(v, c.value) << c.keys << " " << c.typed;
    EXPECT_EQ(errors, c.errors) << c.keys << " " << c.typed;
  }
}

TEST_F(EntryTest, YesNoFieldTakesYAndNInAnyCase) {
  bool show = false;
  uint8_t noBoot = 1;
  screen.AddYesNoField("Show Pswd", 3, 4, 3, 19, 810, BoolRef::Of(&show));
  screen.AddYesNoField("No boot", 5, 40, 5, 50, 840, BoolRef::Of(&noBoot));
  screen.Draw();
  EXPECT_EQ(vc.Text(15, 28, 3), "[N]");
  EXPECT_EQ(vc.Text(17, 60, 1), "Y");
  // The y goes to the first field, the tab moves on, and q is refused in the second, which stays
  // current for the n.
  vc.Type("y\tq");
  vc.OnWait([&] {
    EXPECT_EQ(errors, std::vector<uint16_t>{7003});
    vc.Type("n");
    vc.Keys("F5");
  });
  screen.Process();
  EXPECT_TRUE(show);
  EXPECT_EQ(noBoot, 0);
}

TEST_F(EntryTest, EdgesWrapExitOrStop) {
  std::string a, b, c;
  AddText(&a, 1);
  AddText(&b, 2);
  AddText(&c, 3);
  std::vector<int> entered;
  screen.SetBeforeField([&](EntryScreen&, int f) { entered.push_back(f); });

  // Wrapping is the default: Up from field 0 goes to 2, Down returns to 0, Enter goes to 1 and
  // Shift-Tab back to 0.
  vc.Keys("Up Down Enter Shift-Tab Esc");
  screen.Process();
  EXPECT_EQ(entered, (std::vector<int>{0, 2, 0, 1, 0}));

  screen.SetEdgeMode(EdgeMode::kExit);
  vc.Keys("Up");
  EXPECT_EQ(screen.Process(), cmd::kPrevField);
  // PgDn goes to the last field, so the Tab after it passes the edge and ends the pass.
  vc.Keys("PgDn Tab");
  EXPECT_EQ(screen.Process(), cmd::kNextField);

  screen.SetEdgeMode(EdgeMode::kStop);
  entered.clear();
  // The new pass starts at field 0 again. Neither Up leaves it, so the hook runs just once.
  vc.Keys("Up Up Esc");
  screen.Process();
  EXPECT_EQ(entered, std::vector<int>{0});
}

TEST_F(EntryTest, OneEnterableFieldWithExitEndsOnEveryMove) {
  std::string question = "Q?", answer;
  const int q = AddText(&question, 3);
  AddText(&answer, 4);
  screen.SetFieldOptions(q, field::kProtected, true);
  screen.SetEdgeMode(EdgeMode::kExit);
  struct Case {
    const char* keys;
    int command;
  };
  // The protected question leaves one field to enter, so a move in either direction passes an
  // edge. Five passes add ab to the same answer, which makes ten characters.
  for (const Case& c :
       {Case{"Enter", cmd::kNextField}, Case{"Tab", cmd::kNextField}, Case{"Down", cmd::kNextField},
        Case{"Up", cmd::kPrevField}, Case{"Shift-Tab", cmd::kPrevField}}) {
    vc.Type("ab");
    vc.Keys(c.keys);
    EXPECT_EQ(screen.Process(), c.command) << c.keys;
    EXPECT_EQ(screen.CurrentField(), 1);
  }
  EXPECT_EQ(answer, "ababababab");
  EXPECT_EQ(question, "Q?");
}

TEST_F(EntryTest, HooksRunAroundEveryFieldAndCanChooseTheNext) {
  std::string a, b, c;
  AddText(&a, 1);
  AddText(&b, 2);
  AddText(&c, 3);
  std::vector<std::string> log;
  screen.SetBeforeField([&](EntryScreen&, int f) { log.push_back("before " + std::to_string(f)); });
  screen.SetAfterField([&](EntryScreen& s, int f) {
    log.push_back("after " + std::to_string(f));
    // The choice made here overrides the Tab's own target, field 1. After F5 it has no effect,
    // since the pass ends and no further before hook runs.
    if (f == 0) s.SetNextField(2);
  });
  screen.SetNextField(0);
  vc.Keys("Tab Tab F5");
  screen.Process();
  EXPECT_EQ(log, (std::vector<std::string>{"before 0", "after 0", "before 2", "after 2", "before 0",
                                           "after 0"}));
}

TEST_F(EntryTest, CommandsThatEndProcessing) {
  std::string a = "x";
  AddText(&a, 1);
  screen.Commands().AddCommand(205, key::kF5);
  screen.Commands().AddCommand(202, key::kF2);
  struct Case {
    const char* keys;
    int command;
  };
  // The second key of a Ctrl-K pair may be a control key or a plain letter. The added codes come
  // back unchanged from both Process and LastCommand.
  for (const Case& c : {Case{"Ctrl-Enter", cmd::kDone}, Case{"Ctrl-K Ctrl-D", cmd::kDone},
                        Case{"Ctrl-K q", cmd::kDone}, Case{"Esc", cmd::kQuit},
                        Case{"Ctrl-Break", cmd::kQuit}, Case{"F5", 205}, Case{"F2", 202}}) {
    vc.Keys(c.keys);
    EXPECT_EQ(screen.Process(), c.command) << c.keys;
    EXPECT_EQ(screen.LastCommand(), c.command) << c.keys;
  }
}

TEST_F(EntryTest, LongTextScrollsWithinTheField) {
  std::string s;
  // Field at window row 4, column 17: screen row 16, columns 27..31, delimiters at 26, 32.
  screen.AddStringField("", 4, 4, 4, 17, std::string(10, 'X'), 5, 0, StringRef::Of(&s));
  vc.Type("abcdefgh");
  // Eight characters in five columns: the text has moved by four, so the cursor behind the h is at
  // 27 + 8 - 4 = 31.
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(16, 26, 7), "[efgh ]");
    EXPECT_EQ(vc.Screen().CursorCol(), 31);
    vc.Keys("Home");
  });
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(16, 26, 7), "[abcde]");
    EXPECT_EQ(vc.Screen().CursorCol(), 27);
    vc.Keys("End");
    vc.Type("ijk");  // only two more fit
  });
  vc.OnWait([&] {
    // The bound string already holds the text while the field is still being edited.
    EXPECT_EQ(s, "abcdefghij");
    EXPECT_EQ(vc.Text(16, 27, 5), "fghij");
    vc.Keys("F5");
  });
  screen.Process();
  // Not current any more: shown from its start.
  EXPECT_EQ(vc.Text(16, 26, 7), "[abcde]");
}

TEST_F(EntryTest, DisplayWithoutEditingHiddenAndProtectedFields) {
  std::string question = "Your first pet?", answer = "Rex", data = "z";
  const int q = screen.AddStringField("", 3, 4, 3, 4, std::string(60, 'x'), 45, 200,
                                      StringRef::Of(&question));
  const int a = screen.AddStringField("-->", 4, 4, 4, 9, std::string(60, 'x'), 50, 200,
                                      StringRef::Of(&answer));
  screen.AddStringField("Data ", 7, 3, 8, 4, std::string(54, 'x'), 54, 530, StringRef::Of(&data));
  screen.SetFieldOptions(q, field::kProtected, true);
  screen.SetFieldOptions(a, field::kHidden, true);
  screen.Draw();
  EXPECT_EQ(vc.Text(15, 13, 16), "[Your first pet?");
  EXPECT_EQ(vc.Text(16, 14, 3), "-->");
  EXPECT_EQ(vc.Attr(16, 14), 0x1F);
  // The hidden text shows one star per character. Its 50 columns run from 19 to 68, which puts the
  // closing delimiter on the last interior column, 69.
  EXPECT_EQ(vc.Text(16, 18, 6), "[***  ");
  EXPECT_EQ(vc.Attr(16, 19), 0x1E);
  EXPECT_EQ(vc.Attr(16, 18), 0x1F);
  EXPECT_EQ(vc.Text(16, 69, 1), "]");
  EXPECT_EQ(vc.Text(19, 13, 5), "Data ");
  std::vector<int> entered;
  screen.SetBeforeField([&](EntryScreen&, int f) { entered.push_back(f); });
  vc.Keys("Tab Tab Esc");
  screen.Process();
  EXPECT_EQ(entered, (std::vector<int>{1, 2, 1}));  // the protected field is never entered
}

TEST_F(EntryTest, EscAbandonsThePassAndKeepsLongStoredTexts) {
  std::string desc(60, 'd'), answer;
  long n = 7;
  bool yes = true;
  AddText(&desc, 2);  // room for 54 of the 60 characters
  AddText(&answer, 3);
  screen.AddIntegerField("N", 4, 1, 4, 10, "99", 0, 0, 99, IntRef::Of(&n));
  screen.AddYesNoField("Y", 5, 1, 5, 10, 0, BoolRef::Of(&yes));
  vc.Keys("End");
  // The tabs carry the typing from the description to the answer and on to the number, which
  // Ctrl-Y then clears to make room for 42.
  vc.Type("x	secret	x");
  vc.Keys("Ctrl-Y");
  vc.Type("42	n");
  // Fields already left have been stored by now, so Esc has to put the old values back, not merely
  // skip a final save.
  vc.OnWait([&] {
    EXPECT_EQ(answer, "secret");
    EXPECT_FALSE(yes);
    vc.Keys("Esc");
  });
  EXPECT_EQ(screen.Process(), cmd::kQuit);
  EXPECT_EQ(desc, std::string(60, 'd'));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(yes);
  // A field that is only looked at keeps its whole text too.
  vc.Keys("Tab F5");
  // Writing the field back after a mere look would cut the 60 characters to 54.
  screen.Process();
  EXPECT_EQ(desc, std::string(60, 'd'));
}

TEST_F(EntryTest, HelpRoutineGetsTheFieldsHelpNumber) {
  std::string a, b;
  AddText(&a, 1);
  AddText(&b, 2);
  std::vector<uint16_t> topics;
  screen.Commands().SetHelpProc([&](uint16_t t) { topics.push_back(t); });
  vc.Keys("F1 Tab F1 Esc");
  screen.Process();
  EXPECT_EQ(topics, (std::vector<uint16_t>{501, 502}));
}

TEST_F(EntryTest, EditingKeys) {
  std::string s = "one two three";
  AddText(&s, 1);
  struct Case {
    const char* keys;
    const char* result;
  };
  // Ctrl-Right goes to the start of the next word and Ctrl-Left back, so the fourth case deletes
  // the t of two. Ins switches to overwriting: X takes the place of the n.
  const Case cases[] = {
      {"Del", "ne two three"},
      {"Ctrl-Right Ctrl-End", "one "},
      {"End Backspace", "one two thre"},
      {"Ctrl-Right Ctrl-Right Ctrl-Left Ctrl-G", "one wo three"},
      {"Ctrl-Y", ""},
      {"Right Ins X", "oXe two three"},
  };
  for (const Case& c : cases) {
    // The field is bound to s itself, so a new value set between passes is what the next Process
    // edits.
    s = "one two three";
    vc.Keys(c.keys);
    vc.Keys("F5");
    screen.Process();
    EXPECT_EQ(s, c.result) << c.keys;
  }
}

TEST_F(EntryTest, LengthPrefixedBinding) {
  // The first byte is the length and the other eight are the text, so the array needs one byte
  // more than the field holds.
  uint8_t rec[9] = {3, 'a', 'b', 'c', 0, 0, 0, 0, 0};
  screen.AddStringField("Code", 2, 3, 2, 23, "xxxxxxxx", 8, 510, StringRef::LengthPrefixed(rec, 8));
  screen.Draw();
  EXPECT_EQ(vc.Text(14, 32, 10), "[abc     ]");
  // Three characters are there already, so defgh fills the field and ijk finds no room.
  vc.Keys("End");
  vc.Type("defghijk");
  vc.Keys("F5");
  screen.Process();
  EXPECT_EQ(rec[0], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 1), 8), "abcdefgh");
}

}  // namespace
}  // namespace tres::ui
