// A FileSystem that passes every call to another one, except the calls a test told it to
// break: the n-th read, write, fsync, rename (and open, unlink, truncate, lock) from now fails
// with a chosen errno, and the n-th write can be cut short after a number of bytes. Counting
// starts at 1 with the next call of that kind after the rule was set.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace tres::platform {

enum class FileOp { kOpen, kRead, kWrite, kSync, kRename, kUnlink, kTruncate, kLock, kCount };

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // The nth call of op from now fails with -err; sticky: that call and every later one.
  void FailAt(FileOp op, int nth, int err, bool sticky = false);
  // The nth write from now transfers only the first bytes bytes (it reports that count).
  void ShortWriteAt(int nth, size_t bytes);
  // Removes every rule; counters start again.
  void Clear();
  // Mappings are refused (-ENOTSUP) unless allowed, so that every read goes through PRead
  // where rules can reach it.
  void AllowMapping(bool on) { allowMapping_ = on; }
  // Calls of op since construction or the last Clear.
  int Calls(FileOp op) const { return calls_[static_cast<size_t>(op)]; }
  // Failures injected since construction or the last Clear.
  int Injected() const { return injected_; }

  int Open(std::string_view path, unsigned flags) override;
  int Close(int fd) override { return base_.Close(fd); }
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override;
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override;
  int Sync(int fd) override;
  int64_t Size(int fd) override { return base_.Size(fd); }
  int Truncate(int fd, int64_t size) override;
  int Rename(std::string_view from, std::string_view to, bool noReplace) override;
  int Unlink(std::string_view path) override;
  int Stat(std::string_view path, FileStat* st) override { return base_.Stat(path, st); }
  int StatOpen(int fd, FileStat* st) override { return base_.StatOpen(fd, st); }
  int WholeLockHolder(int fd) override { return base_.WholeLockHolder(fd); }
  int MakeDirectory(std::string_view path) override { return base_.MakeDirectory(path); }
  int LockWhole(int fd, WholeLock kind) override;
  int LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) override;
  int MapRead(int fd, int64_t length, const uint8_t** addr) override;
  void Unmap(const uint8_t* addr, int64_t length) override { base_.Unmap(addr, length); }

 private:
  struct Rule {
    FileOp op;
    int at;  // absolute call number
    int err;
    bool sticky;
    size_t shortBytes;  // for a short write; err is 0 then
  };
  // Counts a call of op; returns the rule that applies to it, or nullptr.
  const Rule* Next(FileOp op);

  FileSystem& base_;
  std::array<int, static_cast<size_t>(FileOp::kCount)> calls_{};
  std::vector<Rule> rules_;
  int injected_ = 0;
  bool allowMapping_ = false;
};

}  // namespace tres::platform
