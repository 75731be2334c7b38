// The machine the program runs on: display, keyboard, clock, sound, printer, files and the
// exit chain. Each facility is an interface with a real implementation (terminal, CUPS,
// POSIX) and an in-memory one for tests (the virtual console). The program's entry makes one
// Platform and hands it to the main sequence, which passes it, or the part a module uses (the
// screen toolkit its ui::Context of display, keyboard and sound), to what needs it; a test
// passes its virtual console's. Current() is the installed one (main installs it, a test with
// ScopedPlatform); outside the platform only main reaches it, and inside only the progress
// refresh, which renders the installed display. Nothing else in the program touches the
// operating system directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/key_buffer.h"
#include "platform/keys.h"

namespace tres::platform {

class FileSystem;           // platform/files.h
enum class IoResult : int;  // platform/files.h
class Clock;

// Adapter class, decided at start from the terminal: at least 50 rows VGA (25/50 lines),
// 43-49 rows EGA (25/43), 25-42 rows a colour adapter without font switching, no colours
// monochrome.
enum class AdapterClass { kMono, kColour, kEga, kVga };

class Display {
 public:
  virtual ~Display() = default;
  virtual CellScreen& Screen() = 0;
  virtual AdapterClass Adapter() const = 0;
  // The toolkit's colour-display test: false on monochrome, where palette calls are skipped.
  virtual bool IsColour() const = 0;
  // Tall mode, the line-mode switch (the old machine's 8x8 font): on gives 50 rows on VGA and
  // 43 on EGA, off gives 25. False, and nothing changed, when the adapter cannot switch.
  virtual bool SetTallMode(bool on) = 0;
  virtual bool TallMode() const = 0;
  // Renders the cell screen to the device (only what changed).
  virtual void Refresh() = 0;
  // Puts a text (CP437) on the terminal's clipboard and empties the clipboard again after
  // clearAfterMs, or when the program ends if that is sooner. False, and nothing sent, when
  // the terminal does not take clipboard texts.
  virtual bool CopyToClipboard(std::string_view, uint32_t /*clearAfterMs*/) { return false; }
};

// Keyboard: decodes device input into key words and appends them to the type-ahead buffer,
// after passing each through the installed filter (the keyboard translator and reboot guard).
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Blocks until a key is waiting (refreshing the display first), removes and returns it.
  KeyWord ReadKey();
  // True when a key is waiting; polls the device without blocking.
  bool KeyPressed();
  // Waits at most timeoutMs for a key; true when one is waiting. The display is refreshed
  // before waiting.
  bool WaitKey(uint32_t timeoutMs);
  // StuffKey: appends to the buffer as a program would (no filter); false when full.
  bool StuffKey(KeyWord k) { return buffer_.Stuff(k); }
  // Empties the buffer, and first takes in what the device already holds: keys typed while
  // the program was busy (a report or a pack under way) have not been decoded yet, and
  // must not answer the question that discards them.
  void DiscardKeys();
  KeyBuffer& Buffer() { return buffer_; }

  // Filter applied to every key the device delivers before it reaches the buffer. It may
  // change the key; returning false drops it. An empty function lets everything through.
  using Filter = std::function<bool(KeyWord&)>;
  void SetFilter(Filter f) { filter_ = std::move(f); }
  const Filter& GetFilter() const { return filter_; }

  // The idle limit of every blocking key wait (ReadKey) after the sign-on: when no key has
  // come for limitMs() milliseconds (0: no limit), onLimit runs; it ends the program (it
  // throws). The main list reads its keys through its own idle wait without blocking here.
  struct IdleLimit {
    Clock* clock = nullptr;
    std::function<uint64_t()> limitMs;
    std::function<void()> onLimit;
  };
  void SetIdleLimit(IdleLimit limit) { idle_ = std::move(limit); }

  // Told what the device left out of its input (characters code page 437 cannot hold, the
  // tail of a long paste), after the one beep for them; the text says what, in code page 437.
  using DropNotice = std::function<void(const std::string& text)>;
  void SetDropNotice(DropNotice notice) { dropNotice_ = std::move(notice); }
  void NoteDropped(const std::string& text) {
    if (dropNotice_ && !text.empty()) dropNotice_(text);
  }

  // The terminal's interrupt signals (SIGINT, SIGQUIT, SIGTSTP): ignored while the reboot
  // guard is installed; otherwise SIGINT ends the program in order like SIGTERM.
  virtual void SetInterruptSignalsIgnored(bool ignored) { interruptSignalsIgnored_ = ignored; }
  bool InterruptSignalsIgnored() const { return interruptSignalsIgnored_; }

 protected:
  // Reads device input for at most timeoutMs (negative: until something arrives) and hands
  // each decoded key to Deliver. Returns when at least one key was delivered or the time is up.
  virtual void Poll(int timeoutMs) = 0;
  // Called before blocking; implementations refresh their display here.
  virtual void BeforeWait() {}
  void Deliver(KeyWord k);

 private:
  // Waits for a key under the idle limit; returns with a key waiting, or when there is no
  // limit.
  void WaitUnderIdleLimit();

  IdleLimit idle_;
  KeyBuffer buffer_;
  Filter filter_;
  DropNotice dropNotice_;
  bool interruptSignalsIgnored_ = false;
};

struct LocalDateTime {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Clock ticks (18.2065 a second, the old machine's timer) in a day (0x1800B0), and the ticks
// since midnight at a time of day given in milliseconds.
inline constexpr uint32_t kTicksPerDay = 1573040;
inline constexpr uint32_t TicksSinceMidnightAt(uint32_t msOfDay) {
  return static_cast<uint32_t>(uint64_t{msOfDay % 86400000u} * kTicksPerDay / 86400000u);
}

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks of 1/18.2065 s since local midnight (0 .. 1,573,039), as the old machine's timer
  // counted them (the first start's key seed is taken from them).
  virtual uint32_t TicksSinceMidnight() = 0;
  // Monotonic milliseconds for intervals; midnight or a clock change never moves it back.
  virtual uint64_t MonotonicMs() = 0;
  // Monotonic ticks (18.2065 per second) derived from MonotonicMs.
  uint64_t MonotonicTicks() { return MonotonicMs() * 182065 / 10000000; }
  virtual void DelayMs(uint32_t ms) = 0;
  virtual LocalDateTime Now() = 0;
};

class Sound {
 public:
  virtual ~Sound() = default;
  // A tone of the given frequency and length; on a terminal the bell (tone and length are
  // only recorded).
  virtual void Beep(int hz, int ms) = 0;
  // The BEL character written to the console.
  virtual void Bell() = 0;
};

// LPT1: the user's printer.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual bool Ready() = 0;
  // Starts one raw job; false when the printer refuses it.
  virtual bool Begin() = 0;
  virtual bool Write(std::string_view bytes) = 0;
  // Ends the job and hands it to the printer; false when that fails.
  virtual bool End() = 0;
  // After End: the name of the job when it had not left for the printer by the end of the
  // port's wait (the printer does not answer; the report still lies in the spool), else "".
  virtual std::string WaitingJob() const { return ""; }
};

// Thrown by code deep inside the program to end it; only main (and tests) catch it.
struct ProgramExit {
  int code;
};

// Every way out runs the chain once, in reverse order of installation.
class ExitChain {
 public:
  using Id = int;
  Id Push(std::function<void()> fn);
  // Removes a step without running it (a module that shut down by itself).
  void Remove(Id id);
  // Runs every remaining step, last installed first; later calls do nothing until new steps
  // are pushed.
  void Run();
  bool Empty() const { return steps_.empty(); }

 private:
  std::vector<std::pair<Id, std::function<void()>>> steps_;
  Id next_ = 1;
};

struct Platform {
  Display* display = nullptr;
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  Sound* sound = nullptr;
  PrinterPort* printer = nullptr;
  FileSystem* files = nullptr;
  ExitChain* exitChain = nullptr;
};

// Lines meant for standard output or standard error, collected while the terminal belongs to
// the display and written by main after the exit chain has restored it. Process-wide; tests
// read (and empty) the list with TakeExitMessages.
void QueueExitMessage(bool toStderr, std::string line);
std::vector<std::pair<bool, std::string>> TakeExitMessages();

// A request to end (a signal) that waits for its answer: CheckEndRequest throws
// ProgramExit{128 + signal} when one is pending. The terminal platform installs its check;
// without one nothing is ever pending. For waits outside the keyboard and the clock (the
// print server's), which look at it between their steps.
void SetEndRequestCheck(void (*check)());
void CheckEndRequest();

// A run-time I/O error ends the program: queues "Runtime error N: <reason>" for standard
// error and throws ProgramExit{N}; main runs the exit chain (which restores the terminal)
// and then writes the line. N is the classic run-time I/O number (2, 3, 4, 5, 6, 100, 101,
// 152, 162).
[[noreturn]] void RunTimeIoError(IoResult ioResult, std::string_view reason);

// The file that holds secrets in clear while it exists (the report): its handle and name.
// WipeSecretFileNow overwrites it through the handle with zeros, makes that reach the disk,
// cuts it to 0 bytes and removes the name if the name still leads to the same file. It uses
// only async-signal-safe calls, for the ways out that cannot run the exit chain (a forced end
// on repeated signals, a crash signal); the orderly ways wipe through the exit chain.
void RegisterSecretFile(int fd, std::string_view name);
void UnregisterSecretFile(int fd);
void WipeSecretFileNow();

// Memory that holds keys (the sealed vault's record key and the key derived from the answers):
// registered while it holds them, so that the ways out that cannot run the exit chain clear it
// too. ClearSecretRegionsNow zeroes every registered region (async-signal-safe: plain stores);
// the orderly ways clear the keys through the exit chain. At most kMaxSecretRegions at a time;
// RegisterSecretRegion answers false when the table is full.
inline constexpr int kMaxSecretRegions = 8;
bool RegisterSecretRegion(void* data, size_t size);
void UnregisterSecretRegion(void* data);
void ClearSecretRegionsNow();

// Overwrites a text that held a secret in clear (a typed answer, a decoded record) so that
// freed memory does not keep it (explicit_bzero, which the optimiser may not drop), then
// empties it.
void ClearSecret(std::string& text);
// Overwrites size bytes at data the same way (a record buffer, a read buffer); nothing is
// resized.
void ClearSecret(void* data, size_t size);
// Hands memory the heap holds free back to the system (after a large block such as the
// viewer's report was freed), so that the process's resident size falls with it.
void GiveBackFreeMemory();
// Clears the text when the scope ends, however it ends.
class SecretText {
 public:
  explicit SecretText(std::string& text) : text_(text) {}
  ~SecretText() { ClearSecret(text_); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

 private:
  std::string& text_;
};

// No core dumps: the process is made non-dumpable and its core size limit 0, so that a crash
// never writes the answers or the report into a core file. With keepForDebugging nothing is
// changed.
void DisableCoreDumps(bool keepForDebugging);

// The platform the program runs on. Aborts when none is installed.
Platform& Current();
void SetCurrent(Platform* p);

// Installs a platform for the lifetime of the object and puts the previous one back.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* p);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace tres::platform
