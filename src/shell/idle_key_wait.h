// The key wait of the main list: keeps the clock in the list's top border up to date and
// ends an idle session.
//
// Every wait writes the clock once at its start and again whenever 60 ticks (about 3.3 s) have
// passed since the last write; every write adds 1 to the idle counter. After a periodic write
// the counter is compared with the limit: Timeout 0 holds it at 1 (no limit); otherwise, once
// it exceeds 20 x Timeout, an Esc is put into the type-ahead buffer (unless it is full), which
// the list takes as the quit command. Twenty writes take about 66 s, so Timeout counts in
// minutes of about 66 s. Keys the list handles itself (movement, typing to find) start new
// waits and so count too; only a command handed back to the command loop resets the counter.
//
// Intervals are measured on the monotonic tick source, so midnight or a change of the clock
// never stalls them. The wait sleeps on the keyboard; it never spins.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/keys.h"
#include "platform/platform.h"
#include "security/config.h"

namespace tres::shell {

// The same limit for every other key wait after the sign-on (entry screens, viewer, prompts,
// editors, help, About): milliseconds without a key after which the program ends; the time the
// main list takes to reach its limit without keys (21 clock writes 60 ticks apart), 0 for
// Timeout 0 (no limit).
uint64_t IdleLimitMs(int timeout);

// The line on the normal screen after an end by the idle limit (queued for after the end).
std::string IdleEndText(int timeout);
void QueueIdleEndText(int timeout);

// While it exists (from the passed sign-on to the end), every blocking key wait ends the
// program after IdleLimitMs of the current Timeout setting: it throws ProgramExit{0}, so the
// program ends in order, the exit chain wiping the report and closing the record files.
class IdleLimitOnEveryWait {
 public:
  // Reads the limit from the settings' Timeout at every wait.
  IdleLimitOnEveryWait(platform::Keyboard& keyboard, platform::Clock& clock,
                       const security::ConfigRecord& settings);
  ~IdleLimitOnEveryWait();
  IdleLimitOnEveryWait(const IdleLimitOnEveryWait&) = delete;
  IdleLimitOnEveryWait& operator=(const IdleLimitOnEveryWait&) = delete;

 private:
  platform::Keyboard& keyboard_;
};

class IdleKeyWait {
 public:
  static constexpr uint64_t kClockTicks = 60;
  static constexpr uint32_t kWritesPerMinute = 20;

  // Waits on the keyboard, measuring on the clock. writeClock draws the clock line (the caller
  // knows where the current list is); timeout gives the current Timeout setting in minutes.
  IdleKeyWait(platform::Keyboard& keyboard, platform::Clock& clock,
              std::function<void()> writeClock, std::function<int()> timeout);

  // Waits for a key and returns it (removed from the buffer).
  platform::KeyWord ReadKey();

  // Runs before each wait for the keyboard (the list follows a resized terminal there).
  void SetBeforeWait(std::function<void()> fn) { beforeWait_ = std::move(fn); }

  void ResetIdle() { idleCounter_ = 0; }
  // The wait put the Esc of the idle limit into the buffer (and so the list quits for it).
  bool LimitReached() const { return limitReached_; }
  uint16_t IdleCounter() const { return idleCounter_; }

 private:
  void WriteClock();

  platform::Keyboard& keyboard_;
  platform::Clock& clock_;
  std::function<void()> writeClock_;
  std::function<int()> timeout_;
  std::function<void()> beforeWait_;
  uint16_t idleCounter_ = 0;
  bool limitReached_ = false;
};

}  // namespace tres::shell
