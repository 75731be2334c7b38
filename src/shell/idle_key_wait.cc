/*
 * Ends the session when no key comes, in two ways. IdleKeyWait::ReadKey counts its clock writes
 * and, past the limit, stuffs an Esc that it then returns like a typed key. IdleLimitOnEveryWait
 * instead gives the keyboard a time limit and a callback that queues the exit message and throws
 * ProgramExit.
 */
#include "shell/idle_key_wait.h"

#include <utility>

#include "platform/platform.h"
#include "security/config.h"

namespace tres::shell {

namespace {

// First millisecond of monotonic tick `tick` (ticks are 18.2065 a second).
uint64_t TickStartMs(uint64_t tick) {
  // Rounded up, so a wait of this length does not end just before the tick: tick 60 starts at
  // 3295.53 ms and gives 3296.
  return (tick * 10000000 + 182064) / 182065;
}

}  // namespace

uint64_t IdleLimitMs(int timeout) {
  if (timeout <= 0) return 0;
  const uint64_t writes = uint64_t{IdleKeyWait::kWritesPerMinute} * static_cast<uint64_t>(timeout);
  // Timeout 1 gives 21 * 60 = 1260 ticks, or 69207 ms.
  return TickStartMs((writes + 1) * IdleKeyWait::kClockTicks);
}

std::string IdleEndText(int timeout) {
  return "tresorium: ended after " + std::to_string(timeout) +
         (timeout == 1 ? " minute" : " minutes") +
         " without a key (the idle limit: Timeout in Setup, F6)";
}

void QueueIdleEndText(int timeout) {
  platform::QueueExitMessage(false, IdleEndText(timeout));
}

IdleLimitOnEveryWait::IdleLimitOnEveryWait(platform::Keyboard& keyboard, platform::Clock& clock,
                                           const security::ConfigRecord& settings)
    : keyboard_(keyboard) {
  // The callbacks hold references to the settings and the clock, so both must outlive this object;
  // its destructor takes the callbacks out again.
  keyboard_.SetIdleLimit({&clock, [&settings] { return IdleLimitMs(settings.Timeout); },
                          [&settings] {
                            QueueIdleEndText(settings.Timeout);
                            throw platform::ProgramExit{0};
                          }});
}

IdleLimitOnEveryWait::~IdleLimitOnEveryWait() {
  keyboard_.SetIdleLimit({});
}

IdleKeyWait::IdleKeyWait(platform::Keyboard& keyboard, platform::Clock& clock,
                         std::function<void()> writeClock, std::function<int()> timeout)
    : keyboard_(keyboard),
      clock_(clock),
      writeClock_(std::move(writeClock)),
      timeout_(std::move(timeout)) {}

void IdleKeyWait::WriteClock() {
  if (writeClock_) writeClock_();
  ++idleCounter_;
}

platform::KeyWord IdleKeyWait::ReadKey() {
  platform::Keyboard& keyboard = keyboard_;
  platform::Clock& clock = clock_;

  uint64_t lastWrite = clock.MonotonicTicks();
  WriteClock();
  while (!keyboard.KeyPressed()) {
    const uint64_t now = clock.MonotonicTicks();
    if (now - lastWrite >= kClockTicks) {
      lastWrite = now;
      WriteClock();
      const int timeout = timeout_ ? timeout_() : 0;
      if (timeout == 0) {
        // Holding the counter at 1 means that a Timeout set later does not count the idle time
        // before it.
        idleCounter_ = 1;
      } else if (static_cast<int32_t>(idleCounter_) >
                 static_cast<int32_t>(kWritesPerMinute) * timeout) {
        // StuffKey stands first so that it runs even when limitReached_ is already set; the other
        // way round, no second Esc would be sent.
        limitReached_ = keyboard.StuffKey(platform::key::kEsc) || limitReached_;
      }
      continue;
    }
    const uint64_t dueMs = TickStartMs(lastWrite + kClockTicks);
    const uint64_t nowMs = clock.MonotonicMs();
    const uint64_t waitMs = dueMs > nowMs ? dueMs - nowMs : 1;
    if (beforeWait_) beforeWait_();
    keyboard.WaitKey(static_cast<uint32_t>(waitMs));
  }
  return keyboard.ReadKey();
}

}  // namespace tres::shell
