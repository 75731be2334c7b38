// The terminal platform: start-up and restoration of the terminal, the real clock and the
// bell.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_platform.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/terminal_parts.h"

// After our own headers: term.h defines a macro for every terminfo capability name.
#include <term.h>

namespace tres::platform {

namespace terminal {
namespace {

class RealClock : public Clock {
 public:
  explicit RealClock(TerminalDisplay* display) : display_(display) {}

  uint32_t TicksSinceMidnight() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    uint32_t ms = static_cast<uint32_t>(
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000);
    return TicksSinceMidnightAt(ms);
  }

  uint64_t MonotonicMs() override { return MonotonicNowMs(); }

  void DelayMs(uint32_t ms) override {
    display_->Refresh();
    uint64_t end = MonotonicNowMs() + ms;
    for (;;) {
      CheckSignals();
      uint64_t now = MonotonicNowMs();
      if (now >= end) break;
      // Sleep on the self-pipe so that a signal ends the delay at once.
      pollfd p{gWakeFd, POLLIN, 0};
      int wait = static_cast<int>(end - now);
      if (const int clear = display_->ClipboardDueIn(); clear >= 0 && clear < wait) wait = clear;
      poll(&p, gWakeFd >= 0 ? 1 : 0, wait);
      if (gResized) display_->Resize();
    }
    display_->Refresh();
  }

  LocalDateTime Now() override {
    time_t secs = time(nullptr);
    tm local{};
    localtime_r(&secs, &local);
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  }

 private:
  TerminalDisplay* display_;
};

// The PC speaker has no counterpart: tone and length are dropped, the bell rings.
class BellSound : public Sound {
 public:
  void Beep(int, int) override { Bell(); }
  void Bell() override { beep(); }
};

class TerminalPlatform : public RealPlatform {
 public:
  TerminalPlatform() : clock_(&display_), keyboard_(&display_, &sound_) {
    platform_.display = &display_;
    platform_.keyboard = &keyboard_;
    platform_.clock = &clock_;
    platform_.sound = &sound_;
    platform_.files = &PosixFiles();
    platform_.exitChain = &exitChain_;
    exitChain_.Push([this] { RestoreTerminal(); });
  }
  ~TerminalPlatform() override { RestoreTerminal(); }

  Platform& platform() override { return platform_; }
  ColourDepth Depth() const override { return display_.Depth(); }
  bool Utf8() const override { return display_.Utf8(); }

  void RestoreTerminal() override {
    if (restored_) return;
    restored_ = true;
    display_.ClearClipboard();
    gRestored = true;
    curs_set(1);
    endwin();
    // endwin leaves the alternate screen where the terminal has one; on those without one
    // (vt100, vt220, the Linux console) the program's screen would stay under the shell
    // prompt: the restore sequence clears it and puts attributes and cursor back everywhere.
    std::fflush(stdout);
    WriteRestoreSequence(false);
    RestoreSignalHandlers();
    std::fflush(stdout);
  }

 private:
  TerminalDisplay display_;
  RealClock clock_;
  BellSound sound_;
  TerminalKeyboard keyboard_;
  ExitChain exitChain_;
  Platform platform_;
  bool restored_ = false;
};

bool gStarted = false;

constexpr int kMinRows = 25;
// How long a terminal asked to grow at start has to do so.
constexpr int kResizeWaitMs = 500;

// The bytes that give the terminal back, worked out from its description at start so that a
// signal handler can write them without asking curses (padding already applied by tputs).
// kAfterEndwin follows endwin on the normal way out; kEmergency stands in for endwin when
// the program must leave at once.
struct RestoreBytes {
  char bytes[4096];  // room for the row blanking (AppendBlankRows), padding included
  size_t len = 0;
};
RestoreBytes gAfterEndwin, gEmergency, gBlankRows, gResume;
RestoreBytes* gAppendTo = nullptr;

void AppendRestoreByte(RestoreBytes* to, int c) {
  if (to->len < sizeof to->bytes) to->bytes[to->len++] = static_cast<char>(c);
}

int AppendToCurrent(int c) {
  if (gAppendTo != nullptr) AppendRestoreByte(gAppendTo, c);
  return c;
}

// A capability's string, nullptr when the terminal has none.
const char* CapString(const char* cap) {
  char* s = tigetstr(const_cast<char*>(cap));
  return s == nullptr || s == reinterpret_cast<char*>(-1) || *s == 0 ? nullptr : s;
}

void AppendCapString(RestoreBytes* to, const char* s) {
  if (s == nullptr) return;
  gAppendTo = to;
  tputs(s, 1, AppendToCurrent);
  gAppendTo = nullptr;
}

void AppendCap(RestoreBytes* to, const char* cap) {
  AppendCapString(to, CapString(cap));
}

bool HasCap(const char* cap) {
  return CapString(cap) != nullptr;
}

// Terminals without an alternate screen keep what "clear" takes off the screen in their
// scrollback (tmux, for one): the rows the program draws on (50 at most) are first blanked
// line by line, which scrolls nothing, so that no report or record text on the screen at
// the end is left there.
void AppendBlankRows(RestoreBytes* to) {
  const char* cup = CapString("cup");
  const char* el = CapString("el");
  if (cup == nullptr || el == nullptr) return;
  for (int row = 0; row < 50; ++row) {
    AppendCapString(to, tiparm(cup, row, 0));
    AppendCapString(to, el);
  }
}

bool WindowSize(int* rows, int* cols) {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

// A terminal smaller than the 80 x 25 screen is asked once to grow (the window-size control
// sequence; terminals that do not take it ignore it) and given a moment to do so. False, with
// the sizes in the reason, when it still is too small.
bool EnsureStartSize(std::string* error) {
  int rows = 0, cols = 0;
  if (!WindowSize(&rows, &cols)) return true;  // size unknown: curses' own idea counts
  if (rows >= kMinRows && cols >= kScreenCols) return true;
  char request[32];
  int len =
      std::snprintf(request, sizeof request, "\033[8;%d;%dt", rows < kMinRows ? kMinRows : rows,
                    cols < kScreenCols ? kScreenCols : cols);
  (void)!write(STDOUT_FILENO, request, static_cast<size_t>(len));
  for (int waited = 0; waited < kResizeWaitMs; waited += 20) {
    poll(nullptr, 0, 20);
    if (WindowSize(&rows, &cols) && rows >= kMinRows && cols >= kScreenCols) return true;
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "the terminal is too small: it has %d x %d, TRESORIUM needs %d x %d\n"
                "(columns x lines). Please enlarge the window and start it again.",
                cols, rows, kScreenCols, kMinRows);
  *error = text;
  return false;
}

}  // namespace

void PrepareRestoreSequence() {
  // Without an alternate screen the program's screen is cleared instead, so that the shell
  // prompt starts on an empty screen.
  const bool altScreen = HasCap("rmcup");
  gAfterEndwin.len = gEmergency.len = gBlankRows.len = gResume.len = 0;
  if (!altScreen) {
    AppendBlankRows(&gBlankRows);
    AppendCap(&gAfterEndwin, "clear");
  }
  AppendCap(&gAfterEndwin, "sgr0");
  AppendCap(&gAfterEndwin, "cnorm");
  AppendCap(&gAfterEndwin, "BD");  // bracketed paste off
  AppendCap(&gEmergency, "BD");
  AppendCap(&gEmergency, "sgr0");
  AppendCap(&gEmergency, "rmkx");
  AppendCap(&gEmergency, altScreen ? "rmcup" : "clear");
  AppendCap(&gEmergency, "cnorm");
  for (char c : {'\r', '\n'}) AppendRestoreByte(&gEmergency, c);
  // Back from a stop: what the emergency bytes undid, before the full repaint.
  if (altScreen) AppendCap(&gResume, "smcup");
  AppendCap(&gResume, "smkx");
  AppendCap(&gResume, "BE");
}

void WriteResumeSequence() {
  if (gResume.len > 0) (void)!write(STDOUT_FILENO, gResume.bytes, gResume.len);
}

void EnableBracketedPaste() {
  // Pastes come bracketed where the terminal description says how (BE), so that the keyboard
  // can keep a pasted text's line breaks from acting as keys (key_decoder.h).
  RestoreBytes on;
  AppendCap(&on, "BE");
  if (on.len > 0) (void)!write(STDOUT_FILENO, on.bytes, on.len);
}

void BlankRowsBeforeClear() {
  if (gBlankRows.len > 0) (void)!write(STDOUT_FILENO, gBlankRows.bytes, gBlankRows.len);
}

void WriteRestoreSequence(bool emergency) {
  EmptyClipboardNow();
  BlankRowsBeforeClear();
  const RestoreBytes& r = emergency ? gEmergency : gAfterEndwin;
  if (r.len > 0) (void)!write(STDOUT_FILENO, r.bytes, r.len);
}

}  // namespace terminal

std::unique_ptr<RealPlatform> MakeTerminalPlatform(std::string* error) {
  auto fail = [error](const char* why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (terminal::gStarted) return fail("the terminal platform is already running");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return fail("standard input and output must be a terminal");
  }
  if (std::string tooSmall; !terminal::EnsureStartSize(&tooSmall)) {
    if (error != nullptr) *error = tooSmall;
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  terminal::InstallSignalHandlers();  // saves the terminal modes before curses changes them
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) {
    terminal::RestoreSignalHandlers();
    return fail("the terminal type (TERM) is unknown or unusable");
  }
  // A full-screen program needs to place the cursor; a terminal without that (TERM=dumb)
  // would show one garbled line while the program waits for answers typed blind.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(term);
    terminal::RestoreSignalHandlers();
    return fail("the terminal type (TERM) cannot position the cursor");
  }
  terminal::PrepareRestoreSequence();
  terminal::EnableBracketedPaste();
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);  // keypad transmit mode: what terminfo's key strings describe
  // curses installed its own handlers in newterm: ours take over (SIGTSTP too: OnTstp).
  terminal::InstallSignalHandlers();
  SetEndRequestCheck(&terminal::CheckSignals);
  terminal::gStarted = true;
  return std::make_unique<terminal::TerminalPlatform>();
}

}  // namespace tres::platform
