// The virtual console: the whole machine in memory, for tests and benchmarks. It plays the
// display (a cell screen that is never rendered), the keyboard (keys typed by the test),
// the clock (virtual time), the sound (recorded beeps), the printer (recorded bytes) and the
// exit chain; files are the real POSIX file layer in the current directory.
//
//   VirtualConsole vc;                 // 25 rows, VGA class, colour
//   ScopedPlatform use(&vc.platform());
//   vc.Keys("F2");  vc.Type("abc");  vc.Keys("Enter");
//   vc.OnWait([&] { EXPECT_EQ(vc.Text(3, 5, 4), "Code"); vc.Keys("Esc"); });
//   RunTheScreen();
//   EXPECT_EQ(vc.Beeps().size(), 1u);
//
// Keys. Typed keys go through the keyboard filter into the 15-key type-ahead buffer at once,
// as if typed before the program looked; keys that do not fit wait and follow as the program
// reads (they are never dropped, unlike keys stuffed by the program). Keys can also be
// scheduled at a later virtual time.
//
// Waiting. When the program waits for a key and none is there, the console runs the next
// step queued with OnWait (or else the hook of SetWaitHook), where the test may look at the
// screen and type more. If the wait blocks without a time-out and still no key is there (and
// none is scheduled later), it throws NoMoreKeys, so a test never hangs. A wait with a time-out
// lets virtual time jump: to the next scheduled key, or by the whole time-out. A program that
// waits with time-outs for longer than the idle allowance (default one virtual day) without
// reading a key also gets NoMoreKeys.
//
// Time. Virtual milliseconds move only through AdvanceMs, DelayMs and the waits above. The
// monotonic clock starts at 0; the wall clock (Now and TicksSinceMidnight) starts at 2026-01-15
// 09:30:00 and moves with it, and can be set.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tres::platform {

// Thrown by a key wait that can never end: the test has typed nothing more.
struct NoMoreKeys {
  std::string screen;  // the screen at that moment (UTF-8 dump)
};

class VirtualConsole {
 public:
  struct BeepRecord {
    int hz;
    int ms;
    bool operator==(const BeepRecord&) const = default;
  };

  explicit VirtualConsole(int rows = 25, AdapterClass adapter = AdapterClass::kVga,
                          bool colour = true);
  ~VirtualConsole();
  VirtualConsole(const VirtualConsole&) = delete;
  VirtualConsole& operator=(const VirtualConsole&) = delete;

  // The aggregate to install with ScopedPlatform.
  Platform& platform() { return platform_; }
  CellScreen& Screen() { return display_.screen; }
  ExitChain& Exits() { return exitChain_; }
  // Replaces the file layer (for instance with a fault-injecting one); nullptr puts the
  // POSIX one back.
  void SetFiles(FileSystem* files);

  // --- keys ---
  // Types text (UTF-8, converted to CP437) as character keys; '\r' and '\n' are Enter, '\t'
  // Tab, '\b' Backspace, '\x1b' Esc, other control characters Ctrl + letter.
  void Type(std::string_view text);
  // Types named keys separated by blanks (names as KeyFromName takes them). An unknown name
  // throws std::invalid_argument.
  void Keys(std::string_view names);
  void Key(KeyWord k);
  // Schedules keys at a later virtual time (milliseconds from now).
  void TypeAfter(uint64_t delayMs, std::string_view text);
  void KeysAfter(uint64_t delayMs, std::string_view names);
  void KeyAfter(uint64_t delayMs, KeyWord k);
  // Keys typed but not yet in the buffer (overflow and scheduled ones).
  size_t PendingKeys() const { return pending_.size(); }
  // Steps run one per key wait that finds no key, in order.
  void OnWait(std::function<void()> step);
  // OnWait steps not run yet (a test can check that the program waited as often as planned).
  size_t WaitStepsLeft() const { return waitSteps_.size(); }
  // Run at a key wait that finds no key once the OnWait steps are used up.
  void SetWaitHook(std::function<void()> hook);
  // Longest stretch of virtual time a program may wait with time-outs without reading a key
  // before the wait throws NoMoreKeys.
  void SetIdleAllowanceMs(uint64_t ms) { idleAllowanceMs_ = ms; }
  // Number of key waits (blocking or with time-out) the program has made.
  int KeyWaits() const { return keyWaits_; }

  // --- time ---
  void AdvanceMs(uint64_t ms);
  uint64_t NowMs() const { return nowMs_; }
  // Sets the wall clock (local date and time); time of day also moves TicksSinceMidnight.
  void SetNow(const LocalDateTime& t);
  // Sets the wall clock's time of day so that TicksSinceMidnight reads `ticks` now.
  void SetTicksSinceMidnight(uint32_t ticks);
  // Sum of all DelayMs calls.
  uint64_t DelayedMs() const { return delayedMs_; }

  // --- screen ---
  platform::Cell Cell(int row, int col) const { return display_.screen.At(row, col); }
  uint8_t Attr(int row, int col) const { return display_.screen.At(row, col).attr; }
  // CP437 bytes of `len` cells from (row, col).
  std::string Text(int row, int col, int len) const { return display_.screen.Text(row, col, len); }
  std::string RowText(int row) const { return display_.screen.RowText(row); }
  // Position (row, column) of the first occurrence of CP437 text, searching row by row; rows
  // and columns are 0 when it is nowhere on the screen.
  struct Position {
    int row = 0, col = 0;
    bool operator==(const Position&) const = default;
  };
  Position Find(std::string_view cp437) const;
  // The whole screen as UTF-8, one line per row.
  std::string Dump() const { return display_.screen.DumpUtf8(); }
  int Refreshes() const { return display_.refreshes; }
  // Runs at each refresh: what the terminal would show then.
  void OnRefresh(std::function<void()> fn) { display_.onRefresh = std::move(fn); }

  // --- clipboard ---
  // Whether the display takes clipboard texts (default yes).
  void SetClipboardAvailable(bool on) { display_.clipboardAvailable = on; }
  // The terminal was resized to a height of another adapter class (SIGWINCH).
  void SetAdapter(AdapterClass a) { display_.adapter = a; }
  // The clipboard's text (CP437) now: "" once it has been emptied.
  std::string Clipboard() const {
    return nowMs_ < display_.clipboardClearAtMs ? display_.clipboard : std::string();
  }

  // --- sound ---
  const std::vector<BeepRecord>& Beeps() const { return sound_.beeps; }
  int Bells() const { return sound_.bells; }
  void ClearSound() {
    sound_.beeps.clear();
    sound_.bells = 0;
  }

  // --- printer ---
  void SetPrinterReady(bool ready) { printer_.ready = ready; }
  // Writes fail from the (n+1)-th Write call on (counted over the console's life).
  void FailPrinterWritesAfter(int okWrites) { printer_.failAfter = okWrites; }
  void SetPrinterEndFails(bool fails) { printer_.endFails = fails; }
  // Jobs handed over by End stay waiting under this name ("" : they leave at once).
  void SetPrinterJobWaits(std::string name) { printer_.waitingName = std::move(name); }
  // All bytes written by successful Write calls, and the jobs handed over by End.
  const std::string& PrinterBytes() const { return printer_.bytes; }
  const std::vector<std::string>& PrinterJobs() const { return printer_.jobs; }
  bool PrinterJobOpen() const { return printer_.open; }

 private:
  struct VDisplay : Display {
    CellScreen screen;
    AdapterClass adapter;
    bool colour;
    bool tallMode;
    int refreshes = 0;
    bool clipboardAvailable = true;
    std::string clipboard;
    uint64_t clipboardClearAtMs = 0;
    const uint64_t* nowMs = nullptr;
    VDisplay(int rows, AdapterClass a, bool c);
    CellScreen& Screen() override { return screen; }
    AdapterClass Adapter() const override { return adapter; }
    bool IsColour() const override { return colour; }
    bool SetTallMode(bool on) override;
    bool TallMode() const override { return tallMode; }
    std::function<void()> onRefresh;
    void Refresh() override {
      ++refreshes;
      if (onRefresh) onRefresh();
    }
    bool CopyToClipboard(std::string_view cp437, uint32_t clearAfterMs) override {
      if (!clipboardAvailable) return false;
      clipboard = std::string(cp437);
      clipboardClearAtMs = *nowMs + clearAfterMs;
      return true;
    }
  };
  struct VKeyboard : Keyboard {
    VirtualConsole* vc = nullptr;
    void Poll(int timeoutMs) override { vc->Poll(timeoutMs); }
    void BeforeWait() override { vc->display_.Refresh(); }
    void Feed(KeyWord k) { Deliver(k); }
  };
  struct VClock : Clock {
    VirtualConsole* vc = nullptr;
    uint32_t TicksSinceMidnight() override;
    uint64_t MonotonicMs() override { return vc->nowMs_; }
    void DelayMs(uint32_t ms) override;
    LocalDateTime Now() override;
  };
  struct VSound : Sound {
    std::vector<BeepRecord> beeps;
    int bells = 0;
    void Beep(int hz, int ms) override { beeps.push_back({hz, ms}); }
    void Bell() override { ++bells; }
  };
  struct VPrinter : PrinterPort {
    bool ready = true;
    bool open = false;
    bool endFails = false;
    int failAfter = -1;
    int writes = 0;
    std::string bytes, job;
    std::vector<std::string> jobs;
    std::string waitingName, waiting;
    bool Ready() override { return ready; }
    bool Begin() override;
    bool Write(std::string_view b) override;
    bool End() override;
    std::string WaitingJob() const override { return waiting; }
  };
  struct PendingKey {
    uint64_t dueMs;
    KeyWord key;
  };

  void Schedule(uint64_t dueMs, KeyWord k);
  // Moves due keys into the buffer while there is room.
  void DeliverDue();
  bool HasDueKey() const { return !pending_.empty() && pending_.front().dueMs <= nowMs_; }
  void Poll(int timeoutMs);
  bool RunWaitStep();
  [[noreturn]] void ThrowNoMoreKeys();
  void ParseNames(std::string_view names, std::vector<KeyWord>& out) const;
  void CharKeys(std::string_view text, std::vector<KeyWord>& out) const;

  VDisplay display_;
  VKeyboard keyboard_;
  VClock clock_;
  VSound sound_;
  VPrinter printer_;
  ExitChain exitChain_;
  Platform platform_;

  std::deque<PendingKey> pending_;  // ordered by dueMs, stable
  std::deque<std::function<void()>> waitSteps_;
  std::function<void()> waitHook_;
  uint64_t nowMs_ = 0;
  int64_t wallOffsetMs_ = 0;  // wall clock in ms since 1970-01-01 (local) = nowMs_ + offset
  uint64_t delayedMs_ = 0;
  uint64_t idleAllowanceMs_ = 86400000;
  uint64_t lastKeyMs_ = 0;  // virtual time at which a key last reached the buffer
  int keyWaits_ = 0;
  int emptyPolls_ = 0;  // polls without a key at the same virtual time
  uint64_t emptyPollsAtMs_ = 0;
};

}  // namespace tres::platform
