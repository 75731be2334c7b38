/*
 * Keeps a text screen in memory as a row-major grid of character and attribute cells, together
 * with cursor, palette and border, and converts text between code page 437 and UTF-8. Rows and
 * columns count from 1. Drawing outside the grid is dropped and reading there yields a default
 * Cell, so callers may pass positions that are partly off screen. Changes to the screen state
 * raise version_, even when the new value equals the old one.
 */
#include "platform/cell_screen.h"

#include <algorithm>

namespace tres::platform {

namespace {

// Unicode for every CP437 byte. 0x00 shows as a blank; 0x01-0x1F and 0x7F are the PC glyphs.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The lead byte carries the length and the top bits, each following byte six more bits: 0x2588
// becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) {
  return kCp437[ch];
}

// Searches the table backwards, so U+00E9 gives 0x82. Control codes such as U+000A give -1,
// because the table holds glyphs at those positions. Byte 0x00 is never returned, since it shares
// the blank with 0x20.
int UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 1; i < 256; ++i) {
    if (i == 0x20) continue;
    if (kCp437[i] == cp) return i;
  }
  return -1;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char c : cp437) AppendUtf8(out, kCp437[c]);
  return out;
}

// Requires pos to be inside s. cp and len are written only with kOk, so a caller must choose its
// own step after a failure.
Utf8Result DecodeUtf8(std::string_view s, size_t pos, char32_t* cp, size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    *cp = c;
    *len = 1;
    return Utf8Result::kOk;
  }
  // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up matches no pattern and
  // leaves 0.
  size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  if (extra == 0) return Utf8Result::kInvalid;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
  // bytes.
  char32_t v = c & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    // Reached only while the bytes so far are well formed: E2 96 at the end of s is truncated, E2
    // 41 is invalid.
    if (pos + k >= s.size()) return Utf8Result::kTruncated;
    unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xC0) != 0x80) return Utf8Result::kInvalid;
    v = (v << 6) | (cc & 0x3F);
  }
  // Smallest value each length may encode. C0 80 decodes to 0, below 0x80, and is refused as an
  // overlong form; surrogates and values above 0x10FFFF are refused too.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (v < kMin[extra] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    return Utf8Result::kInvalid;
  }
  *cp = v;
  *len = extra + 1;
  return Utf8Result::kOk;
}

namespace {

// Converts; returns false at the first malformed byte when strict.
bool ConvertUtf8(std::string_view s, bool strict, std::string& out) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t len = 1;
    if (DecodeUtf8(s, i, &cp, &len) != Utf8Result::kOk) {
      if (strict) return false;
      // Only one byte is skipped, so decoding resumes at the next possible lead byte; a cut-off E2
      // 96 gives two question marks.
      out += '?';
      ++i;
      continue;
    }
    i += len;
    // ASCII bypasses the table search so that control codes such as LF survive. A valid character
    // without a CP437 equivalent becomes a single '?', in strict mode as well.
    int b = cp < 0x80 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return true;
}

}  // namespace

std::string Utf8ToCp437(std::string_view s) {
  std::string out;
  ConvertUtf8(s, false, out);
  return out;
}

// nullopt means malformed UTF-8 only, not a character that CP437 lacks.
std::optional<std::string> Utf8ToCp437Strict(std::string_view s) {
  std::string out;
  if (!ConvertUtf8(s, true, out)) return std::nullopt;
  return out;
}

CellScreen::CellScreen(int rows) : rows_(rows), cells_(static_cast<size_t>(rows) * kScreenCols) {}

void CellScreen::SetRows(int rows) {
  // At least one row must remain, as SetCursor clamps to the range 1 to rows_.
  if (rows < 1) rows = 1;
  // The width is constant and rows lie one after another, so the remaining rows keep their
  // contents; added rows hold default cells.
  cells_.resize(static_cast<size_t>(rows) * kScreenCols);
  rows_ = rows;
  cursorRow_ = std::min(cursorRow_, rows_);
  ++version_;
}

Cell CellScreen::At(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > kScreenCols) return Cell{};
  // Row 2, column 3 is element kScreenCols + 2.
  return cells_[static_cast<size_t>(row - 1) * kScreenCols + (col - 1)];
}

void CellScreen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > rows_ || col < 1 || col > kScreenCols) return;
  cells_[static_cast<size_t>(row - 1) * kScreenCols + (col - 1)] = Cell{ch, attr};
  ++version_;
}

// Takes one CP437 byte per cell, not UTF-8. Put does the clipping and nothing wraps: "ABCD" at
// column -1 shows only "CD", from column 1.
void CellScreen::WriteText(int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
}

// Recolours cells and leaves their characters alone. Positions off screen are skipped one by one,
// so a run starting left of column 1 still colours its visible part.
void CellScreen::SetAttr(int row, int col, int count, uint8_t attr) {
  for (int i = 0; i < count; ++i) {
    if (row < 1 || row > rows_ || col + i < 1 || col + i > kScreenCols) continue;
    cells_[static_cast<size_t>(row - 1) * kScreenCols + (col + i - 1)].attr = attr;
  }
  ++version_;
}

void CellScreen::Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  // Clipping first lets the loops index cells_ without further checks; a rectangle that is empty
  // or wholly outside paints nothing.
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, rows_);
  right = std::min(right, kScreenCols);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      cells_[static_cast<size_t>(r - 1) * kScreenCols + (c - 1)] = Cell{ch, attr};
    }
  }
  ++version_;
}

CellScreen::Region CellScreen::Save(int top, int left, int bottom, int right) const {
  Region r;
  // The clipped bounds are stored, not the requested ones, so that Restore pairs each cell with
  // its own position: columns 0 to 3 are saved as 1 to 3, three cells a row.
  r.top = std::max(top, 1);
  r.left = std::max(left, 1);
  r.bottom = std::min(bottom, rows_);
  r.right = std::min(right, kScreenCols);
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) r.cells.push_back(At(row, col));
  }
  return r;
}

void CellScreen::Restore(const Region& r) {
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      // Walks in the same row-by-row order as Save; the check covers a Region with fewer cells
      // than its bounds imply.
      if (i < r.cells.size()) PutCell(row, col, r.cells[i]);
      ++i;
    }
  }
}

std::string CellScreen::RowText(int row) const {
  return Text(row, 1, kScreenCols);
}

// Returns len raw CP437 bytes, with the default cell's character for positions off screen.
std::string CellScreen::Text(int row, int col, int len) const {
  std::string s;
  for (int i = 0; i < len; ++i) s += static_cast<char>(At(row, col + i).ch);
  return s;
}

std::string CellScreen::DumpUtf8() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    // Through the table a 0x00 cell comes out as a blank, so the dump contains no NUL bytes.
    out += Cp437ToUtf8(RowText(r));
    out += '\n';
  }
  return out;
}

void CellScreen::SetCursor(int row, int col) {
  // Unlike Put, a position off screen is moved to the nearest edge instead of being ignored.
  cursorRow_ = std::clamp(row, 1, rows_);
  cursorCol_ = std::clamp(col, 1, kScreenCols);
  ++version_;
}

void CellScreen::SetCursorShape(CursorShape s) {
  cursorShape_ = s;
  ++version_;
}

void CellScreen::SetPalette(int index, uint8_t value) {
  // The index wraps within 16 entries (17 sets entry 1), and only the low six bits of the value
  // are kept.
  palette_[index & 15] = value & 0x3F;
  ++version_;
}

void CellScreen::SetBorder(uint8_t value) {
  border_ = value;
  ++version_;
}

}  // namespace tres::platform
