// Random bytes from the operating system's generator (getrandom(2), which waits only until the
// kernel's pool has been seeded once after boot).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tres::platform {

// Fills out with n random bytes; false when the system refuses (the bytes are then zero).
bool SystemRandom(uint8_t* out, size_t n);

}  // namespace tres::platform
