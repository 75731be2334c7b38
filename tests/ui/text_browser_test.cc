#include "ui/text_browser.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace tres::ui {
namespace {

// The viewer's geometry on 25 rows: interior columns 2..79, rows 3..24.
class TextBrowserTest : public testing::UiTest {
 protected:
  TextBrowserTest() : b(ctx, 2, 3, 79, 24, EntryColours()) {
    b.SetErrorProc([this](uint16_t code, std::string_view) { errors.push_back(code); });
    b.SetPromptProc([this](std::string_view prompt, std::string& text, int, uint32_t) {
      prompts.emplace_back(prompt);
      if (answers.empty()) return false;
      text = answers.front();
      answers.pop_front();
      return true;
    });
  }
  // Lines "line 1" .. "line n", CR LF ended.
  static std::string Numbered(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }
  std::string Row(int interiorRow) const { return vc.Text(2 + interiorRow, 2, 78); }

  TextBrowser b;
  std::vector<uint16_t> errors;
  std::vector<std::string> prompts;
  std::deque<std::string> answers;
};

TEST_F(TextBrowserTest, LinesCtrlZAndScrolling) {
  // Ctrl-Z ends the text, so the rest adds no line. It is a separate literal because the 'a' that
  // follows would otherwise be read as part of the hex escape.
  b.OpenText(Numbered(100) + "\x1A" + "after the end\r\n");
  EXPECT_EQ(b.LineCount(), 100);
  struct Case {
    const char* keys;
    long top;
  };
  // A page is 22 lines, so PgDn goes from 1 to 23, and the last page starts at 100 - 22 + 1 = 79,
  // where Down stops.
  for (const Case& c : {Case{"Down", 2}, Case{"Down Down Up", 2}, Case{"Up", 1}, Case{"PgDn", 23},
                        Case{"PgDn PgUp", 1}, Case{"Ctrl-PgDn", 79}, Case{"Ctrl-End", 79},
                        Case{"Ctrl-PgDn Down", 79}, Case{"Ctrl-PgDn Ctrl-Q r", 1}}) {
    vc.Keys("Ctrl-Home");
    vc.Keys(c.keys);
    vc.Keys("Esc");
    EXPECT_EQ(b.Process(), cmd::kQuit);
    EXPECT_EQ(b.TopLine(), c.top) << c.keys;
    EXPECT_EQ(b.CurrentLine(), c.top) << c.keys;
    EXPECT_EQ(Row(1).substr(0, 12), ("line " + std::to_string(c.top) + "       ").substr(0, 12));
  }
  vc.Keys("Ctrl-PgDn Esc");
  b.Process();
  EXPECT_EQ(Row(22).substr(0, 8), "line 100");
}

TEST_F(TextBrowserTest, SidewaysScrolling) {
  b.OpenText(std::string(100, 'a') + "bcd\n");
  vc.Keys("Right Right Esc");
  b.Process();
  EXPECT_EQ(b.FirstColumn(), 2);
  vc.Keys("End Esc");
  b.Process();
  // The line has 103 characters; End puts its last one in the last of the 78 columns.
  EXPECT_EQ(b.FirstColumn(), 103 - 78);
  EXPECT_EQ(Row(1).substr(75), "bcd");
  vc.Keys("Home Left Esc");
  b.Process();
  EXPECT_EQ(b.FirstColumn(), 0);
}

TEST_F(TextBrowserTest, SearchAsksThroughThePromptRoutine) {
  std::string text = Numbered(60);
  text += "the Needle here\r\nand a needle there\r\n";
  b.OpenText(text);
  answers = {"needle", "u"};
  vc.Keys("Ctrl-Q f");
  vc.OnWait([&] {
    EXPECT_EQ(prompts, (std::vector<std::string>{"Search for: ", std::string(kOptionsPrompt)}));
    EXPECT_EQ(b.CurrentLine(), 61);
    EXPECT_EQ(b.TopLine(), 41);  // the last page, which shows line 61
    vc.Keys("Ctrl-L");           // the next one
  });
  vc.OnWait([&] {
    EXPECT_EQ(b.CurrentLine(), 62);
    EXPECT_TRUE(errors.empty());
    vc.Keys("Ctrl-L");  // no more
  });
  vc.OnWait([&] {
    EXPECT_EQ(errors, std::vector<uint16_t>{err::kSearchNotFound});
    EXPECT_EQ(b.CurrentLine(), 62);
    answers = {"Needle", ""};  // case matters without U
    vc.Keys("Ctrl-Home Ctrl-Q Ctrl-F");
  });
  vc.OnWait([&] {
    EXPECT_EQ(b.CurrentLine(), 61);
    answers = {"line 5", "b"};  // backwards from line 61
    vc.Keys("Ctrl-Q F");
  });
  vc.OnWait([&] {
    EXPECT_EQ(b.CurrentLine(), 59);  // "line 59" contains "line 5"
    answers = {"line 5", "g"};       // from the start
    vc.Keys("Ctrl-Q F");
  });
  vc.OnWait([&] {
    EXPECT_EQ(b.CurrentLine(), 5);
    answers = {};  // Esc at the prompt: nothing happens
    vc.Keys("Ctrl-Q F Esc");
  });
  b.Process();
  EXPECT_EQ(b.CurrentLine(), 5);
}

// A match is brought into view sideways (its column first, as far as End would go) and shown
// in the select colour; moving to another line ends the showing.
TEST_F(TextBrowserTest, SearchScrollsToTheMatchAndHighlightsIt) {
  b.OpenText(std::string(150, '.') + "needle" + std::string(44, '.') + "\r\n" +
             std::string(10, '-') + "needle\r\n");
  const uint8_t select = EntryColours().select.Get(ctx), text = EntryColours().text.Get(ctx);
  b.Draw();
  ASSERT_TRUE(b.Search("needle", ""));
  EXPECT_EQ(b.MatchColumn(), 150);
  EXPECT_EQ(b.FirstColumn(), 200 - 78);  // the longest line's end at the right edge
  const int at = 2 + 150 - (200 - 78);   // screen column of the match
  EXPECT_EQ(vc.Text(3, at, 6), "needle");
  for (int c = at - 1; c <= at + 6; ++c)
    EXPECT_EQ(vc.Attr(3, c), c == at - 1 || c == at + 6 ? text : select) << c;
  ASSERT_TRUE(b.RepeatSearch());
  EXPECT_EQ(b.MatchColumn(), 10);
  EXPECT_EQ(b.FirstColumn(), 10);
  EXPECT_EQ(b.TopLine(), 1);  // both lines fit: the top line stays
  EXPECT_EQ(vc.Attr(4, 2), select);
  EXPECT_EQ(vc.Attr(3, at), text);
  vc.Keys("Right Esc");  // sideways: the match stays shown
  b.Process();
  EXPECT_EQ(b.MatchColumn(), 10);
  EXPECT_EQ(b.FirstColumn(), 11);  // its first letter scrolled out of view
  EXPECT_EQ(vc.Attr(4, 2 + 4), select);
  EXPECT_EQ(vc.Attr(4, 2 + 5), text);
  vc.Keys("Down Esc");
  b.Process();
  EXPECT_EQ(b.MatchColumn(), -1);
  for (int c = 2; c <= 79; ++c) EXPECT_EQ(vc.Attr(4, c), text) << c;
}

// Every key costs the same whatever the file's length: a walk over every line per key (for
// the longest line, or the offset of the top line) would read millions of lines here; the
// keys may read about a screen of lines each.
TEST_F(TextBrowserTest, KeysDoNotWalkTheWholeFile) {
  std::string big;
  for (int i = 0; i < 1000000; ++i) big += "row\r\n";
  big += std::string(130, 'w') + "\r\n";
  b.OpenText(std::move(big));
  EXPECT_EQ(b.LineCount(), 1000001);
  std::string keys;
  for (int i = 0; i < 500; ++i) keys += "PgDn Right Ctrl-H Ctrl-H End PgUp ";
  vc.Keys(keys + "Esc");
  const long before = b.LinesRead();
  b.Process();
  EXPECT_LT(b.LinesRead() - before, 3001L * 100);
  EXPECT_EQ(b.FirstColumn(), 130 - 78);
}

TEST_F(TextBrowserTest, SearchFindsAMatchOnTheFirstShownLine) {
  b.OpenText("abc\r\nxyz\r\n");
  // A new search includes the current line, while repeating it starts after the match and so finds
  // nothing more here.
  EXPECT_TRUE(b.Search("abc", ""));
  EXPECT_EQ(b.CurrentLine(), 1);
  EXPECT_FALSE(b.RepeatSearch());
}

TEST_F(TextBrowserTest, GoToLine) {
  b.OpenText(Numbered(50));
  answers = {"40"};
  vc.Keys("Ctrl-J");
  vc.OnWait([&] {
    EXPECT_EQ(prompts.back(), "Go to line: ");
    EXPECT_EQ(b.CurrentLine(), 40);
    EXPECT_EQ(b.TopLine(), 29);  // the last page
    // One past the last line: an error is reported and the position stays at 40. Text that is no
    // number is treated the same way below.
    answers = {"51"};
    vc.Keys("Ctrl-Q g");
  });
  vc.OnWait([&] {
    EXPECT_EQ(errors, std::vector<uint16_t>{err::kLineNotFound});
    answers = {"x"};
    vc.Keys("Ctrl-J Esc");
  });
  b.Process();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(b.CurrentLine(), 40);
}

TEST_F(TextBrowserTest, HexDisplay) {
  b.OpenText("AB\r\n\x0C\r\nxyz");
  vc.Keys("Ctrl-H Esc");
  b.Process();
  EXPECT_TRUE(b.HexMode());
  // Ten bytes at offset 0, line ends included. The character column starts after 59 characters
  // whatever the number of bytes, and control bytes appear there as they are.
  EXPECT_EQ(Row(1).substr(0, 69),
            "00000000  41 42 0D 0A 0C 0D 0A 78 79 7A                    AB\x0D\x0A\x0C\x0D\x0Axyz");
  EXPECT_EQ(Row(2), std::string(78, ' '));
  vc.Keys("Ctrl-H Esc");
  b.Process();
  EXPECT_FALSE(b.HexMode());
  // Back in text mode, the second line is the lone form feed, shown as a character.
  EXPECT_EQ(Row(2).substr(0, 2), "\x0C ");
}

TEST_F(TextBrowserTest, StatusAndBusyHooks) {
  std::vector<bool> busy;
  int statuses = 0;
  b.SetBusyProc([&](bool on) { busy.push_back(on); });
  b.SetStatusProc([&](TextBrowser& tb) {
    ++statuses;
    EXPECT_EQ(&tb, &b);
  });
  b.OpenText(Numbered(5));
  answers = {"line 3", ""};
  vc.Keys("Ctrl-Q f Down Esc");
  b.Process();
  // A single search switches the busy sign on and off exactly once.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_GE(statuses, 3);
}

TEST_F(TextBrowserTest, CommandsThatEnd) {
  b.OpenText("x");
  b.Commands().AddCommand(230, platform::key::kF10);
  vc.Keys("F10");
  EXPECT_EQ(b.Process(), 230);
  vc.Keys("F1");  // no help routine: the caller handles it
  EXPECT_EQ(b.Process(), cmd::kHelp);
}

TEST_F(TextBrowserTest, FilesAreReadThroughTheFileLayer) {
  testsupport::ScopedTempDir dir("tres-ui-text");
  dir.WriteFile("temp.doc", Numbered(3));
  EXPECT_EQ(b.OpenFile(*vc.platform().files, "temp.doc"), 0);
  EXPECT_EQ(b.LineCount(), 3);
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.OpenFile(*vc.platform().files, "missing.doc"), err::kFileNotFound);
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(b.LineCount(), 0);
}

}  // namespace
}  // namespace tres::ui
