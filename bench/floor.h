// What the benchmarks share: the two durability modes, the file system that makes fsync a
// no-op for the record engine's side of the fast mode, and the machine's floor.
//
// Modes (the same durability on both sides):
//   fast     no fsync anywhere: the engine's commits skipped, SQLite synchronous=OFF;
//   durable  the engine commits as the application has it (every add, edit and delete
//            committed in the record journal, the UpdateMark at the first change,
//            FlushFileBlock at the close or the end of a batch), SQLite synchronous=FULL.
//
// The floor is the cost of the bare system calls and copies an operation cannot avoid, measured
// in the same run on the same kind of file: 239-byte pwrite and pread, sequential and random,
// and a 239-byte copy out of a read-only mapping, sequential and random (the mapping made fresh,
// so its page faults count), each in microseconds per operation, plus one fsync of a file just
// written, and a small write with its fdatasync per action (into a file grown ahead of time and
// into one that grows).
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tres::bench {

enum class Mode { kFast, kDurable };
inline const char* ModeName(Mode m) {
  return m == Mode::kFast ? "fast" : "durable";
}

// The real file system with fsync made a no-op.
class NoSyncFiles final : public platform::FileSystem {
 public:
  explicit NoSyncFiles(platform::FileSystem& base) : base_(base) {}
  int Open(std::string_view path, unsigned flags) override { return base_.Open(path, flags); }
  int Close(int fd) override { return base_.Close(fd); }
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override {
    return base_.PRead(fd, buf, count, offset);
  }
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override {
    return base_.PWrite(fd, buf, count, offset);
  }
  int Sync(int) override { return 0; }
  bool SyncWaits() const override { return false; }
  int SyncDirectoryOf(std::string_view) override { return 0; }
  int64_t Size(int fd) override { return base_.Size(fd); }
  int Truncate(int fd, int64_t size) override { return base_.Truncate(fd, size); }
  int Rename(std::string_view from, std::string_view to, bool noReplace) override {
    return base_.Rename(from, to, noReplace);
  }
  int Exchange(std::string_view a, std::string_view b) override { return base_.Exchange(a, b); }
  int Unlink(std::string_view path) override { return base_.Unlink(path); }
  int Stat(std::string_view path, platform::FileStat* st) override { return base_.Stat(path, st); }
  int MakeDirectory(std::string_view path) override { return base_.MakeDirectory(path); }
  int LockWhole(int fd, platform::WholeLock kind) override { return base_.LockWhole(fd, kind); }
  int LockRegion(int fd, int64_t offset, int64_t length, platform::RegionLock kind) override {
    return base_.LockRegion(fd, offset, length, kind);
  }
  int MapRead(int fd, int64_t length, const uint8_t** addr) override {
    return base_.MapRead(fd, length, addr);
  }
  int MapReadWrite(int fd, int64_t length, uint8_t** addr) override {
    return base_.MapReadWrite(fd, length, addr);
  }
  void Unmap(const uint8_t* addr, int64_t length) override { base_.Unmap(addr, length); }

 private:
  platform::FileSystem& base_;
};

// Floor figures in microseconds per operation.
struct Floor {
  double seqWrite = 0, randWrite = 0, seqRead = 0, randRead = 0, seqCopy = 0, randCopy = 0;
  double fsyncMs = 0;  // one fsync after the writes, milliseconds
  // One 263-byte pwrite and an fdatasync, per action: over bytes of a file grown ahead of time
  // (no size change: the journal's case) and appending (the file grows each time).
  double syncOverwriteUs = 0, syncAppendUs = 0;
};

// Scrambled visiting order of 0..n-1: a bijection when n shares no factor with
// 40503 = 3 x 13501 (so for every power of ten).
inline uint32_t Scramble(uint32_t j, uint32_t n) {
  return static_cast<uint32_t>((uint64_t{j} * 40503u + 17) % n);
}

// Measures the floor on a file of n slots of len bytes in dir.
inline Floor MeasureFloor(const std::string& dir, uint32_t n, size_t len) {
  using Clock = std::chrono::steady_clock;
  auto us = [n](Clock::time_point a) {
    return std::chrono::duration<double, std::micro>(Clock::now() - a).count() / n;
  };
  const std::string file = dir + "/floor.bin";
  Floor f;
  std::vector<uint8_t> rec(len, 0x5A), in(len);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return f;
  uint64_t sum = 0;
  auto t = Clock::now();
  for (uint32_t i = 0; i < n; ++i)
    sum += static_cast<uint64_t>(::pwrite(fd, rec.data(), len, static_cast<off_t>(i * len)));
  f.seqWrite = us(t);
  t = Clock::now();
  ::fsync(fd);
  f.fsyncMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  t = Clock::now();
  for (uint32_t i = 0; i < n; ++i)
    sum += static_cast<uint64_t>(
        ::pwrite(fd, rec.data(), len, static_cast<off_t>(Scramble(i, n) * len)));
  f.randWrite = us(t);
  t = Clock::now();
  for (uint32_t i = 0; i < n; ++i)
    sum += static_cast<uint64_t>(::pread(fd, in.data(), len, static_cast<off_t>(i * len)));
  f.seqRead = us(t);
  t = Clock::now();
  for (uint32_t i = 0; i < n; ++i)
    sum += static_cast<uint64_t>(
        ::pread(fd, in.data(), len, static_cast<off_t>(Scramble(i, n) * len)));
  f.randRead = us(t);
  const size_t size = n * len;
  for (bool random : {false, true}) {
    t = Clock::now();
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) break;
    const auto* m = static_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(in.data(), m + (random ? Scramble(i, n) : i) * len, len);
      sum += in[7];
    }
    ::munmap(p, size);
    (random ? f.randCopy : f.seqCopy) = us(t);
  }
  // Per action: a small write and its fdatasync, the file grown ahead or growing.
  constexpr int kSyncs = 100;
  constexpr size_t kEntry = 263;
  for (bool grow : {false, true}) {
    if (::ftruncate(fd, 0) != 0) break;
    if (!grow) {
      std::vector<uint8_t> zeros(kSyncs * kEntry, 0);
      sum += static_cast<uint64_t>(::pwrite(fd, zeros.data(), zeros.size(), 0));
      ::fsync(fd);
    }
    t = Clock::now();
    for (int i = 0; i < kSyncs; ++i) {
      sum += static_cast<uint64_t>(
          ::pwrite(fd, rec.data(), std::min(len, kEntry), static_cast<off_t>(i * kEntry)));
      ::fdatasync(fd);
    }
    (grow ? f.syncAppendUs : f.syncOverwriteUs) =
        std::chrono::duration<double, std::micro>(Clock::now() - t).count() / kSyncs;
  }
  ::close(fd);
  ::unlink(file.c_str());
  if (sum == 42) std::printf(" ");  // keeps the loops
  return f;
}

inline void PrintFloor(uint32_t n, const Floor& f) {
  std::printf(
      "floor %7u x 239 B (us/op): pwrite seq %.3f rand %.3f, pread seq %.3f rand %.3f, "
      "mapped copy seq %.3f rand %.3f; fsync %.2f ms; per action write+fdatasync grown ahead "
      "%.1f us, growing %.1f us\n",
      n, f.seqWrite, f.randWrite, f.seqRead, f.randRead, f.seqCopy, f.randCopy, f.fsyncMs,
      f.syncOverwriteUs, f.syncAppendUs);
}

}  // namespace tres::bench
