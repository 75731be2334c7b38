// The drawing surface: a PC text screen of 80 columns by 25, 43 or 50 rows. Each cell holds
// one code-page-437 byte and one attribute byte exactly like PC video memory
// (attribute: bits 0-3 foreground colour, bits 4-6 background, bit 7 bright background,
// since blink is always off). Everything the toolkit draws goes here; a Display renders it.
//
// Coordinates are 1-based everywhere, as in the screen layouts: row 1..Rows(), column 1..80.
// Writes outside the screen are clipped, never an error.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tres::platform {

inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { kNormal, kBlock, kHidden };

// The standard EGA palette (6-bit rgbRGB values) for the 16 palette registers.
inline constexpr std::array<uint8_t, 16> kDefaultPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

class CellScreen {
 public:
  explicit CellScreen(int rows = 25);

  int Rows() const { return rows_; }
  int Cols() const { return kScreenCols; }
  // Changes the number of rows (25, 43 or 50). Rows kept keep their content; new rows are
  // blanks in attribute 0x07. The cursor is clamped onto the screen.
  void SetRows(int rows);

  Cell At(int row, int col) const;  // a blank 0x07 cell outside the screen
  void Put(int row, int col, uint8_t ch, uint8_t attr);
  void PutCell(int row, int col, Cell c) { Put(row, col, c.ch, c.attr); }
  // Writes CP437 text from (row, col) rightwards in one attribute, clipped at column 80.
  void WriteText(int row, int col, std::string_view cp437, uint8_t attr);
  // Changes only the attributes of `count` cells from (row, col).
  void SetAttr(int row, int col, int count, uint8_t attr);
  // Fills the rectangle (inclusive corners) with one character and attribute.
  void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
  void Clear(uint8_t ch = ' ', uint8_t attr = 0x07) { Fill(1, 1, rows_, kScreenCols, ch, attr); }

  // Save and restore of a rectangle (inclusive corners, clipped to the screen when saved).
  struct Region {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<Cell> cells;
  };
  Region Save(int top, int left, int bottom, int right) const;
  void Restore(const Region& region);

  // Text of a row as CP437 bytes (columns 1..80), and of a part of it.
  std::string RowText(int row) const;
  std::string Text(int row, int col, int len) const;
  // The whole screen as UTF-8, one line per row, for test failure messages.
  std::string DumpUtf8() const;

  // Cursor: position (1-based) and shape.
  void SetCursor(int row, int col);
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void SetCursorShape(CursorShape s);
  CursorShape GetCursorShape() const { return cursorShape_; }

  // Palette registers (6-bit EGA rgbRGB values) and the border (overscan) register.
  uint8_t Palette(int index) const { return palette_[index & 15]; }
  const std::array<uint8_t, 16>& PaletteRegisters() const { return palette_; }
  void SetPalette(int index, uint8_t value);
  uint8_t Border() const { return border_; }
  void SetBorder(uint8_t value);
  // Blink attribute switch. Rendering always treats bit 7 as bright background; the switch is
  // kept so that callers can see what the program asked for.
  bool Blink() const { return blink_; }
  void SetBlink(bool on) {
    blink_ = on;
    ++version_;
  }

  // Bumped on every change; a display redraws only when it moved.
  uint64_t Version() const { return version_; }

 private:
  int rows_;
  std::vector<Cell> cells_;
  int cursorRow_ = 1, cursorCol_ = 1;
  CursorShape cursorShape_ = CursorShape::kNormal;
  std::array<uint8_t, 16> palette_ = kDefaultPalette;
  uint8_t border_ = 0;
  bool blink_ = true;
  uint64_t version_ = 0;
};

// Code page 437 <-> Unicode, the full 256-entry table (0x01-0x1F and 0x7F are their glyphs:
// 0x18 up arrow, 0x19 down arrow, ...; 0x00 and 0x20 are blanks, 0xFF a no-break space).
char32_t Cp437ToUnicode(uint8_t ch);
// -1 when the character has no CP437 equivalent.
int UnicodeToCp437(char32_t cp);
std::string Cp437ToUtf8(std::string_view cp437);
// Converts UTF-8 text to CP437; characters without an equivalent become '?', and so does
// each byte of malformed UTF-8.
std::string Utf8ToCp437(std::string_view utf8);
// The same, but nullopt when the text is not well-formed UTF-8 (bad lead or continuation
// byte, truncated, overlong, surrogate, above U+10FFFF).
std::optional<std::string> Utf8ToCp437Strict(std::string_view utf8);

// One UTF-8 character at s[pos]. kOk: *cp and *len (1-4) set. kInvalid: no character starts
// here (skip one byte). kTruncated: s ends inside what may be a character.
enum class Utf8Result { kOk, kInvalid, kTruncated };
Utf8Result DecodeUtf8(std::string_view s, size_t pos, char32_t* cp, size_t* len);

}  // namespace tres::platform
