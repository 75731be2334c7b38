#include "ui/window.h"

#include <gtest/gtest.h>

#include "support/ui_fixture.h"
#include "ui/colours.h"
#include "ui/region.h"

namespace tres::ui {
namespace {

using platform::VirtualConsole;

class WindowTest : public testing::UiTest {};

// A colour set with distinct attributes for each part, so the tests see which part drew what.
ColourSet Distinct() {
  ColourSet c;
  // On vc the tests expect the first number of each pair, for instance 0x1F inside and 0x2F on the
  // frame.
  c.text = {0x1F, 0x07};
  c.frame = {0x2F, 0x07};
  c.header = {0x3E, 0x0F};
  c.scrollBar = {0x4F, 0x07};
  return c;
}

TEST_F(WindowTest, SingleFrameIsDrawnAroundTheInteriorAndCleared) {
  Pattern();
  Window w(ctx, 11, 13, 69, 21, Distinct());
  w.Draw();
  EXPECT_EQ(vc.Text(12, 10, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(vc.Text(12, 70, 1), "\xBF");
  EXPECT_EQ(vc.Text(22, 10, 1), "\xC0");
  EXPECT_EQ(vc.Text(22, 70, 1), "\xD9");
  EXPECT_EQ(vc.Text(17, 10, 1), "\xB3");
  EXPECT_EQ(vc.Text(17, 70, 1), "\xB3");
  EXPECT_EQ(vc.Text(13, 11, 59), std::string(59, ' '));
  EXPECT_TRUE(AllAttr(13, 11, 59, 0x1F));
  EXPECT_TRUE(AllAttr(12, 10, 61, 0x2F));
  // Outside the frame nothing changed.
  EXPECT_EQ(vc.Cell(12, 9).ch, 'a' + (12 + 9) % 26);
  EXPECT_EQ(vc.Cell(23, 10).ch, 'a' + (23 + 10) % 26);
}

TEST_F(WindowTest, DoubleFrameEnlargedAsTheMainList) {
  // Interior columns 3..77, rows 4..19 of 25; frame one row above and four below.
  Window w(ctx, 3, 4, 77, 19, Distinct());
  w.SetFrame(kDoubleFrame);
  w.EnlargeFrame(1, 4, 0, 0);
  w.AddSeparator(25 - 5 - 2, 199, 196, 182);  // screen row H-5
  w.Draw();
  EXPECT_EQ(w.FrameTop(), 2);
  EXPECT_EQ(w.FrameBottom(), 24);
  EXPECT_EQ(vc.Text(2, 2, 2), "\xC9\xCD");
  EXPECT_EQ(vc.Text(2, 78, 1), "\xBB");
  EXPECT_EQ(vc.Text(24, 2, 1), "\xC8");
  EXPECT_EQ(vc.Text(24, 78, 1), "\xBC");
  EXPECT_EQ(vc.Text(3, 2, 1), "\xBA");
  EXPECT_EQ(vc.Text(20, 2, 3), "\xC7\xC4\xC4");
  EXPECT_EQ(vc.Text(20, 78, 1), "\xB6");
  // The margin row above the interior is cleared in the text colour.
  EXPECT_EQ(vc.Text(3, 3, 75), std::string(75, ' '));
  EXPECT_TRUE(AllAttr(3, 3, 75, 0x1F));
}

TEST_F(WindowTest, HeadersAtEveryPosition) {
  // Frame columns 10..30: 19 columns between the corners.
  Window w(ctx, 11, 5, 29, 7, Distinct());
  struct Case {
    HeaderPos pos;
    const char* text;
    int row, col;
  };
  const Case cases[] = {
      {HeaderPos::kTopLeft, "TL", 4, 11},       {HeaderPos::kTopCentre, " abc ", 4, 18},
      {HeaderPos::kTopRight, "TR", 4, 28},      {HeaderPos::kBottomLeft, "BL", 8, 11},
      {HeaderPos::kBottomCentre, "mid", 8, 19}, {HeaderPos::kBottomRight, "<BR>", 8, 26},
  };
  for (const Case& c : cases) w.AddHeader(c.text, c.pos);
  w.Draw();
  for (const Case& c : cases) {
    const int len = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(vc.Text(c.row, c.col, len), c.text) << c.text;
    EXPECT_TRUE(AllAttr(c.row, c.col, len, 0x3E)) << c.text;
  }
  EXPECT_EQ(vc.Text(4, 10, 1), "\xDA");
  EXPECT_EQ(vc.Text(4, 30, 1), "\xBF");
  EXPECT_EQ(vc.Text(4, 13, 1), "\xC4");
}

TEST_F(WindowTest, ChangedHeaderReplacesTheOldTextOnADrawnWindow) {
  Window w(ctx, 11, 5, 29, 7, Distinct());
  const int h = w.AddHeader(" long header ", HeaderPos::kBottomRight);
  w.Draw();
  w.ChangeHeader(h, "\xB5X\xC6");
  EXPECT_EQ(vc.Text(8, 10, 21), "\xC0" + std::string(16, '\xC4') + "\xB5X\xC6\xD9");
  EXPECT_EQ(w.Header(h), "\xB5X\xC6");
}

TEST_F(WindowTest, HeaderLongerThanTheFrameIsCut) {
  Window w(ctx, 11, 5, 15, 6, Distinct());
  w.AddHeader("abcdefghij", HeaderPos::kTopCentre);
  w.Draw();
  EXPECT_EQ(vc.Text(4, 10, 7),
            "\xDA"
            "abcde"
            "\xBF");
}

TEST_F(WindowTest, VerticalScrollBarSliderOnTrack) {
  Window w(ctx, 11, 5, 29, 14, Distinct());  // 10 interior rows
  w.AddVerticalScrollBar();
  struct Case {
    long pos, max;
    int sliderRow;
  };
  for (const Case& c :
       {Case{0, 100, 5}, Case{100, 100, 14}, Case{50, 100, 9}, Case{3, 0, 5}, Case{200, 100, 14}}) {
    w.SetVerticalScroll(c.pos, c.max);
    w.Draw();
    for (int row = 5; row <= 14; ++row) {
      EXPECT_EQ(vc.Cell(row, 30).ch, row == c.sliderRow ? 178 : 176)
          << "pos " << c.pos << " row " << row;
      EXPECT_EQ(vc.Attr(row, 30), 0x4F);
    }
    EXPECT_EQ(vc.Cell(4, 30).ch, 0xBF);
    EXPECT_EQ(vc.Cell(15, 30).ch, 0xD9);
  }
}

TEST_F(WindowTest, HorizontalScrollBarOnTheBottomFrame) {
  Window w(ctx, 11, 5, 20, 6, Distinct());
  w.AddHorizontalScrollBar();
  w.SetHorizontalScroll(9, 9);
  w.Draw();
  EXPECT_EQ(vc.Text(7, 10, 12), "\xC0" + std::string(9, '\xB0') + "\xB2\xD9");
}

TEST_F(WindowTest, ShadowDarkensTwoColumnsRightAndOneRowBelow) {
  Pattern();
  Window w(ctx, 11, 5, 20, 6, Distinct());
  w.SetShadow(true);
  w.Draw();
  // Frame: rows 4..7, columns 10..21.
  for (int row = 5; row <= 8; ++row) {
    EXPECT_EQ(vc.Attr(row, 22), 0x08) << row;
    EXPECT_EQ(vc.Attr(row, 23), 0x08) << row;
    EXPECT_EQ(vc.Cell(row, 22).ch, 'a' + (row + 22) % 26);
  }
  EXPECT_EQ(vc.Attr(4, 22), 0x07);
  EXPECT_EQ(vc.Attr(8, 11), 0x07);
  EXPECT_TRUE(AllAttr(8, 12, 10, 0x08));
  EXPECT_EQ(vc.Attr(9, 12), 0x07);
  EXPECT_EQ(vc.Attr(5, 24), 0x07);
}

TEST_F(WindowTest, EraseAndDestroyRestoreEverythingBeneath) {
  Pattern();
  const std::string before = vc.Dump();
  {
    Window w(ctx, 11, 5, 20, 6, Distinct());
    w.SetShadow(true);
    w.AddHeader("x", HeaderPos::kTopCentre);
    w.Draw();
    EXPECT_NE(vc.Dump(), before);
    w.Erase();
    EXPECT_EQ(vc.Dump(), before);
    for (int r = 1; r <= 25; ++r) EXPECT_TRUE(AllAttr(r, 1, 80, 0x07));
    w.Draw();
    w.Draw();  // drawing again must not save the window itself as "beneath"
  }
  EXPECT_EQ(vc.Dump(), before);
}

TEST_F(WindowTest, InteriorTextIsClippedToTheInterior) {
  Window w(ctx, 11, 5, 15, 6, Distinct());
  w.Draw();
  w.WriteText(1, 3, "abcdef", 0x70);
  EXPECT_EQ(vc.Text(5, 11, 6), "  abc\xB3");
  EXPECT_EQ(vc.Attr(5, 13), 0x70);
  w.WriteText(3, 1, "zz");  // below the interior: nothing
  EXPECT_EQ(vc.Text(7, 11, 2), "\xC4\xC4");
  w.WriteFrameText(0, 2, "ab", 0x70);
  EXPECT_EQ(vc.Text(4, 12, 2), "ab");
}

TEST_F(WindowTest, MonochromeDisplayUsesTheMonoAttributes) {
  VirtualConsole mono(25, platform::AdapterClass::kMono, false);
  Window w(Context(mono.platform()), 11, 5, 15, 6, MainListColours());
  w.Draw();
  EXPECT_EQ(mono.Attr(5, 11), 0x07);
  Window w2(ctx, 31, 5, 35, 6, MainListColours());
  w2.Draw();
  EXPECT_EQ(vc.Attr(5, 31), 0x5F);
}

TEST_F(WindowTest, ErrorsGoToTheErrorProcedureAndAreReadOnce) {
  Window w(ctx, 11, 5, 15, 6, Distinct());
  w.GotError(7001, "Field is required");
  EXPECT_EQ(vc.Beeps(), (std::vector<VirtualConsole::BeepRecord>{{700, 100}}));
  EXPECT_EQ(w.GetLastError(), 7001);
  EXPECT_EQ(w.GetLastError(), 0);
  std::vector<std::pair<uint16_t, std::string>> seen;
  w.SetErrorProc([&](uint16_t c, std::string_view m) { seen.emplace_back(c, std::string(m)); });
  w.GotError(7004, "Invalid number");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 7004);
  EXPECT_EQ(seen[0].second, "Invalid number");
  EXPECT_EQ(vc.Beeps().size(), 1u);
}

TEST_F(WindowTest, SavedRegionRestoresARectangle) {
  Pattern();
  const std::string before = vc.Dump();
  SavedRegion r(ctx, 25, 1, 25, 80);
  vc.Screen().Fill(25, 1, 25, 80, 'X', 0x1E);
  r.Restore();
  EXPECT_EQ(vc.Dump(), before);
  SavedRegion none(ctx);
  vc.Screen().Fill(25, 1, 25, 80, 'X', 0x1E);
  none.Restore();
  EXPECT_EQ(vc.Text(25, 1, 1), "X");
}

}  // namespace
}  // namespace tres::ui
