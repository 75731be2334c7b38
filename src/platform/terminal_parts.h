// Pieces of the terminal platform shared by its source files (not for use elsewhere).
//
// Screen layout on the terminal: the cell screen occupies the top-left 80 x Rows() cells;
// whatever the terminal has beyond that (right of column 80, below the last row) shows the
// border (overscan) colour. A terminal smaller than the current mode shows only a centred
// notice until it is made large enough; meanwhile Esc and F10 (and Ctrl-C without the reboot
// guard) end the program in order and every other key is dropped.
#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/colour_map.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace tres::platform::terminal {

// Set by the signal handlers; read by the keyboard and the clock.
extern volatile sig_atomic_t gPendingSignal;  // a request to end (SIGTERM, SIGHUP, ...) or 0
extern volatile sig_atomic_t gResized;        // SIGWINCH seen
extern volatile sig_atomic_t gResumed;        // continued after a stop (SIGTSTP)
extern int gWakeFd;                           // read end of the self-pipe the handlers write
extern bool gRestored;                        // the terminal has been given back
// The program has put a text on the terminal's clipboard that is not emptied yet.
extern volatile sig_atomic_t gClipboardFilled;

// Sends the OSC 52 that empties the clipboard if the program filled it (async-signal-safe).
void EmptyClipboardNow();

// Throws ProgramExit when a terminating signal has arrived.
void CheckSignals();

// The terminal's restore bytes (attributes, cursor, keypad, normal screen; the program's rows
// blanked and a clear where the terminal has no alternate screen), taken from its description
// once curses has loaded it.
void PrepareRestoreSequence();
// Writes them (async-signal-safe), the clipboard emptied first (EmptyClipboardNow).
// emergency: in place of endwin, when leaving at once or stopping; otherwise after endwin.
void WriteRestoreSequence(bool emergency);
// On a terminal without an alternate screen, blanks the program's rows line by line, so that
// a clear of the screen that follows puts none of their text into the terminal's scrollback.
// Nothing elsewhere.
void BlankRowsBeforeClear();
// After a stop and continue: the terminal's program modes again (alternate screen, keypad,
// bracketed paste), as the emergency restore left them (async-signal-safe). The screen itself
// is repainted by the next refresh (gResumed).
void WriteResumeSequence();
// Switches the terminal's bracketed paste mode on (where its description has it).
void EnableBracketedPaste();

class TerminalDisplay : public Display {
 public:
  TerminalDisplay();
  CellScreen& Screen() override { return screen_; }
  AdapterClass Adapter() const override { return adapter_; }
  bool IsColour() const override { return depth_ != ColourDepth::kNone; }
  bool SetTallMode(bool on) override;
  bool TallMode() const override { return tallMode_; }
  void Refresh() override;
  // OSC 52 (the terminal description's Ms capability says the terminal takes it).
  bool CopyToClipboard(std::string_view cp437, uint32_t clearAfterMs) override;
  // Milliseconds until the clipboard is to be emptied (-1: nothing on it); empties it when
  // that time has come.
  int ClipboardDueIn();
  // Empties the clipboard now if the program put something there (at the end of the run).
  void ClearClipboard();

  // After SIGWINCH: takes the new terminal size and redraws everything.
  void Resize();
  // True while the terminal cannot show the current mode.
  bool TooSmall() const;
  // True once after Resize fell back from 43/50 lines to 25 because the taller screen no
  // longer fit.
  bool TakeFellBack() { return std::exchange(fellBack_, false); }
  ColourDepth Depth() const { return depth_; }
  bool Utf8() const { return utf8_; }

 private:
  struct Drawn {
    wchar_t wc = 0;
    unsigned long attrs = 0;
    int pair = -1;
    bool operator==(const Drawn&) const = default;
  };
  AdapterClass AdapterFor(int rows) const;
  Drawn Render(Cell c);
  int PairFor(int fg, int bg);
  void DrawNotice();
  void DrawBorderArea();

  CellScreen screen_{25};
  AdapterClass adapter_ = AdapterClass::kColour;
  ColourDepth depth_ = ColourDepth::kNone;
  bool utf8_ = true;
  bool tallMode_ = false;
  bool forceFull_ = true;
  bool noticeShown_ = false;
  bool fellBack_ = false;
  uint64_t clipboardClearAtMs_ = 0;
  uint64_t drawnVersion_ = ~uint64_t{0};
  int termRows_ = 0, termCols_ = 0;
  std::vector<Drawn> drawn_;
  std::map<std::pair<int, int>, int> pairs_;
  int maxPairs_ = 0;
  uint8_t drawnBorder_ = 0xFF;
  // ANSI colours of the palette registers (16 and 8 colours), for the palette in ansiFor_.
  std::array<uint8_t, 16> ansiFor_{};
  AnsiColours ansi_ = AnsiPalette(ansiFor_);
};

class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(TerminalDisplay* display, Sound* sound);
  void SetInterruptSignalsIgnored(bool ignored) override;

 protected:
  void Poll(int timeoutMs) override;
  void BeforeWait() override { display_->Refresh(); }

 private:
  // Reads what the terminal has sent; false when nothing came.
  bool ReadInput(int timeoutMs);
  // Hands decoded keys to the buffer while it has room; the rest wait in events_ (a paste
  // is not cut off at 15 characters). While the too-small notice is up, NoticeKeys instead.
  void DeliverEvents();
  void NoticeKeys();

  TerminalDisplay* display_;
  Sound* sound_;
  KeyDecoder decoder_;
  std::vector<KeyEvent> events_;
  uint64_t quietSinceMs_ = 0;  // since when the terminal has sent nothing (0: not known)
};

// Signal dispositions of the terminal platform.
void InstallSignalHandlers();
void SetInterruptSignalsMode(bool ignored);
void RestoreSignalHandlers();

uint64_t MonotonicNowMs();

}  // namespace tres::platform::terminal
