// The document viewer over the toolkit's text-file browser: its status line, window, keys and
// the hard-copy request.
#include "output/document_viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/output_fixture.h"
#include "ui/colours.h"
#include "ui/text_browser.h"

namespace tres::output {
namespace {

using testing::OutputTest;

// The form feed follows the last line break and so stands on a line of its own: Report(100) gives
// 101 lines to the viewer, which shows in the positions reached at the end of the report.
std::string Report(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + " of the report\r\n";
  return text + "\f";
}

// Gives each test a live report of 100 numbered lines, more than a 25-line or 50-line screen can
// show, so that any row tells by its number how far the view has moved.
class ViewerTest : public OutputTest {
 protected:
  ViewerTest() {
    viewer_.fileName = "temp.doc";
    viewer_.SetCaption("TRESORIUM");
    WriteLiveReport(Report(100));
  }
};

TEST(StatusLineTest, OverlaysCaptionBusyLineAndColumn) {
  std::string s = StatusLineText("TRESORIUM", false, 1, 0);
  // Offsets in this string count from 0 but screen columns from 1, so offset 58 here is column 59
  // in the tests that read the screen. The column argument also counts from 0: 0 shows as "Col 1"
  // and 99 as "Col 100".
  ASSERT_EQ(s.size(), 80u);
  EXPECT_EQ(s.substr(0, 12), "  TRESORIUM ");
  EXPECT_EQ(s.substr(58, 6), "Line 1");
  EXPECT_EQ(s.substr(71, 5), "Col 1");
  EXPECT_EQ(s.substr(35, 10), std::string(10, ' '));
  // Several digits run on to the right over the blanks; busy shows "Working...".
  s = StatusLineText("", true, 12345, 99);
  // With an empty caption an x is left at offset 2, where the caption would otherwise begin.
  EXPECT_EQ(s.substr(2, 1), "x");
  EXPECT_EQ(s.substr(35, 10), "Working...");
  EXPECT_EQ(s.substr(58, 10), "Line 12345");
  EXPECT_EQ(s.substr(71, 7), "Col 100");
}

TEST_F(ViewerTest, ShowsStatusLineAndWindowAndLeavesWithEsc) {
  // A callback runs when the viewer waits for a key, so it sees the finished screen. It has to
  // supply the next key itself, and the last callback of a test supplies one that ends the view.
  vc_.OnWait([&] {
    EXPECT_EQ(vc_.Text(1, 3, 9), "TRESORIUM");
    EXPECT_EQ(vc_.Attr(1, 1), 0x1B);
    EXPECT_EQ(vc_.Text(1, 59, 6), "Line 1");
    EXPECT_EQ(vc_.Text(3, 2, 25), "line 1 of the report     ");
    EXPECT_EQ(vc_.Attr(3, 2), 0x1F);
    std::string bottom = vc_.RowText(25);  // the frame's bottom edge
    EXPECT_NE(bottom.find(" <F3>Search   <Esc>Exit   <AltP>HardCopy "), std::string::npos);
    vc_.Keys("Esc");
  });
  // Esc is the exit that returns true; Alt-P, F10, Alt-X and a missing file return false in the
  // tests below.
  EXPECT_TRUE(ViewDocument(ctx_, viewer_, report_));
  EXPECT_FALSE(viewer_.hardCopy);
}

// Each callback answers one wait, in the order they were added: the viewer, the search text, the
// options, then the viewer with the match. The second F3 goes through the same prompts again.
TEST_F(ViewerTest, F3AsksSearchForOnRowOneAndShowsTheMatch) {
  std::string asked, options;
  vc_.OnWait([&] { vc_.Keys("F3"); });
  vc_.OnWait([&] {
    asked = vc_.Text(1, 1, 13);
    vc_.Type("line 42 of");
    vc_.Keys("Enter");
  });
  vc_.OnWait([&] {
    options = vc_.Text(1, 1, 1 + static_cast<int>(ui::kOptionsPrompt.size()));
    vc_.Keys("Enter");  // no options
  });
  std::string top, col;
  std::vector<uint8_t> attrs;
  vc_.OnWait([&] {
    top = vc_.Text(3, 2, 7);
    col = vc_.Text(1, 72, 6);
    for (int c = 1; c <= 12; ++c) attrs.push_back(vc_.Attr(3, 1 + c));
    vc_.Keys("F3");  // the next match, further along the same line
  });
  vc_.OnWait([&] {
    vc_.Type("report");
    vc_.Keys("Enter");
  });
  vc_.OnWait([&] { vc_.Keys("Enter"); });
  std::string col2;
  uint8_t hit = 0, before = 0;
  vc_.OnWait([&] {
    col2 = vc_.Text(1, 72, 6);  // "report" of line 42 starts in column 16
    // Text column 16 lies on screen column 17, since the text begins at column 2. The cell before
    // it is the blank after "the" and must not be highlighted.
    before = vc_.Attr(3, 2 + 14);
    hit = vc_.Attr(3, 2 + 15);
    vc_.Keys("Down");  // the view moves on: the match is no longer shown
  });
  std::string col3;
  uint8_t after = 0;
  vc_.OnWait([&] {
    col3 = vc_.Text(1, 72, 6);
    after = vc_.Attr(3, 2 + 15);
    vc_.Keys("Esc");
  });
  ViewDocument(ctx_, viewer_, report_);
  EXPECT_EQ(asked, " Search for: ");
  EXPECT_EQ(options, " " + std::string(ui::kOptionsPrompt));
  EXPECT_NE(options.find('U'), std::string::npos);
  EXPECT_NE(options.find('B'), std::string::npos);
  EXPECT_NE(options.find('G'), std::string::npos);
  EXPECT_EQ(top, "line 42");
  EXPECT_EQ(col, "Col 1 ");
  const uint8_t select = ui::EntryColours().select.Get(ctx_),
                text = ui::EntryColours().text.Get(ctx_);
  // If both colours were equal, the attribute checks below would pass without any highlighting.
  ASSERT_NE(select, text);
  // "line 42 of" in the select colour, the blank and the rest of the line in the text colour.
  EXPECT_EQ(attrs, (std::vector<uint8_t>{select, select, select, select, select, select, select,
                                         select, select, select, text, text}));
  EXPECT_EQ(col2, "Col 16");
  EXPECT_EQ(before, text);
  EXPECT_EQ(hit, select);
  EXPECT_EQ(col3, "Col 1 ");
  EXPECT_EQ(after, text);
}

TEST_F(ViewerTest, AltHSwitchesToHexAndBack) {
  std::string hex, text;
  vc_.OnWait([&] { vc_.Keys("Alt-H"); });
  vc_.OnWait([&] {
    // Fifteen cells cover the eight-digit offset, two blanks and the first two bytes in hex.
    hex = vc_.Text(3, 2, 15);
    vc_.Keys("Alt-H");
  });
  vc_.OnWait([&] {
    text = vc_.Text(3, 2, 6);
    vc_.Keys("Esc");
  });
  ViewDocument(ctx_, viewer_, report_);
  EXPECT_EQ(hex, "00000000  6C 69");  // "li" of "line 1"
  EXPECT_EQ(text, "line 1");
}

TEST_F(ViewerTest, SearchThatFindsNothingSaysSoAndBrowsingGoesOn) {
  vc_.OnWait([&] { vc_.Keys("F3"); });
  vc_.OnWait([&] {
    vc_.Type("no such text");
    vc_.Keys("Enter");
  });
  vc_.OnWait([&] { vc_.Keys("Enter"); });
  std::string notice;
  uint8_t noticeAttr = 0;
  vc_.OnWait([&] {
    notice = vc_.RowText(25);
    noticeAttr = vc_.Attr(25, 1);
    // The notice takes one key for itself; the next callback then finds the viewer waiting again
    // with its frame restored.
    vc_.Keys("Space");
  });
  std::string top, bottomAfter;
  vc_.OnWait([&] {
    top = vc_.Text(3, 2, 6);
    bottomAfter = vc_.RowText(25);
    vc_.Keys("Esc");
  });
  ViewDocument(ctx_, viewer_, report_);
  EXPECT_EQ(notice.substr(0, 42), " Search string not found. Press any key...");
  EXPECT_EQ(noticeAttr, 0x1E);
  ASSERT_FALSE(vc_.Beeps().empty());
  EXPECT_EQ(vc_.Beeps().back(), (platform::VirtualConsole::BeepRecord{700, 100}));
  // The frame's bottom edge comes back and the view stays where it was.
  EXPECT_NE(bottomAfter.find(" <F3>Search   <Esc>Exit   <AltP>HardCopy "), std::string::npos)
      << bottomAfter;
  EXPECT_EQ(top, "line 1");
}

TEST_F(ViewerTest, HardCopyRequestIsClearedAtEachView) {
  vc_.OnWait([&] { vc_.Keys("Alt-P"); });
  // False alone does not tell a hard-copy request from a plain exit with F10 or Alt-X; the
  // hardCopy flag does. The same viewer_ is used for both views, so the second one shows that the
  // flag does not carry over.
  EXPECT_FALSE(ViewDocument(ctx_, viewer_, report_));
  EXPECT_TRUE(viewer_.hardCopy);
  vc_.OnWait([&] { vc_.Keys("Esc"); });
  ViewDocument(ctx_, viewer_, report_);
  EXPECT_FALSE(viewer_.hardCopy);
}

TEST_F(ViewerTest, F10AltXLeaveWithoutHardCopyAndF1ComesBack) {
  // The topics on either side of 900 share the words "this one", so a single search of the screen
  // shows that neither neighbour was displayed.
  WriteFile("ArcHelp.HLP",
            "@topic 899 Elsewhere\nnot this one\n@topic 900 Viewer\nreading the report\n"
            "@topic 901 Elsewhere\nnor this one\n");
  // The callbacks refer to locals of this pass, so ViewDocument has to use up all three before the
  // pass ends.
  for (const char* leave : {"F10", "Alt-X"}) {
    std::string screen;
    vc_.OnWait([&] { vc_.Keys("F1"); });
    vc_.OnWait([&] {
      screen = vc_.Dump();
      vc_.Keys("Esc");  // closes the help window
    });
    std::string afterHelp;
    vc_.OnWait([&, leave] {
      afterHelp = vc_.Text(3, 2, 6);
      vc_.Keys(leave);
    });
    EXPECT_FALSE(ViewDocument(ctx_, viewer_, report_)) << leave;
    EXPECT_FALSE(viewer_.hardCopy);
    EXPECT_NE(screen.find("reading the report"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("this one"), std::string::npos) << screen;
    EXPECT_EQ(afterHelp, "line 1") << leave;
  }
}

TEST_F(ViewerTest, WindowIsErasedAfterwards) {
  // Fills the screen with a visible pattern, so that cells the viewer failed to restore would
  // differ from it.
  vc_.Screen().Clear(176, 0x07);
  std::string before = vc_.Dump();
  vc_.OnWait([&] { vc_.Keys("Esc"); });
  ViewDocument(ctx_, viewer_, report_);
  // Both dumps are compared from their first line break on, which leaves out row 1, where the
  // status line is drawn.
  EXPECT_EQ(vc_.Dump().substr(vc_.Dump().find('\n')), before.substr(before.find('\n')));
}

TEST_F(ViewerTest, MissingFileEndsTheViewAtOnce) {
  // Removes the report that the fixture wrote. The view must then end before it asks for a key, as
  // no callback is there to supply one.
  unlink("temp.doc");
  EXPECT_FALSE(ViewDocument(ctx_, viewer_, report_));
  EXPECT_EQ(vc_.KeyWaits(), 0);
}

TEST_F(ViewerTest, MonochromeStatusLineIsNormalText) {
  // This console is separate from the fixture's vc_, so the context passed to ViewDocument has to
  // be built from it.
  platform::VirtualConsole vc(25, platform::AdapterClass::kMono, false);
  vc.OnWait([&] {
    EXPECT_EQ(vc.Attr(1, 3), 0x07);
    vc.Keys("Esc");
  });
  ViewDocument(ui::Context(vc.platform()), viewer_, report_);
}

TEST_F(ViewerTest, OnFiftyRowsTheWindowSpansRowsThreeToFortyNine) {
  platform::VirtualConsole vc(50);
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(3, 2, 6), "line 1");
    // Rows 3 to 49 hold 47 lines, with the frame's bottom edge on row 50.
    EXPECT_EQ(vc.Text(49, 2, 7), "line 47");
    EXPECT_NE(vc.RowText(50).find("<Esc>Exit"), std::string::npos);
    // The cast is needed where char is signed: the byte 218 would otherwise compare as -38.
    EXPECT_EQ(static_cast<uint8_t>(vc.Text(2, 1, 1)[0]), 218);  // frame corner
    vc.Keys("Esc");
  });
  ViewDocument(ui::Context(vc.platform()), viewer_, report_);
}

// The terminal shrinks under a 50-line screen while the report is shown: the screen falls back
// to 25 lines and the keyboard puts in F12 (as the main list expects). The window follows: the
// same top line, its bottom edge on row 25 again, and the report's end within reach.
TEST_F(ViewerTest, FallBackTo25LinesRefitsTheWindow) {
  platform::VirtualConsole vc(50);
  vc.OnWait([&] { vc.Keys("Ctrl-PgDn"); });
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(3, 2, 8), "line 55 ");
    vc.Screen().SetRows(25);
    vc.Keys("F12");
  });
  std::string bottom, top, last;
  vc.OnWait([&] {
    bottom = vc.RowText(25);
    top = vc.Text(3, 2, 8);
    vc.Keys("Ctrl-PgDn");
  });
  vc.OnWait([&] {
    last = vc.Text(23, 2, 9);
    vc.Keys("Esc");
  });
  EXPECT_TRUE(ViewDocument(ui::Context(vc.platform()), viewer_, report_));
  EXPECT_NE(bottom.find(" <F3>Search   <Esc>Exit   <AltP>HardCopy "), std::string::npos) << bottom;
  EXPECT_EQ(top, "line 55 ");
  EXPECT_EQ(last, "line 100 ");
}

}  // namespace
}  // namespace tres::output
