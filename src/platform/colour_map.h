// How an attribute byte becomes terminal colours. The display emulates the 16 EGA palette
// registers: an attribute's foreground (bits 0-3) and background (bits 4-7; blink is off, so
// bit 7 is a bright background) index the registers, each holding a 6-bit rgbRGB value:
//
//   bit 0 blue 2/3   bit 1 green 2/3   bit 2 red 2/3
//   bit 3 blue 1/3   bit 4 green 1/3   bit 5 red 1/3
//
// The resulting RGB is sent as direct colour where the terminal has it, otherwise as the
// nearest of the 256 xterm colours, otherwise one of the 16 (or 8) ANSI colours chosen for
// the palette as a whole (AnsiPalette; the ANSI colours are taken with their VGA values, so
// the standard palette maps colour for colour). Without
// colours the attribute is shown in the monochrome manner: 0x70-like reverse, bit 3 bold,
// 0x01 underline, black on black invisible.
//
// For terminals that cannot show CP437 glyphs (not UTF-8), box drawing falls back to the
// curses alternate character set and other glyphs to ASCII look-alikes.
#pragma once
#include <array>
#include <cstdint>

namespace tres::platform {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class ColourDepth { kNone, kAnsi8, kAnsi16, k256, kDirect };

// RGB of a 6-bit EGA value (thirds of full intensity: 0x00, 0x55, 0xAA, 0xFF).
Rgb EgaRgb(uint8_t ega);
// Foreground and background RGB of an attribute under the given palette registers.
struct CellColours {
  Rgb fg, bg;
  bool operator==(const CellColours&) const = default;
};
CellColours AttrColours(uint8_t attr, const std::array<uint8_t, 16>& palette);

// Nearest xterm 256-colour index (cube 16-231 and grey ramp 232-255; 0-15 are not used
// because terminals differ in them).
int Nearest256(Rgb c);
// Nearest ANSI colour index (0-7 or 0-15) as a person sees it (distance in CIE L*a*b*, not
// in RGB); ties go to the higher index.
int NearestAnsi(Rgb c, int count);
// The colour number to hand to curses for the depth (0xRRGGBB for direct colour).
int TerminalColour(Rgb c, ColourDepth depth);
// The RGB a terminal shows for an ANSI colour (0-15, the VGA values) and for an xterm
// 256-colour index.
Rgb AnsiRgb(int index);
Rgb Xterm256Rgb(int index);
// WCAG contrast ratio of two colours (relative luminance of sRGB): 1 to 21.
double ContrastRatio(Rgb a, Rgb b);
// ANSI colours of the palette registers on terminals with 16 or 8 colours.
//   colour: 0-15 for each register, as foreground and as background on 16 colours, and as
//     foreground on 8 colours (8-15 then become bold 0-7).
//   background8: 0-7 for each register as a background on 8 colours.
// Each register takes the ANSI colour nearest to its value as a person sees it. Different
// values that share one ANSI colour are kept apart by lightness: a dark ANSI colour stays with
// the darkest of them and the others take its bright twin (a bright one stays with the
// lightest, the others take the dark twin). With the program's palette dark blue (register 5,
// the main list) and blue (register 1, its highlighted row, the entry screens and the message
// line) are both nearest to ANSI blue: the list stays blue and the highlight becomes bright
// blue. Eight colours have no bright backgrounds, so there a register moved up to a bright
// twin takes the nearest other colour as its background (magenta for register 1).
struct AnsiColours {
  std::array<int, 16> colour{};
  std::array<int, 16> background8{};
  bool operator==(const AnsiColours&) const = default;
};
AnsiColours AnsiPalette(const std::array<uint8_t, 16>& palette);

// An attribute on a terminal of 16 or 8 colours: foreground and background ANSI colours and,
// on 8 colours, bold for a bright foreground.
struct AnsiCell {
  int fg = 7, bg = 0;
  bool bold = false;
  bool operator==(const AnsiCell&) const = default;
};
AnsiCell AnsiAttr(uint8_t attr, const AnsiColours& ansi, ColourDepth depth);

struct MonoLook {
  bool reverse = false, bold = false, underline = false, invisible = false;
  bool operator==(const MonoLook&) const = default;
};
MonoLook MonoAttr(uint8_t attr);

// Alternate-character-set letter (terminfo acsc) for a CP437 line-drawing or symbol glyph,
// 0 when there is none (double lines fall back to single ones).
char Cp437AcsChar(uint8_t ch);
// ASCII look-alike of a CP437 byte (accents dropped, frames as + - |, shades as #).
char Cp437LookAlike(uint8_t ch);

}  // namespace tres::platform
