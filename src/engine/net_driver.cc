#include "engine/net_driver.h"

#include "platform/files.h"
#include "platform/process.h"

namespace tres::engine::net {

namespace {

uint8_t gType = 0;
bool gSelected = false;
std::function<void(uint32_t)> gSleep;

bool Region(int fd, uint64_t offset, uint64_t length, platform::RegionLock kind) {
  return platform::Files().LockRegion(fd, static_cast<int64_t>(offset),
                                      static_cast<int64_t>(length), kind) == 0;
}

}  // namespace

bool LockWithRetry(const std::function<bool()>& attempt, uint32_t waitMs, uint32_t stepMs,
                   const std::function<void(uint32_t)>& sleepMs) {
  uint32_t elapsed = 0;
  for (;;) {
    elapsed += stepMs;
    if (attempt()) return true;
    if (elapsed >= waitMs) return false;
    sleepMs(stepMs);
  }
}

bool SelectDriver(uint8_t networkType) {
  if (networkType != 0 && networkType != 2) return false;
  gType = networkType;
  gSelected = true;
  return true;
}

void ShutdownDriver() {
  gSelected = false;
  gType = 0;
}

uint8_t NetworkType() {
  return gType;
}

uint16_t MaxStations() {
  return gSelected && gType == 2 ? kRegionLockStations : 0;
}

bool LockRegion(int fd, uint64_t offset, uint64_t length, bool exclusive, uint32_t waitMs) {
  if (gType != 2) return true;
  auto kind = exclusive ? platform::RegionLock::kWrite : platform::RegionLock::kRead;
  auto sleep = gSleep ? gSleep : std::function<void(uint32_t)>(platform::PauseMs);
  return LockWithRetry([&] { return Region(fd, offset, length, kind); }, waitMs, kLockStepMs,
                       sleep);
}

bool UnlockRegion(int fd, uint64_t offset, uint64_t length) {
  if (gType != 2) return true;
  return Region(fd, offset, length, platform::RegionLock::kUnlock);
}

void SetSleepForTest(std::function<void(uint32_t)> sleepMs) {
  gSleep = std::move(sleepMs);
}

}  // namespace tres::engine::net
