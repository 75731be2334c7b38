/*
 * Sleeps through the given clock or the kernel, and derives seeds from the process id.
 */
#include "platform/process.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/platform.h"

namespace tres::platform {

void PauseMs(Clock* clock, uint32_t ms) {
  if (clock != nullptr) {
    clock->DelayMs(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupting signal leaves the unslept time in ts, so the loop resumes with that.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t ProcessId() {
  return static_cast<uint32_t>(getpid());
}

uint32_t RandomSeed() {
  return std::random_device{}() ^ ProcessId();
}

}  // namespace tres::platform
