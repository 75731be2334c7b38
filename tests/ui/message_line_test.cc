#include "ui/message_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ui_fixture.h"
#include "ui/entry_screen.h"

namespace tres::ui {
namespace {

namespace key = platform::key;
using platform::VirtualConsole;

class MessageLineTest : public testing::UiTest {};

TEST(PadTest, PadsAndCuts) {
  EXPECT_EQ(PadToWidth("abc", 5), "abc  ");
  EXPECT_EQ(PadToWidth("abcdef", 4), "abcd");
  EXPECT_EQ(PadToWidth("", 2), "  ");
  EXPECT_EQ(PadUpper("abc", 8), "ABC     ");
  // Each byte maps to one byte, so upper-casing does not alter the width, and the result is cut at
  // 8. The blank after \x82 also ends the hex escape.
  EXPECT_EQ(PadUpper("caf\x82 longer", 8), "CAFE LON");
  EXPECT_EQ(PadUpper("\x84\x94\x81", 3), "\x8E\x99\x9A");
}

TEST_F(MessageLineTest, ShowMessageFillsTheLastRowAndPlacesTheCursor) {
  Pattern();
  ShowMessage(ctx, "Hello");
  EXPECT_EQ(vc.RowText(25), PadToWidth("Hello", 80));
  EXPECT_TRUE(AllAttr(25, 1, 80, 0x1E));
  EXPECT_EQ(vc.Screen().CursorRow(), 25);
  EXPECT_EQ(vc.Screen().CursorCol(), 7);
  ShowMessage(ctx, std::string(90, 'x'));  // cut at the right edge
  EXPECT_EQ(vc.RowText(25), std::string(80, 'x'));
  ShowMessage(ctx, " ");
  EXPECT_EQ(vc.RowText(25), std::string(80, ' '));
  EXPECT_EQ(vc.Text(24, 1, 1), std::string(1, 'a' + (24 + 1) % 26));
}

TEST_F(MessageLineTest, MessageLineIsTheLastRowOfA50LineScreen) {
  VirtualConsole tall(50);
  const Context tallCtx(tall.platform());
  ShowMessage(tallCtx, "x");
  EXPECT_EQ(MessageRow(tallCtx), 50);
  EXPECT_EQ(tall.Text(50, 1, 2), "x ");
  EXPECT_EQ(tall.Attr(50, 80), 0x1E);
}

TEST_F(MessageLineTest, ShowMessageWaitAddsTheFullStopBeepsAndWaits) {
  struct Case {
    const char* text;
    const char* shown;
  };
  for (const Case& c : {Case{"Nothing Found", " Nothing Found. Press any key..."},
                        Case{"Done.", " Done. Press any key..."}, Case{"", " . Press any key..."},
                        Case{"No Help Available for Topic Number 850 ",
                             " No Help Available for Topic Number 850 . Press any key..."}}) {
    vc.ClearSound();
    vc.OnWait([&] {
      EXPECT_EQ(vc.RowText(25), PadToWidth(c.shown, 80));
      EXPECT_TRUE(AllAttr(25, 1, 80, 0x1E));
      EXPECT_EQ(vc.Beeps(), (std::vector<VirtualConsole::BeepRecord>{{700, 100}}));
      vc.Keys("F3 Esc");
    });
    ShowMessageWait(ctx, c.text, true, true);
    EXPECT_EQ(vc.RowText(25), std::string(80, ' '));
    // Exactly one key was consumed.
    EXPECT_EQ(vc.platform().keyboard->ReadKey(), key::kEsc);
  }
}

TEST_F(MessageLineTest, ShowMessageWithoutWaiting) {
  ShowMessageWait(ctx, "Working", false, false);
  EXPECT_EQ(vc.RowText(25), PadToWidth(" Working", 80));
  EXPECT_TRUE(vc.Beeps().empty());
  EXPECT_EQ(vc.KeyWaits(), 0);
}

TEST_F(MessageLineTest, AskYesNoDefaultsCaseAndWaitingKeys) {
  struct Case {
    bool def;
    const char* keys;
    bool answer;
  };
  const Case cases[] = {
      {false, "Enter", false},    {true, "Enter", true}, {false, "y", true},
      {true, "n", false},         {false, "Y", true},    {true, "x F3 N", false},
      {false, "Space q y", true},
  };
  for (const Case& c : cases) {
    Pattern();
    const std::string lastRow = vc.RowText(25);
    vc.Keys("y");  // typed ahead: discarded, never an answer
    const int bells = vc.Bells();
    vc.OnWait([&] {
      EXPECT_EQ(vc.RowText(25),
                PadToWidth(std::string("Delete this record? [") + (c.def ? "Y" : "N") + "]", 80));
      EXPECT_EQ(vc.Bells(), bells + 1);
      vc.Keys(c.keys);
    });
    EXPECT_EQ(AskYesNo(ctx, "Delete this record?", c.def), c.answer) << c.keys;
    EXPECT_EQ(vc.RowText(25), lastRow) << "the last row is restored";
  }
}

TEST_F(MessageLineTest, AskKeyTakesOnlyAllowedKeys) {
  vc.Screen().SetCursorShape(platform::CursorShape::kHidden);
  vc.Screen().SetCursor(5, 9);
  vc.Type("p");  // waiting: discarded
  vc.OnWait([&] {
    EXPECT_EQ(vc.RowText(25), PadToWidth("Write to Screen or Printer [S]", 80));
    EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kNormal);
    vc.Keys("x F1");
    vc.Type("p");
  });
  EXPECT_EQ(AskKey(ctx, "Write to Screen or Printer [S]", "SP\r"), 'P');
  EXPECT_EQ(vc.RowText(25), std::string(80, ' '));
  EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kHidden);
  vc.OnWait([&] { vc.Keys("Enter"); });
  EXPECT_EQ(AskKey(ctx, "Write to Screen or Printer [S]", "SP\r"), '\r');
}

// F1 at a question shows its help topic (the routine installed for prompts) and the question
// waits on with the message line as it was.
TEST_F(MessageLineTest, F1AtAQuestionShowsItsHelpAndTheQuestionWaitsOn) {
  std::vector<uint16_t> shown;
  std::string rowDuringHelp;
  SetPromptHelp([&](const Context&, uint16_t topic) {
    shown.push_back(topic);
    rowDuringHelp = vc.RowText(25);
  });
  vc.OnWait([&] { vc.Keys("F1 n"); });
  EXPECT_FALSE(AskYesNo(ctx, "Delete this record?", true));
  vc.OnWait([&] { vc.Keys("F1 s"); });
  EXPECT_EQ(AskKey(ctx, "Write to Screen or Printer [S]", "SP\r", 1031), 'S');
  SetPromptHelp(nullptr);
  EXPECT_EQ(shown, (std::vector<uint16_t>{kYesNoHelpTopic, 1031}));
  EXPECT_EQ(rowDuringHelp, PadToWidth("Write to Screen or Printer [S]", 80));
}

TEST_F(MessageLineTest, EntryErrorHandlerTextsAndKeys) {
  struct Case {
    uint16_t code;
    const char* message;
    const char* shown;
    bool clears;
  };
  const Case cases[] = {
      {7001, "Field is required", " Field is required. Press any key...", false},
      {8221, "whatever", " No Help Available for Specified Topic. Press any key...", false},
      {18221, "", " No Help Available for Specified Topic. Press any key...", false},
      {1234, "", " 1234. Press any key...", false},
      {7004, "Invalid number", " Invalid number. Press any key...", true},
      {1, "x", " x. Press any key...", true},
      {10001, "", " 10001. Press any key...", true},
  };
  for (const Case& c : cases) {
    Pattern();
    const std::string lastRow = vc.RowText(25);
    vc.ClearSound();
    vc.OnWait([&] {
      EXPECT_EQ(vc.RowText(25), PadToWidth(c.shown, 80)) << c.code;
      EXPECT_EQ(vc.Beeps().size(), 1u);
      vc.Type("a");
    });
    EntryErrorHandler(ctx, c.code, c.message);
    EXPECT_EQ(vc.RowText(25), lastRow) << c.code;
    platform::KeyBuffer& buf = vc.platform().keyboard->Buffer();
    if (c.clears) {
      ASSERT_EQ(buf.Count(), 2) << c.code;
      EXPECT_EQ(*buf.Pop(), key::kHome);
      EXPECT_EQ(*buf.Pop(), key::kCtrlEnd);
    } else {
      EXPECT_TRUE(buf.Empty()) << c.code;
    }
  }
}

TEST_F(MessageLineTest, EntryErrorHandlerEmptiesAnInvalidNumberField) {
  long n = 12;
  ui::EntryScreen screen(ctx, 11, 13, 69, 21, ui::EntryColours());
  screen.AddIntegerField("N", 1, 1, 1, 10, "999", 0, 0, 999, ui::IntRef::Of(&n));
  screen.SetErrorProc(
      [this](uint16_t code, std::string_view message) { EntryErrorHandler(ctx, code, message); });
  vc.Keys("Ctrl-Y");
  vc.Type("-");  // a sign alone is not a number
  vc.Keys("Tab");
  vc.OnWait([&] {
    EXPECT_EQ(vc.RowText(25), PadToWidth(" Invalid number. Press any key...", 80));
    vc.Keys("Esc");  // acknowledges the message; Home and Ctrl-End follow
  });
  vc.OnWait([&] {
    EXPECT_EQ(screen.FieldText(0), "");
    vc.Type("7");
    vc.Keys("F5");
  });
  EXPECT_EQ(screen.Process(), ui::cmd::kDone);
  EXPECT_EQ(n, 7);
}

}  // namespace
}  // namespace tres::ui
