/*
 * Gathers kernel random bytes in a loop, since one call may return fewer than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tres::platform {

bool SystemRandom(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Also clears bytes from earlier rounds, so failure leaves no partial result.
      std::memset(out, 0, n);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace tres::platform
