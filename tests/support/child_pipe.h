// What a child process of a crash test says through a pipe: one line per event, read without
// blocking longer than asked. Header-only, for the tests and for the kill campaign.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <string>

namespace tres::testing {

// Appends what arrives on fd within timeoutMs (-1: until something arrives) to said; false
// when nothing came (time-out, end of the pipe or error).
inline bool DrainPipe(int fd, std::string& said, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  said.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace tres::testing
