#include "platform/fault_files.h"

#include <algorithm>
#include <cerrno>

namespace tres::platform {

void FaultFileSystem::FailAt(FileOp op, int nth, int err, bool sticky) {
  rules_.push_back({op, calls_[static_cast<size_t>(op)] + nth, err, sticky, 0});
}

void FaultFileSystem::ShortWriteAt(int nth, size_t bytes) {
  rules_.push_back(
      {FileOp::kWrite, calls_[static_cast<size_t>(FileOp::kWrite)] + nth, 0, false, bytes});
}

void FaultFileSystem::Clear() {
  rules_.clear();
  calls_.fill(0);
  injected_ = 0;
}

const FaultFileSystem::Rule* FaultFileSystem::Next(FileOp op) {
  int n = ++calls_[static_cast<size_t>(op)];
  for (const Rule& r : rules_) {
    if (r.op == op && (r.at == n || (r.sticky && n > r.at))) {
      ++injected_;
      return &r;
    }
  }
  return nullptr;
}

int FaultFileSystem::Open(std::string_view path, unsigned flags) {
  if (const Rule* r = Next(FileOp::kOpen)) return -r->err;
  return base_.Open(path, flags);
}

int64_t FaultFileSystem::PRead(int fd, void* buf, size_t count, int64_t offset) {
  if (const Rule* r = Next(FileOp::kRead)) return -r->err;
  return base_.PRead(fd, buf, count, offset);
}

int64_t FaultFileSystem::PWrite(int fd, const void* buf, size_t count, int64_t offset) {
  if (const Rule* r = Next(FileOp::kWrite)) {
    if (r->err != 0) return -r->err;
    // A short write transfers its first bytes and then stops, as a full disk does: later
    // attempts of the same call (a writer looping for the rest) get nothing.
    size_t n = std::min(count, r->shortBytes);
    if (n == 0) return 0;
    return base_.PWrite(fd, buf, n, offset);
  }
  return base_.PWrite(fd, buf, count, offset);
}

int FaultFileSystem::Sync(int fd) {
  if (const Rule* r = Next(FileOp::kSync)) return -r->err;
  return base_.Sync(fd);
}

int FaultFileSystem::Truncate(int fd, int64_t size) {
  if (const Rule* r = Next(FileOp::kTruncate)) return -r->err;
  return base_.Truncate(fd, size);
}

int FaultFileSystem::Rename(std::string_view from, std::string_view to, bool noReplace) {
  if (const Rule* r = Next(FileOp::kRename)) return -r->err;
  return base_.Rename(from, to, noReplace);
}

int FaultFileSystem::Unlink(std::string_view path) {
  if (const Rule* r = Next(FileOp::kUnlink)) return -r->err;
  return base_.Unlink(path);
}

int FaultFileSystem::LockWhole(int fd, WholeLock kind) {
  if (const Rule* r = Next(FileOp::kLock)) return -r->err;
  return base_.LockWhole(fd, kind);
}

int FaultFileSystem::LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) {
  if (const Rule* r = Next(FileOp::kLock)) return -r->err;
  return base_.LockRegion(fd, offset, length, kind);
}

int FaultFileSystem::MapRead(int fd, int64_t length, const uint8_t** addr) {
  if (!allowMapping_) return -ENOTSUP;
  return base_.MapRead(fd, length, addr);
}

}  // namespace tres::platform
