/*
 * Holds the process-wide state behind the platform interface and the device-independent part of
 * the keyboard and the exit chain. Keys pass from Poll through Deliver and its filter into the
 * type-ahead buffer, where the reading calls find them. Secrets in memory and in one file are
 * registered in fixed storage, so that a signal handler can wipe them without allocating.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace tres::platform {

namespace {
Platform* gCurrent = nullptr;
std::vector<std::pair<bool, std::string>> gExitMessages;

// The secret file, as a signal handler may read it: the handle (-1 when none) and the name
// in a fixed buffer.
volatile sig_atomic_t gSecretFd = -1;
char gSecretName[256];

// Registered key memory, as a signal handler may read it: a slot is free when its address is
// null; the size is set before the address and the address cleared before the size.
struct SecretRegion {
  void* volatile data = nullptr;
  volatile size_t size = 0;
};
SecretRegion gSecretRegions[kMaxSecretRegions];
}  // namespace

bool RegisterSecretRegion(void* data, size_t size) {
  for (SecretRegion& r : gSecretRegions) {
    if (r.data != nullptr) continue;
    // A signal between these two stores still finds the slot free. The other way round it would
    // clear the new address with the slot's old size, say 64 bytes over an area of 32.
    r.size = size;
    r.data = data;
    return true;
  }
  return false;
}

void UnregisterSecretRegion(void* data) {
  for (SecretRegion& r : gSecretRegions) {
    if (r.data == data) r.data = nullptr;
  }
}

void ClearSecretRegionsNow() {
  for (SecretRegion& r : gSecretRegions) {
    void* data = r.data;
    if (data == nullptr) continue;
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < r.size; ++i) p[i] = 0;
  }
}

void RegisterSecretFile(int fd, std::string_view name) {
  // No file counts as registered while the name changes; storing the handle last completes the
  // entry.
  gSecretFd = -1;
  const size_t n = std::min(name.size(), sizeof gSecretName - 1);
  std::memcpy(gSecretName, name.data(), n);
  gSecretName[n] = 0;
  gSecretFd = fd;
}

void UnregisterSecretFile(int fd) {
  if (gSecretFd == fd) gSecretFd = -1;
}

void WipeSecretFileNow() {
  const int fd = gSecretFd;
  if (fd < 0) return;
  // Forgotten before the work starts, so a second signal does not begin the wipe again.
  gSecretFd = -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  static const char kZeros[4096] = {};
  // A file of 10000 bytes takes writes of 4096, 4096 and 1808. An error other than EINTR ends the
  // loop, but the cut and the unlink are still tried. Without the sync before the cut, the zeros
  // might never leave the cache.
  for (off_t off = 0; off < st.st_size;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(st.st_size - off, sizeof kZeros));
    const ssize_t w = ::pwrite(fd, kZeros, n, off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += w;
  }
  ::fsync(fd);
  ::ftruncate(fd, 0);
  ::fsync(fd);
  // lstat does not follow a symbolic link, so a link or another file now under this name has a
  // different inode and stays.
  struct stat named {};
  if (gSecretName[0] != 0 && ::lstat(gSecretName, &named) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino)
    ::unlink(gSecretName);
}

void ClearSecret(std::string& text) {
  // The whole buffer: a text that shrank keeps old characters beyond its end.
  text.resize(text.capacity());
  ClearSecret(text.data(), text.size());
  text.clear();
}

void GiveBackFreeMemory() {
  malloc_trim(0);
}

void ClearSecret(void* data, size_t size) {
  if (size > 0) explicit_bzero(data, size);
}

void DisableCoreDumps(bool keepForDebugging) {
  if (keepForDebugging) return;
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

namespace {
void (*gEndRequestCheck)() = nullptr;
}  // namespace

void SetEndRequestCheck(void (*check)()) {
  gEndRequestCheck = check;
}

void CheckEndRequest() {
  if (gEndRequestCheck != nullptr) gEndRequestCheck();
}

void QueueExitMessage(bool toStderr, std::string line) {
  gExitMessages.emplace_back(toStderr, std::move(line));
}

void RunTimeIoError(IoResult ioResult, std::string_view reason) {
  const int n = IoNumber(ioResult);
  QueueExitMessage(true, "Runtime error " + std::to_string(n) + ": " + std::string(reason));
  throw ProgramExit{n};
}

std::vector<std::pair<bool, std::string>> TakeExitMessages() {
  std::vector<std::pair<bool, std::string>> out;
  // The swap empties the list, so each line is handed out once.
  out.swap(gExitMessages);
  return out;
}

Platform& Current() {
  if (gCurrent == nullptr) {
    std::fputs("tresorium: no platform installed\n", stderr);
    std::abort();
  }
  return *gCurrent;
}

void SetCurrent(Platform* p) {
  gCurrent = p;
}

// previous_ is read before the body replaces gCurrent; nested objects must end in reverse order to
// restore correctly.
ScopedPlatform::ScopedPlatform(Platform* p) : previous_(gCurrent) {
  gCurrent = p;
}
ScopedPlatform::~ScopedPlatform() {
  gCurrent = previous_;
}

void Keyboard::Deliver(KeyWord k) {
  if (filter_ && !filter_(k)) return;
  buffer_.Stuff(k);
}

void Keyboard::WaitUnderIdleLimit() {
  if (!idle_.onLimit || !idle_.limitMs || idle_.clock == nullptr) return;
  const uint64_t start = idle_.clock->MonotonicMs();
  while (buffer_.Empty()) {
    // Asked anew each round, so a changed limit takes effect; on 0, ReadKey goes on waiting
    // without one.
    const uint64_t limit = idle_.limitMs();
    if (limit == 0) return;
    const uint64_t waited = idle_.clock->MonotonicMs() - start;
    if (waited >= limit) {
      idle_.onLimit();
      return;
    }
    BeforeWait();
    // With a limit of 60000 and 45000 gone, Poll gets 15000. The cap keeps a huge remainder from
    // turning negative, which would mean no time limit.
    Poll(static_cast<int>(std::min<uint64_t>(limit - waited, INT_MAX)));
  }
}

KeyWord Keyboard::ReadKey() {
  if (buffer_.Empty()) WaitUnderIdleLimit();
  // The filter may drop what Poll delivers, so the buffer is checked again after each round.
  while (buffer_.Empty()) {
    BeforeWait();
    Poll(-1);
  }
  return *buffer_.Pop();
}

void Keyboard::DiscardKeys() {
  // Bounded, so that input that never stops cannot hold the program here.
  for (int round = 0; round < 64; ++round) {
    buffer_.Discard();
    Poll(0);
    if (buffer_.Empty()) return;
  }
  buffer_.Discard();
}

bool Keyboard::KeyPressed() {
  if (buffer_.Empty()) Poll(0);
  return !buffer_.Empty();
}

bool Keyboard::WaitKey(uint32_t timeoutMs) {
  if (!buffer_.Empty()) return true;
  BeforeWait();
  Poll(static_cast<int>(timeoutMs));
  return !buffer_.Empty();
}

ExitChain::Id ExitChain::Push(std::function<void()> fn) {
  steps_.emplace_back(next_, std::move(fn));
  return next_++;
}

void ExitChain::Remove(Id id) {
  steps_.erase(
      std::remove_if(steps_.begin(), steps_.end(), [id](const auto& s) { return s.first == id; }),
      steps_.end());
}

void ExitChain::Run() {
  while (!steps_.empty()) {
    auto fn = std::move(steps_.back().second);
    // Taken off before it runs, so a step that throws or calls Run itself is not run twice.
    steps_.pop_back();
    if (fn) fn();
  }
}

}  // namespace tres::platform
