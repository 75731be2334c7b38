#include "platform/colour_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/cell_screen.h"

namespace tres::platform {
namespace {

// Bits 0 to 2 add 0xAA to blue, green and red, bits 3 to 5 add 0x55 in the same order. Brown,
// 0x14, is bit 2 for red 0xAA and bit 4 for green 0x55.
TEST(ColourMap, EgaValuesGiveThirdsOfIntensity) {
  struct Case {
    uint8_t ega;
    Rgb rgb;
  };
  const Case cases[] = {
      {0x00, {0x00, 0x00, 0x00}}, {0x01, {0x00, 0x00, 0xAA}}, {0x02, {0x00, 0xAA, 0x00}},
      {0x04, {0xAA, 0x00, 0x00}}, {0x14, {0xAA, 0x55, 0x00}},  // brown
      {0x07, {0xAA, 0xAA, 0xAA}}, {0x38, {0x55, 0x55, 0x55}}, {0x3F, {0xFF, 0xFF, 0xFF}},
      {0x08, {0x00, 0x00, 0x55}},  // the main list's dark blue (register 5)
      {0x09, {0x00, 0x00, 0xFF}},  // bright blue (register 2)
      {0x37, {0xFF, 0xFF, 0xAA}},  // pale yellow (registers 11 and 14)
  };
  for (const Case& c : cases) EXPECT_EQ(EgaRgb(c.ega), c.rgb) << int(c.ega);
}

// The low four bits choose the foreground register and the high four the background. In 0x9F the
// background is therefore register 9, bright blue, and nothing blinks.
TEST(ColourMap, AttributeIndexesThePaletteWithBit7ABrightBackground) {
  std::array<uint8_t, 16> pal = kDefaultPalette;
  EXPECT_EQ(AttrColours(0x1E, pal), (CellColours{{0xFF, 0xFF, 0x55}, {0x00, 0x00, 0xAA}}));
  EXPECT_EQ(AttrColours(0x9F, pal), (CellColours{{0xFF, 0xFF, 0xFF}, {0x55, 0x55, 0xFF}}));
  EXPECT_EQ(AttrColours(0x70, pal), (CellColours{{0, 0, 0}, {0xAA, 0xAA, 0xAA}}));
  // The program's palette: colour 5 becomes dark blue, so 0x5F is white on dark blue.
  pal[2] = 0x09;
  pal[5] = 0x08;
  pal[11] = pal[14] = 0x37;
  EXPECT_EQ(AttrColours(0x5F, pal), (CellColours{{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x55}}));
  EXPECT_EQ(AttrColours(0x5E, pal).fg, (Rgb{0xFF, 0xFF, 0xAA}));
  EXPECT_EQ(AttrColours(0x52, pal).fg, (Rgb{0x00, 0x00, 0xFF}));
}

TEST(ColourMap, StandardPaletteMapsOntoTheAnsiColoursOneForOne) {
  // PC colour order is blue 1, green 2, red 4; ANSI order is red 1, green 2, blue 4.
  const int ansiOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) {
    Rgb c = EgaRgb(kDefaultPalette[i]);
    EXPECT_EQ(NearestAnsi(c, 16), ansiOf[i]) << "PC colour " << i;
    EXPECT_EQ(TerminalColour(c, ColourDepth::kAnsi16), ansiOf[i]);
  }
  // Dark blue lies as near to black as to blue: blue wins, so the main list stays blue.
  EXPECT_EQ(NearestAnsi(EgaRgb(0x08), 16), 4);
  EXPECT_EQ(NearestAnsi(EgaRgb(0x08), 8), 4);
}

TEST(ColourMap, SixteenAndEightColoursKeepDifferentRegistersApart) {
  const int ansiOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  AnsiColours standard;
  for (int i = 0; i < 16; ++i) {
    standard.colour[i] = ansiOf[i];
    // Clearing bit 3 removes the brightness, so bright blue 12 becomes blue 4.
    standard.background8[i] = ansiOf[i] & 7;
  }
  EXPECT_EQ(AnsiPalette(kDefaultPalette), standard);
  // The program's palette: 2 := 0x09, 5 := 0x08 (dark blue), 11 and 14 := 0x37 (pale
  // yellow). Dark blue, blue and bright blue all look nearest to ANSI blue.
  std::array<uint8_t, 16> pal = kDefaultPalette;
  pal[2] = 0x09;
  pal[5] = 0x08;
  pal[11] = pal[14] = 0x37;
  // Taken one by one, registers 1 and 5 would both become ANSI blue. Mapped together, dark blue
  // keeps 4 and plain blue moves up to 12, where it meets bright blue.
  const AnsiColours ansi = AnsiPalette(pal);
  EXPECT_EQ(ansi.colour[5], 4) << "the main list is blue, not magenta";
  EXPECT_EQ(ansi.background8[5], 4);
  EXPECT_EQ(ansi.colour[1], 12) << "its highlighted row a brighter blue";
  EXPECT_EQ(ansi.colour[2], 12);
  EXPECT_NE(ansi.background8[1], ansi.background8[5]) << "eight colours keep them apart too";
  // Black would also differ from the list's blue, but the highlighted row could then be lost
  // against a black screen.
  EXPECT_NE(ansi.background8[1], 0);
  EXPECT_EQ(ansi.colour[14], 11) << "pale yellow is yellow, apart from the white text";
  for (int i : {0, 3, 4, 6, 7, 8, 15}) EXPECT_EQ(ansi.colour[i], ansiOf[i]) << "register " << i;
  // A register given another register's value looks like it: nothing to keep apart.
  pal = kDefaultPalette;
  pal[5] = 0x01;
  EXPECT_EQ(AnsiPalette(pal).colour[5], 4);
  EXPECT_EQ(AnsiPalette(pal).colour[1], 4);
  // A representable change still shows: register 1 made bright red.
  pal = kDefaultPalette;
  // 0x3C is red 0xAA plus 0x55 in all three parts, which gives FF5555, ANSI colour 9.
  pal[1] = 0x3C;
  EXPECT_EQ(AnsiPalette(pal).colour[1], 9);
}

TEST(ColourMap, EightColoursMakeBrightForegroundsBold) {
  const AnsiColours ansi = AnsiPalette(kDefaultPalette);
  EXPECT_EQ(AnsiAttr(0x1E, ansi, ColourDepth::kAnsi16), (AnsiCell{11, 4, false}));
  EXPECT_EQ(AnsiAttr(0x1E, ansi, ColourDepth::kAnsi8), (AnsiCell{3, 4, true}));
  EXPECT_EQ(AnsiAttr(0x9F, ansi, ColourDepth::kAnsi8), (AnsiCell{7, 4, true}))
      << "a bright background loses only its brightness";
  EXPECT_EQ(AnsiAttr(0x70, ansi, ColourDepth::kAnsi8), (AnsiCell{0, 7, false}));
  // Dark grey, the bright twin of black, on black (the window shadow): bold black is black on
  // most terminals, so it shows grey; on another background it is bold black.
  EXPECT_EQ(AnsiAttr(0x08, ansi, ColourDepth::kAnsi8), (AnsiCell{7, 0, false}));
  EXPECT_EQ(AnsiAttr(0x78, ansi, ColourDepth::kAnsi8), (AnsiCell{0, 7, true}));
  EXPECT_EQ(AnsiAttr(0x87, ansi, ColourDepth::kAnsi8), (AnsiCell{7, 0, false}));
  EXPECT_EQ(AnsiAttr(0x08, ansi, ColourDepth::kAnsi16), (AnsiCell{8, 0, false}));
}

// Cube levels are 0, 95, 135, 175, 215 and 255, and greys run from 8 in steps of 10. Grey 0xAA is
// 170: entry 248 is 168, nearer than the cube's 175. Black and white come from the cube (16 and
// 231), since terminals often redefine the first 16 entries.
TEST(ColourMap, NearestOf256UsesTheCubeAndTheGreyRamp) {
  struct Case {
    Rgb c;
    int index;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0xAA}, 19},  {{0xFF, 0xFF, 0x55}, 227}, {{0xAA, 0xAA, 0xAA}, 248},
      {{0x00, 0x00, 0x55}, 17},  {{0x55, 0x55, 0x55}, 240}, {{0x00, 0x00, 0x00}, 16},
      {{0xFF, 0xFF, 0xFF}, 231}, {{0xAA, 0x55, 0x00}, 130}, {{0xFF, 0x55, 0x55}, 203},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nearest256(c.c), c.index) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
  }
}

TEST(ColourMap, DirectColourSendsRgbButNeverTheAnsiNumbers) {
  EXPECT_EQ(TerminalColour({0x00, 0x00, 0xAA}, ColourDepth::kDirect), 0x0000AA);
  EXPECT_EQ(TerminalColour({0xFF, 0xFF, 0x55}, ColourDepth::kDirect), 0xFFFF55);
  // Packed as a number, black would be 0 and collide with an ANSI colour number, so the darkest
  // grey is sent in its place.
  EXPECT_EQ(TerminalColour({0, 0, 0}, ColourDepth::kDirect), 0x010101);
}

TEST(ColourMap, MonochromeLooks) {
  struct Case {
    uint8_t attr;
    MonoLook look;
  };
  const Case cases[] = {
      {0x07, {}},
      {0x0F, {.bold = true}},
      {0x70, {.reverse = true}},
      {0x78, {.reverse = true, .bold = true}},
      {0x01, {.underline = true}},
      {0x09, {.bold = true, .underline = true}},
      {0x00, {.invisible = true}},
      {0x1E, {.bold = true}},
      {0x5F, {.bold = true}},
      {0xF0, {.reverse = true}},
      // Equal colours other than black on black: plain, neither reversed nor underlined.
      {0x77, {}},
      {0x11, {}},
      {0xFF, {.bold = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(MonoAttr(c.attr), c.look) << std::hex << int(c.attr);
}

TEST(ColourMap, GlyphFallbacksForTerminalsWithoutUtf8) {
  for (int ch = 0; ch < 256; ++ch) {
    char a = Cp437LookAlike(static_cast<uint8_t>(ch));
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << ch;
    if (ch >= 0x20 && ch < 0x7F) {
      EXPECT_EQ(a, ch);
    }
  }
  EXPECT_EQ(Cp437LookAlike(0x81), 'u');
  EXPECT_EQ(Cp437LookAlike(0xC9), '+');
  EXPECT_EQ(Cp437LookAlike(0xB0), '#');
  // Every frame character has a line-drawing counterpart; single and double alike.
  struct Frame {
    uint8_t single, dbl;
    char acs;
  };
  const Frame frames[] = {{0xDA, 0xC9, 'l'}, {0xBF, 0xBB, 'k'}, {0xC0, 0xC8, 'm'},
                          {0xD9, 0xBC, 'j'}, {0xC4, 0xCD, 'q'}, {0xB3, 0xBA, 'x'},
                          {0xC3, 0xCC, 't'}, {0xB4, 0xB9, 'u'}, {0xC2, 0xCB, 'w'},
                          {0xC1, 0xCA, 'v'}, {0xC5, 0xCE, 'n'}};
  for (const Frame& f : frames) {
    EXPECT_EQ(Cp437AcsChar(f.single), f.acs);
    EXPECT_EQ(Cp437AcsChar(f.dbl), f.acs);
  }
  EXPECT_EQ(Cp437AcsChar(0xB2), 'a');
  // The full block gives the character '0', whereas the letter below gives the number 0, meaning
  // no line-drawing counterpart.
  EXPECT_EQ(Cp437AcsChar(0xDB), '0');
  EXPECT_EQ(Cp437AcsChar('A'), 0);
}

}  // namespace
}  // namespace tres::platform
