// The cell screen on a curses terminal.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/terminal_parts.h"

namespace tres::platform::terminal {

namespace {

// Reads the codeset of the current locale, so setlocale must have run before the constructor asks;
// either spelling counts.
bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Whether the terminal's (non-UTF-8) character set has the character.
bool Representable(wchar_t wc) {
  char buf[MB_LEN_MAX];
  std::mbstate_t st{};
  return std::wcrtomb(buf, wc, &st) != static_cast<size_t>(-1);
}

// The kernel's size comes first because it is current right after a window change; curses' LINES
// and COLS serve when the ioctl fails or reports a zero dimension.
void TerminalSize(int* rows, int* cols) {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  } else {
    *rows = LINES;
    *cols = COLS;
  }
}

}  // namespace

// Curses must already be running, as has_colors and COLORS depend on it. The colour depth is
// settled before AdapterFor, which reads it.
TerminalDisplay::TerminalDisplay() {
  utf8_ = LocaleIsUtf8();
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 0x1000000) {
      depth_ = ColourDepth::kDirect;
    } else if (COLORS >= 256) {
      depth_ = ColourDepth::k256;
    } else if (COLORS >= 16) {
      depth_ = ColourDepth::kAnsi16;
    } else if (COLORS >= 8) {
      depth_ = ColourDepth::kAnsi8;
    }
    // Pair 0 is the terminal's default and is not handed out: COLOR_PAIRS of 64 leaves pairs 1 to
    // 63.
    maxPairs_ = COLOR_PAIRS - 1;
  }
  if (maxPairs_ < 1) depth_ = ColourDepth::kNone;
  TerminalSize(&termRows_, &termCols_);
  adapter_ = AdapterFor(termRows_);
}

// The adapter class follows the terminal's current height, so that F12 is offered, and
// switches, only while the taller screen fits.
AdapterClass TerminalDisplay::AdapterFor(int rows) const {
  if (depth_ == ColourDepth::kNone) return AdapterClass::kMono;
  if (rows >= 50) return AdapterClass::kVga;
  if (rows >= 43) return AdapterClass::kEga;
  return AdapterClass::kColour;
}

bool TerminalDisplay::SetTallMode(bool on) {
  int tall = adapter_ == AdapterClass::kVga ? 50 : adapter_ == AdapterClass::kEga ? 43 : 0;
  if (tall == 0) return false;
  tallMode_ = on;
  screen_.SetRows(on ? tall : 25);
  forceFull_ = true;
  return true;
}

bool TerminalDisplay::TooSmall() const {
  return termRows_ < screen_.Rows() || termCols_ < kScreenCols;
}

void TerminalDisplay::Resize() {
  gResized = 0;
  if (gRestored) return;
  TerminalSize(&termRows_, &termCols_);
  resize_term(termRows_, termCols_);
  BlankRowsBeforeClear();  // the repaint starts with a clear
  clearok(curscr, TRUE);
  if (gResumed) {
    // The stop showed the cursor, while curses still thinks it is as it left it: told the
    // other state first, curses sends the right one again with the repaint.
    gResumed = 0;
    curs_set(screen_.GetCursorShape() == CursorShape::kHidden ? 1 : 0);
  }
  forceFull_ = true;
  adapter_ = AdapterFor(termRows_);
  if (tallMode_ && termRows_ < screen_.Rows()) {
    // The 43/50-line screen no longer fits: back to 25 lines, as F12 would (a terminal smaller
    // still then shows the notice for 25 lines).
    tallMode_ = false;
    screen_.SetRows(25);
    fellBack_ = true;
  }
}

// Hands out curses pair numbers from 1 up, one for each colour combination, and reuses them. With
// 63 pairs in use, a 64th combination empties the map and gets number 1 again; cells drawn with
// the old pair 1 would change colour, hence the forced redraw.
int TerminalDisplay::PairFor(int fg, int bg) {
  auto it = pairs_.find({fg, bg});
  if (it != pairs_.end()) return it->second;
  if (static_cast<int>(pairs_.size()) >= maxPairs_) {
    // Out of pairs (many palette changes): start over and redraw everything.
    pairs_.clear();
    forceFull_ = true;
  }
  int pair = static_cast<int>(pairs_.size()) + 1;
  init_extended_pair(pair, fg, bg);
  pairs_[{fg, bg}] = pair;
  return pair;
}

// Turns a cell into what curses must draw: first the character, by whichever route the terminal's
// character set allows, then either monochrome attributes or a colour pair. It may set forceFull_
// through PairFor.
TerminalDisplay::Drawn TerminalDisplay::Render(Cell c) {
  Drawn d;
  if (utf8_) {
    d.wc = static_cast<wchar_t>(Cp437ToUnicode(c.ch));
  } else if (char acs = Cp437AcsChar(c.ch); acs != 0) {
    // curses' own line-drawing character for the terminal (alternate character set).
    wchar_t wch[CCHARW_MAX + 1] = {};
    attr_t a = 0;
    short unusedPair = 0;
    getcchar(NCURSES_WACS(static_cast<unsigned char>(acs)), wch, &a, &unusedPair, nullptr);
    d.wc = wch[0] != 0 ? wch[0] : static_cast<wchar_t>(Cp437LookAlike(c.ch));
    d.attrs |= a;
  } else if (c.ch >= 0x20 && c.ch < 0x7F) {
    d.wc = c.ch;
  } else {
    wchar_t u = static_cast<wchar_t>(Cp437ToUnicode(c.ch));
    d.wc = Representable(u) ? u : static_cast<wchar_t>(Cp437LookAlike(c.ch));
  }
  if (depth_ == ColourDepth::kNone) {
    MonoLook m = MonoAttr(c.attr);
    if (m.invisible) {
      d.wc = L' ';
      d.attrs = A_NORMAL;
    }
    if (m.reverse) d.attrs |= A_REVERSE;
    if (m.bold) d.attrs |= A_BOLD;
    if (m.underline) d.attrs |= A_UNDERLINE;
    d.pair = 0;
    return d;
  }
  int fg, bg;
  if (depth_ == ColourDepth::kAnsi8 || depth_ == ColourDepth::kAnsi16) {
    if (ansiFor_ != screen_.PaletteRegisters()) {
      ansiFor_ = screen_.PaletteRegisters();
      ansi_ = AnsiPalette(ansiFor_);
    }
    const AnsiCell a = AnsiAttr(c.attr, ansi_, depth_);
    fg = a.fg;
    bg = a.bg;
    if (a.bold) d.attrs |= A_BOLD;
  } else {
    CellColours cc = AttrColours(c.attr, screen_.PaletteRegisters());
    fg = TerminalColour(cc.fg, depth_);
    bg = TerminalColour(cc.bg, depth_);
  }
  d.pair = PairFor(fg, bg);
  return d;
}

void TerminalDisplay::DrawNotice() {
  erase();
  char lines[3][80];
  std::snprintf(lines[0], sizeof lines[0], "The window is too small.");
  std::snprintf(lines[1], sizeof lines[1], "Please enlarge it to %d x %d.", kScreenCols,
                screen_.Rows());
  std::snprintf(lines[2], sizeof lines[2], "(now %d x %d; Esc or F10 ends TRESORIUM)", termCols_,
                termRows_);
  int top = std::max(0, termRows_ / 2 - 1);
  for (int i = 0; i < 3; ++i) {
    int len = static_cast<int>(std::strlen(lines[i]));
    int col = std::max(0, (termCols_ - len) / 2);
    mvaddnstr(top + i, col, lines[i], std::max(0, termCols_ - col));
  }
  curs_set(0);
}

void TerminalDisplay::DrawBorderArea() {
  if (termCols_ <= kScreenCols && termRows_ <= screen_.Rows()) return;
  cchar_t cc;
  wchar_t blank[2] = {L' ', 0};
  int pair = 0;
  if (depth_ != ColourDepth::kNone) {
    Rgb rgb = EgaRgb(screen_.Border());
    int colour =
        depth_ == ColourDepth::kAnsi8 ? NearestAnsi(rgb, 16) & 7 : TerminalColour(rgb, depth_);
    pair = PairFor(colour, colour);
  }
  setcchar(&cc, blank, A_NORMAL, 0, &pair);
  for (int r = 0; r < termRows_; ++r) {
    int from = r < screen_.Rows() ? kScreenCols : 0;
    for (int col = from; col < termCols_; ++col) mvadd_wch(r, col, &cc);
  }
  drawnBorder_ = screen_.Border();
}

namespace {

bool WhollyBlank(const CellScreen& screen) {
  for (int r = 1; r <= screen.Rows(); ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell cell = screen.At(r, c);
      if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0xF0) != 0) return false;
    }
  }
  return true;
}

}  // namespace

void TerminalDisplay::Refresh() {
  if (gRestored) return;  // curses would take the terminal back
  if (gResized) Resize();
  if (TooSmall()) {
    if (!noticeShown_ || forceFull_) {
      DrawNotice();
      noticeShown_ = true;
      forceFull_ = false;
      wnoutrefresh(stdscr);
      doupdate();
    }
    return;
  }
  if (noticeShown_) {  // large enough again
    noticeShown_ = false;
    erase();
    forceFull_ = true;
  }
  if (!forceFull_ && screen_.Version() == drawnVersion_) return;
  // A screen gone wholly blank (the end of a run, a refused sign-on included) is drawn by
  // curses with a clear, which a terminal without an alternate screen keeps in its
  // scrollback, the last answer typed with it: the rows are blanked line by line first.
  if (!forceFull_ && WhollyBlank(screen_)) BlankRowsBeforeClear();
  size_t cells = static_cast<size_t>(screen_.Rows()) * kScreenCols;
  if (drawn_.size() != cells) {
    drawn_.assign(cells, Drawn{});
    forceFull_ = true;
  }
  for (int pass = 0; pass < 2; ++pass) {
    bool full = forceFull_;
    for (int r = 1; r <= screen_.Rows(); ++r) {
      for (int c = 1; c <= kScreenCols; ++c) {
        Drawn d = Render(screen_.At(r, c));
        Drawn& old = drawn_[static_cast<size_t>(r - 1) * kScreenCols + (c - 1)];
        if (!full && d == old) continue;
        old = d;
        wchar_t str[2] = {d.wc, 0};
        cchar_t cc;
        int pair = d.pair < 0 ? 0 : d.pair;
        setcchar(&cc, str, static_cast<attr_t>(d.attrs), 0, &pair);
        mvadd_wch(r - 1, c - 1, &cc);
      }
    }
    if (full || drawnBorder_ != screen_.Border()) DrawBorderArea();
    // Running out of colour pairs midway asked for a full redraw: do it once more.
    if (!forceFull_ || full) break;
  }
  forceFull_ = false;
  switch (screen_.GetCursorShape()) {
    case CursorShape::kHidden:
      curs_set(0);
      break;
    case CursorShape::kNormal:
      curs_set(1);
      break;
    case CursorShape::kBlock:
      curs_set(2);
      break;
  }
  move(screen_.CursorRow() - 1, screen_.CursorCol() - 1);
  drawnVersion_ = screen_.Version();
  wnoutrefresh(stdscr);
  doupdate();
}

namespace {

// Packs three bytes at a time into 24 bits and reads them out as four 6-bit digits; missing bytes
// count as zero, and digits made only of them become '='. The single byte 0x41 gives 16, 16 and
// two pads: QQ==.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// OSC 52 for the clipboard ("c"): ESC ] 52 ; c ; base64 BEL. An empty text empties it.
void SendClipboard(const std::string& base64) {
  std::string seq = "\033]52;c;" + base64 + "\a";
  std::fwrite(seq.data(), 1, seq.size(), stdout);
  std::fflush(stdout);
  // seq holds a further copy of the text in base64; CopyToClipboard wipes its own two.
  ClearSecret(seq);
}

}  // namespace

bool TerminalDisplay::CopyToClipboard(std::string_view cp437, uint32_t clearAfterMs) {
  if (gRestored) return false;
  const char* ms = tigetstr(const_cast<char*>("Ms"));
  if (ms == nullptr || ms == reinterpret_cast<char*>(-1)) return false;
  std::string utf8 = Cp437ToUtf8(cp437);
  std::string encoded = Base64(utf8);
  SendClipboard(encoded);
  ClearSecret(utf8);
  ClearSecret(encoded);
  gClipboardFilled = 1;
  clipboardClearAtMs_ = MonotonicNowMs() + clearAfterMs;
  return true;
}

int TerminalDisplay::ClipboardDueIn() {
  if (!gClipboardFilled) return -1;
  const uint64_t now = MonotonicNowMs();
  if (now < clipboardClearAtMs_) return static_cast<int>(clipboardClearAtMs_ - now);
  ClearClipboard();
  return -1;
}

void TerminalDisplay::ClearClipboard() {
  std::fflush(stdout);
  EmptyClipboardNow();
}

volatile sig_atomic_t gClipboardFilled = 0;

void EmptyClipboardNow() {
  if (!gClipboardFilled) return;
  gClipboardFilled = 0;
  static const char kEmpty[] = "\033]52;c;\a";
  (void)!write(STDOUT_FILENO, kEmpty, sizeof kEmpty - 1);
}

}  // namespace tres::platform::terminal
