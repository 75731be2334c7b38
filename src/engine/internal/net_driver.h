// Network drivers: the region locks through which stations sharing a FileBlock exclude each
// other. InitializeNetIsam selects one by NetworkType:
//   0  no network: every lock and unlock succeeds at once; MaxStations 0.
//   2  region locking: open-file-description locks (FileSystem::LockRegion, F_OFD_SETLK) on
//      the DiaFile; MaxStations 50. Such locks belong to one open of the file, not to the
//      process, so two FileBlocks opened on the same files inside one process are two
//      stations exactly as two processes are. Locks are exclusive, except on a DiaFile opened
//      read-only, which can only take shared ones; those still exclude every exclusive lock.
// Lock attempts are retried for a total wait W in steps of S ms (LockWithRetry); unlocking is
// always a single attempt.
#pragma once

#include <cstdint>
#include <functional>

namespace tres::engine::net {

inline constexpr uint32_t kLockStepMs = 64;
inline constexpr uint32_t kReadLockWaitMs = 768;
inline constexpr uint32_t kWriteLockWaitMs = 768 * 4;  // write lock and open lock
inline constexpr uint32_t kNoWait = 0;
inline constexpr uint16_t kRegionLockStations = 50;

// elapsed := 0; repeat elapsed += step; try; if it failed and elapsed < wait, sleep step;
// until success or elapsed >= wait. wait 0 means exactly one attempt.
bool LockWithRetry(const std::function<bool()>& attempt, uint32_t waitMs, uint32_t stepMs,
                   const std::function<void(uint32_t)>& sleepMs);

// The drivers, by their NetworkType number.
enum class Network : uint8_t { kNone = 0, kRegionLocks = 2 };

// Selects the driver; false for a NetworkType other than 0 and 2.
bool SelectDriver(uint8_t networkType);
void ShutdownDriver();
Network NetworkType();
uint16_t MaxStations();

// Region lock on an open DiaFile handle, retried for waitMs in kLockStepMs steps. exclusive is
// false only for a DiaFile opened read-only.
bool LockRegion(int fd, uint64_t offset, uint64_t length, bool exclusive, uint32_t waitMs);
bool UnlockRegion(int fd, uint64_t offset, uint64_t length);

// Tests replace the pause between attempts (nullptr restores the real one).
void SetSleepForTest(std::function<void(uint32_t)> sleepMs);

}  // namespace tres::engine::net
