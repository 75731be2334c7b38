// The terminal platform: start-up and restoration of the terminal, the real clock and the
// bell.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_platform.h"

#include <curses.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/terminal_parts.h"

namespace tres::platform {

namespace terminal {
namespace {

class RealClock : public Clock {
 public:
  explicit RealClock(TerminalDisplay* display) : display_(display) {}

  uint32_t BiosTicks() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    uint32_t ms = static_cast<uint32_t>(
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000);
    return BiosTicksAtMs(ms);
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
      poll(&p, gWakeFd >= 0 ? 1 : 0, static_cast<int>(end - now));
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
    gRestored = true;
    curs_set(1);
    endwin();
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

}  // namespace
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
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);  // keypad transmit mode: what terminfo's key strings describe
  // curses installed its own handlers in newterm: ours take over (SIGTSTP stays curses').
  terminal::InstallSignalHandlers();
  terminal::gStarted = true;
  return std::make_unique<terminal::TerminalPlatform>();
}

}  // namespace tres::platform
