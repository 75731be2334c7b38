/*
 * Checks the text conversion between CP437 and UTF-8 and the grid of character cells that makes up
 * the screen. The conversion has a lenient form, which puts a question mark for what it cannot
 * convert, and a strict one, which gives no value for malformed input. The grid counts rows and
 * columns from 1, and its version number tells whether anything has changed.
 */
#include "platform/cell_screen.h"

#include <gtest/gtest.h>

namespace tres::platform {
namespace {

TEST(Cp437, EveryByteSurvivesTheTripThroughUtf8) {
  // Byte 0 is left out because it turns into a blank and would come back as 0x20.
  for (int b = 1; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << b;
  }
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");  // 0x00 shows as a blank
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB\x18\x19\xB0\xDB"), "╔═╗↑↓░█");
}

TEST(Cp437, MalformedUtf8) {
  // Malformed input costs one question mark per rejected byte, so the two bytes of the overlong
  // slash give two. The well-formed euro sign gives a single one for its three bytes.
  struct Case {
    std::string in;
    std::string lenient;  // Utf8ToCp437
    bool wellFormed;      // Utf8ToCp437Strict gives a value
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"\xE2\x82\xAC", "?", true},           // euro: well-formed, not in CP437
      {"M\xC3\xBCller", "M\x81ller", true},  // u-umlaut
      {"\x80x", "?x", false},                // stray continuation byte
      {"\xC3", "?", false},                  // truncated
      {"\xC3x", "?x", false},                // bad continuation
      {"\xC0\xAF", "??", false},             // overlong '/'
      {"\xED\xA0\x80", "???", false},        // surrogate
      {"\xF4\x90\x80\x80", "????", false},   // above U+10FFFF
      {"\xFF", "?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.in), c.lenient);
    std::optional<std::string> strict = Utf8ToCp437Strict(c.in);
    EXPECT_EQ(strict.has_value(), c.wellFormed);
    if (strict) {
      EXPECT_EQ(*strict, c.lenient);
    }
  }
}

TEST(CellScreen, SaveRestoreAndRowChangesKeepContent) {
  CellScreen s(25);
  s.Fill(1, 1, 25, 80, 0xB0, 0x07);
  s.WriteText(3, 78, "abcdef", 0x1E);  // clipped at column 80
  EXPECT_EQ(s.Text(3, 78, 3), "abc");
  // Reading outside the grid yields a default cell.
  EXPECT_EQ(s.At(3, 81), Cell{});
  CellScreen::Region r = s.Save(2, 70, 30, 85);  // clipped to the screen
  s.Fill(1, 1, 25, 80, ' ', 0x70);
  s.Restore(r);
  EXPECT_EQ(s.At(3, 80), (Cell{'c', 0x1E}));
  EXPECT_EQ(s.At(25, 70), (Cell{0xB0, 0x07}));
  // Row 1 lies above the saved region, so it keeps the later fill.
  EXPECT_EQ(s.At(1, 70), (Cell{' ', 0x70}));
  s.SetCursor(25, 80);
  s.SetRows(50);
  EXPECT_EQ(s.At(3, 80), (Cell{'c', 0x1E}));
  EXPECT_EQ(s.At(50, 1), Cell{});
  s.SetRows(25);
  // A position outside the screen is pulled back to the nearest edge.
  s.SetCursor(40, 90);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 80);
}

TEST(CellScreen, EveryChangeMovesTheVersion) {
  CellScreen s;
  uint64_t v = s.Version();
  // Takes the current version as the new base, so each check covers only the change just before
  // it.
  auto moved = [&] {
    bool m = s.Version() != v;
    v = s.Version();
    return m;
  };
  s.Put(1, 1, 'x', 0x07);
  EXPECT_TRUE(moved());
  s.SetAttr(1, 1, 5, 0x1E);
  EXPECT_TRUE(moved());
  s.SetPalette(5, 0x08);
  EXPECT_TRUE(moved());
  EXPECT_EQ(s.Palette(5), 0x08);
  s.SetBorder(0x08);
  EXPECT_TRUE(moved());
  s.SetCursorShape(CursorShape::kHidden);
  EXPECT_TRUE(moved());
  s.SetCursor(2, 2);
  EXPECT_TRUE(moved());
}

}  // namespace
}  // namespace tres::platform
