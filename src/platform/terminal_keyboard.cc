// Terminal input: raw bytes from standard input through the key decoder into the type-ahead
// buffer; the signal handlers that end the program in order.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/terminal_parts.h"

namespace tres::platform::terminal {

volatile sig_atomic_t gPendingSignal = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gResumed = 0;
int gWakeFd = -1;
bool gRestored = false;

namespace {

// A lone ESC waits this long for the rest of a sequence before it counts as the Esc key.
constexpr int kEscDelayMs = 50;
// The longest pause within one paste (see ReadInput).
constexpr uint64_t kPasteGapMs = 1000;

int gWakeWriteFd = -1;
volatile sig_atomic_t gExitThrown = 0;
// Requests to end that came after the first one while it was still unanswered.
volatile sig_atomic_t gUnanswered = 0;
// This many further requests before the program has answered the first (it is stuck outside
// any key wait) end it at once.
constexpr sig_atomic_t kForceAfter = 2;
termios gSavedTermios{};
bool gHaveSavedTermios = false;

// What a signal means to the program. Every signal of the system, 1..SIGRTMAX, whose default
// action would end the process on the spot (without the exit chain, leaving a report in clear,
// the screen showing it and the clipboard filled) has a handler: the real-time signals, the
// two the C library keeps for its threads and those without a name included. Only the signals
// whose default is to be ignored, to stop or to continue, and SIGKILL, keep their defaults.
enum class SignalKind {
  kDefault,    // ignored, stop or continue by default, or SIGKILL: left alone
  kResize,     // SIGWINCH
  kInterrupt,  // SIGINT, SIGQUIT: end in order, ignored while the reboot guard is installed
  kStop,       // SIGTSTP: OnTstp, ignored while the reboot guard is installed
  kCrash,      // a fault of the program (also when only sent by another process)
  kOwnWrite,   // SIGPIPE, SIGXFSZ: raised by a failing write of the program itself
  kEnd,        // every other: end in order like SIGTERM
};

SignalKind KindOf(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGTTIN:
    case SIGTTOU:
      return SignalKind::kDefault;
    case SIGWINCH:
      return SignalKind::kResize;
    case SIGINT:
    case SIGQUIT:
      return SignalKind::kInterrupt;
    case SIGTSTP:
      return SignalKind::kStop;
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
    case SIGFPE:
    case SIGILL:
    case SIGSYS:
    case SIGTRAP:
      return SignalKind::kCrash;
    case SIGPIPE:
    case SIGXFSZ:
      return SignalKind::kOwnWrite;
    default:
      return SignalKind::kEnd;
  }
}

// The way out that cannot run the exit chain: the report wiped through its handle, the keys
// cleared, the clipboard emptied, the terminal modes put back. Only async-signal-safe calls.
void EndAtOnce() {
  WipeSecretFileNow();
  ClearSecretRegionsNow();
  if (gHaveSavedTermios) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  WriteRestoreSequence(true);
}

// Every further request to end (any mix of SIGTERM, SIGHUP, SIGINT, SIGQUIT; a hang-up is
// often told twice: the kernel signals the session and the foreground group, and the
// terminal's end of input counts as one too) leaves the orderly end alone once it is on its
// way: it wipes the report and closes the record files. Only a program that has not answered
// the first request after two more is ended at once, the report wiped first.
void RequestEnd(int sig) {
  if (gPendingSignal == 0) {
    gPendingSignal = sig;
  } else if (!gExitThrown) {
    gUnanswered = gUnanswered + 1;
    if (gUnanswered >= kForceAfter) {
      EndAtOnce();
      _exit(128 + gPendingSignal);
    }
  }
}

// Sent by another process (kill, sigqueue), not raised by this one's own fault or write.
bool FromOutside(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
}

void OnSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  switch (KindOf(sig)) {
    case SignalKind::kResize:
      gResized = 1;
      break;
    case SignalKind::kCrash:
      if (!FromOutside(info)) {
        // A fault of the program itself: nothing orderly is possible any more, but the
        // report is wiped and the clipboard emptied before the default action ends the
        // process (the signal stays blocked here and strikes on the return).
        EndAtOnce();
        signal(sig, SIG_DFL);
        raise(sig);
        errno = savedErrno;
        return;
      }
      RequestEnd(sig);
      break;
    case SignalKind::kOwnWrite:
      // A write to a closed pipe or beyond the file size limit (ulimit -f) then fails with
      // EPIPE or EFBIG, which ends the program through its I/O error path with the report
      // wiped, instead of killing it in the middle of the report.
      if (!FromOutside(info)) {
        errno = savedErrno;
        return;
      }
      RequestEnd(sig);
      break;
    default:
      RequestEnd(sig);
      break;
  }
  if (gWakeWriteFd >= 0) (void)!write(gWakeWriteFd, "x", 1);
  errno = savedErrno;
}

// Blocked while a handler runs: every request to end, so that requests arriving together are
// counted one after the other.
sigset_t HandlerMask() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const SignalKind kind = KindOf(sig);
    if (kind == SignalKind::kEnd || kind == SignalKind::kInterrupt || kind == SignalKind::kResize) {
      sigaddset(&mask, sig);  // refused (and so left out) for the library's own two
    }
  }
  return mask;
}

// The C library refuses actions for the signals it keeps for its threads (32 and 33 on
// Linux); it installs its own only when a program cancels threads or changes ids with threads
// running, which this one never does, so until then the kernel's default would end it on the
// spot. Those get the same action through the system call: the library sets it on a stand-in
// signal, the kernel's form of it (flags and return trampoline included) is read back and set
// on the refused one, and the stand-in's own action is put back.
constexpr int kStandIn = SIGUSR1;

long RawAction(int sig, const void* act, void* old) {
  return syscall(SYS_rt_sigaction, sig, act, old, _NSIG / 8);
}

void SetAction(int sig, const struct sigaction& sa) {
  if (sigaction(sig, &sa, nullptr) == 0 || errno != EINVAL) return;
  alignas(16) unsigned char standIn[256] = {}, kernelForm[256] = {};
  if (RawAction(kStandIn, nullptr, standIn) != 0) return;
  sigaction(kStandIn, &sa, nullptr);
  RawAction(kStandIn, nullptr, kernelForm);
  RawAction(kStandIn, standIn, nullptr);
  RawAction(sig, kernelForm, nullptr);
}

void Handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sa.sa_mask = HandlerMask();
  sa.sa_flags = 0;  // no SA_RESTART: a wait is interrupted and sees the flag
  SetAction(sig, sa);
}

void HandleEnd(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  sa.sa_mask = HandlerMask();
  sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: a wait is interrupted and sees the flag
  SetAction(sig, sa);
}

// Ctrl-Z or kill -TSTP: the terminal is handed back as at the end (the program's rows blanked
// where there is no alternate screen, so no record or report stays on the screen under the
// shell; the normal screen, cursor and modes back), the program stops, and after the continue
// its modes come back and the next refresh repaints the whole screen. Only async-signal-safe
// calls.
void OnTstp(int sig) {
  const int savedErrno = errno;
  termios program{};
  const bool haveProgram = tcgetattr(STDIN_FILENO, &program) == 0;
  WriteRestoreSequence(true);
  if (gHaveSavedTermios) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  // The signal is blocked while its handler runs: let the stop happen here and now.
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(sig);
  // Continued.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Handle(sig, OnTstp);
  if (haveProgram) tcsetattr(STDIN_FILENO, TCSANOW, &program);
  WriteResumeSequence();
  gResumed = 1;
  gResized = 1;
  if (gWakeWriteFd >= 0) (void)!write(gWakeWriteFd, "x", 1);
  errno = savedErrno;
}

void DrainWake() {
  char buf[64];
  while (read(gWakeFd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

uint64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void CheckSignals() {
  if (gPendingSignal != 0 && !gExitThrown) {
    gExitThrown = 1;
    throw ProgramExit{128 + gPendingSignal};
  }
}

void InstallSignalHandlers() {
  if (!gHaveSavedTermios && tcgetattr(STDIN_FILENO, &gSavedTermios) == 0) {
    gHaveSavedTermios = true;
  }
  int fds[2];
  if (gWakeFd < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeFd = fds[0];
    gWakeWriteFd = fds[1];
  }
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const SignalKind kind = KindOf(sig);
    if (kind != SignalKind::kDefault && kind != SignalKind::kInterrupt &&
        kind != SignalKind::kStop) {
      HandleEnd(sig);
    }
  }
  SetInterruptSignalsMode(false);
}

void SetInterruptSignalsMode(bool ignored) {
  for (int sig : {SIGINT, SIGQUIT}) {
    if (ignored) {
      Handle(sig, SIG_IGN);
    } else {
      HandleEnd(sig);
    }
  }
  Handle(SIGTSTP, ignored ? SIG_IGN : OnTstp);
}

void RestoreSignalHandlers() {
  // A fault or a failing write after this still finds its handler.
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const SignalKind kind = KindOf(sig);
    if (kind != SignalKind::kDefault && kind != SignalKind::kCrash &&
        kind != SignalKind::kOwnWrite) {
      Handle(sig, SIG_DFL);
    }
  }
}

TerminalKeyboard::TerminalKeyboard(TerminalDisplay* display, Sound* sound)
    : display_(display), sound_(sound), decoder_(display->Utf8()) {
  // Sequences of the terminal description: what terminfo says the keys send.
  struct Cap {
    const char* name;
    KeyWord key;
  };
  static const Cap kCaps[] = {
      {"kcuu1", key::kUp},
      {"kcud1", key::kDown},
      {"kcub1", key::kLeft},
      {"kcuf1", key::kRight},
      {"khome", key::kHome},
      {"kend", key::kEnd},
      {"kpp", key::kPgUp},
      {"knp", key::kPgDn},
      {"kich1", key::kIns},
      {"kdch1", key::kDel},
      {"kb2", 0x4C00},
      {"kcbt", key::kShiftTab},
      {"kent", key::kEnter},
      {"kf1", key::kF1},
      {"kf2", key::kF2},
      {"kf3", key::kF3},
      {"kf4", key::kF4},
      {"kf5", key::kF5},
      {"kf6", key::kF6},
      {"kf7", key::kF7},
      {"kf8", key::kF8},
      {"kf9", key::kF9},
      {"kf10", key::kF10},
      {"kf11", key::kF11},
      {"kf12", key::kF12},
      // Extended names (ncurses): 3 Alt, 5 Ctrl.
      {"kUP5", 0x8D00},
      {"kDN5", 0x9100},
      {"kLFT5", key::kCtrlLeft},
      {"kRIT5", key::kCtrlRight},
      {"kHOM5", key::kCtrlHome},
      {"kEND5", key::kCtrlEnd},
      {"kPRV5", key::kCtrlPgUp},
      {"kNXT5", key::kCtrlPgDn},
      {"kIC5", 0x9200},
      {"kDC5", 0x9300},
      {"kUP3", 0x9800},
      {"kDN3", 0xA000},
      {"kLFT3", 0x9B00},
      {"kRIT3", 0x9D00},
      {"kHOM3", 0x9700},
      {"kEND3", 0x9F00},
      {"kPRV3", 0x9900},
      {"kNXT3", 0xA100},
      {"kIC3", 0xA200},
      {"kDC3", 0xA300},
  };
  for (const Cap& c : kCaps) {
    char* s = tigetstr(const_cast<char*>(c.name));
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) decoder_.AddSequence(s, c.key);
  }
  char* kbs = tigetstr(const_cast<char*>("kbs"));
  if (kbs != nullptr && kbs != reinterpret_cast<char*>(-1) && kbs[0] == '\b' && kbs[1] == 0) {
    decoder_.SetBackspaceSendsBs(true);
  }
}

void TerminalKeyboard::SetInterruptSignalsIgnored(bool ignored) {
  Keyboard::SetInterruptSignalsIgnored(ignored);
  SetInterruptSignalsMode(ignored);
}

// While the too-small notice is up the screen beneath is hidden, so no key may reach it: Esc
// and F10 end the program in order (as leaving the main list would), so does Ctrl-C unless
// the reboot guard holds it back, and every other key is dropped.
void TerminalKeyboard::NoticeKeys() {
  std::vector<KeyEvent> events;
  events.swap(events_);
  for (const KeyEvent& e : events) {
    if (e.unmappable) continue;
    const bool leave = e.key == key::kEsc || e.key == key::kF10 ||
                       (e.key == key::kCtrlC && !InterruptSignalsIgnored());
    if (leave) {
      gExitThrown = true;
      throw ProgramExit{0};
    }
  }
}

void TerminalKeyboard::DeliverEvents() {
  if (display_->TooSmall()) {
    NoticeKeys();
    return;
  }
  // What could not be taken beeps once for the whole piece of input and is named on the
  // message line.
  std::vector<KeyEvent> dropped;
  size_t i = 0;
  for (; i < events_.size() && Buffer().Count() < KeyBuffer::kCapacity; ++i) {
    if (events_[i].unmappable) {
      dropped.push_back(events_[i]);
    } else if (events_[i].key == key::kCtrlZ && !InterruptSignalsIgnored()) {
      // The terminal's suspend key, which raw mode turns into a key: without the reboot
      // guard it stops the program as the terminal would (OnTstp hands the terminal back
      // and takes it again after fg); with the guard it is a key like any other.
      raise(SIGTSTP);
    } else {
      Deliver(events_[i].key);
    }
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(i));
  if (!dropped.empty()) {
    sound_->Bell();
    NoteDropped(DroppedText(dropped));
  }
}

bool TerminalKeyboard::ReadInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
  const uint64_t pollStart = MonotonicNowMs();
  int n = poll(fds, gWakeFd >= 0 ? 2 : 1, timeoutMs);
  if (n < 0) return false;  // interrupted by a signal
  if (gWakeFd >= 0 && (fds[1].revents & POLLIN)) DrainWake();
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (quietSinceMs_ == 0) quietSinceMs_ = pollStart;
    return false;
  }
  char buf[256];
  ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
  if (got > 0) {
    // A terminal sends a paste in one stream: when it has been silent this long (time the
    // program spent busy elsewhere does not count), the paste's closing bracket is not coming
    // any more.
    const uint64_t quietFrom = quietSinceMs_ != 0 ? quietSinceMs_ : pollStart;
    if (MonotonicNowMs() - quietFrom > kPasteGapMs) decoder_.EndPaste();
    quietSinceMs_ = 0;
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)), events_);
    return true;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal is gone: end as on a hang-up.
    if (gPendingSignal == 0) gPendingSignal = SIGHUP;
  }
  return false;
}

void TerminalKeyboard::Poll(int timeoutMs) {
  CheckSignals();
  if (gExitThrown || gRestored) {
    // The program is ending and still asks for keys (a closing screen): let it leave.
    Deliver(key::kEsc);
    return;
  }
  DeliverEvents();  // keys decoded earlier that did not fit
  if (!Buffer().Empty()) return;
  uint64_t start = MonotonicNowMs();
  for (;;) {
    if (gResized) {
      display_->Resize();
      // The main list answers F12 by building itself again for the height the screen now
      // has (after a fall-back from 43/50 lines to 25).
      if (display_->TakeFellBack()) StuffKey(key::kF12);
      display_->Refresh();
      // The waiting screen may show what depends on the size (the main list's F12 caption):
      // its wait looks again before it goes on waiting.
      if (!Buffer().Empty() || timeoutMs >= 0) return;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      uint64_t spent = MonotonicNowMs() - start;
      wait = spent >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
    }
    // A copied text leaves the clipboard on time even while nobody types.
    if (const int clear = display_->ClipboardDueIn(); clear >= 0 && (wait < 0 || clear < wait)) {
      wait = clear;
    }
    bool got = ReadInput(wait);
    CheckSignals();
    // The rest of an escape sequence follows quickly or not at all.
    while (got && decoder_.Pending()) {
      if (!ReadInput(kEscDelayMs)) {
        decoder_.Flush(events_);
        break;
      }
    }
    if (!got && decoder_.Pending()) decoder_.Flush(events_);
    DeliverEvents();
    if (!Buffer().Empty()) return;
    if (timeoutMs >= 0 && MonotonicNowMs() - start >= static_cast<uint64_t>(timeoutMs)) return;
  }
}

}  // namespace tres::platform::terminal
