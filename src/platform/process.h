// The running process as the engine sees it: pauses, its id and an unpredictable seed. These
// are the engine's only contacts with the operating system beyond files, and so they live
// here, behind the platform.
#pragma once
#include <cstdint>

namespace tres::platform {

class Clock;

// Waits ms milliseconds on the clock (virtual time in tests); a real sleep without one (the
// maintenance tool runs without a clock).
void PauseMs(Clock* clock, uint32_t ms);

// The operating system's id of this process.
uint32_t ProcessId();

// A seed that differs between processes and runs (for picking a starting station number).
uint32_t RandomSeed();

}  // namespace tres::platform
