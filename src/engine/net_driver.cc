/*
 * Locks and unlocks byte ranges of open files through the engine's file layer, retrying a refused
 * lock up to a wait limit. The lock calls consult the network type set by SelectDriver; while it
 * is not region locks, they succeed at once without touching a file. That type and the replaceable
 * sleep function are process-wide state.
 */
#include "engine/internal/net_driver.h"

#include "engine/internal/status.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tres::engine::net {

namespace {

Network gType = Network::kNone;
bool gSelected = false;
std::function<void(uint32_t)> gSleep;

bool Region(int fd, uint64_t offset, uint64_t length, platform::RegionLock kind) {
  return EngineFiles().LockRegion(fd, static_cast<int64_t>(offset), static_cast<int64_t>(length),
                                  kind) == 0;
}

}  // namespace

// The step is counted before the attempt: waitMs 100 with stepMs 50 gives two attempts and one
// sleep, waitMs 0 a single attempt. stepMs must not be 0 when waitMs is not, or a refused lock
// would be retried forever.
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
  const auto type = static_cast<Network>(networkType);
  if (type != Network::kNone && type != Network::kRegionLocks) return false;
  gType = type;
  gSelected = true;
  return true;
}

void ShutdownDriver() {
  gSelected = false;
  gType = Network::kNone;
}

Network NetworkType() {
  return gType;
}

// With 0 stations, ClaimStation fails with kNoStationNumber.
uint16_t MaxStations() {
  return gSelected && gType == Network::kRegionLocks ? kRegionLockStations : 0;
}

bool LockRegion(int fd, uint64_t offset, uint64_t length, bool exclusive, uint32_t waitMs) {
  if (gType != Network::kRegionLocks) return true;
  auto kind = exclusive ? platform::RegionLock::kWrite : platform::RegionLock::kRead;
  auto sleep = gSleep ? gSleep : std::function<void(uint32_t)>([](uint32_t ms) {
    platform::PauseMs(EngineClock(), ms);
  });
  return LockWithRetry([&] { return Region(fd, offset, length, kind); }, waitMs, kLockStepMs,
                       sleep);
}

bool UnlockRegion(int fd, uint64_t offset, uint64_t length) {
  if (gType != Network::kRegionLocks) return true;
  return Region(fd, offset, length, platform::RegionLock::kUnlock);
}

void SetSleepForTest(std::function<void(uint32_t)> sleepMs) {
  gSleep = std::move(sleepMs);
}

}  // namespace tres::engine::net
