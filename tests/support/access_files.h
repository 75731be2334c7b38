// A file layer for the record access tests that breaks calls by file extension: reads or writes
// of files with a given extension (".DAT", ".IX", ".SAV", ".MSG") fail with a chosen errno from
// the n-th such call on, until disarmed. It also counts reads and writes per extension, which
// is how the tests see how often an operation was attempted.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tres::testing {

class NamedFaultFiles : public platform::FileSystem {
 public:
  enum class Kind { kRead, kWrite };

  explicit NamedFaultFiles(platform::FileSystem& base) : base_(base) {}

  // From the nth call (counted from now, starting at 1) of kind on files with extension ext,
  // every such call fails with -err.
  void Fail(Kind kind, std::string_view ext, int err, int nth = 1);
  // Every call of kind on files with extension ext that covers byte offset fails with -err
  // (an unreadable or unwritable place in the file, whatever the size of the calls).
  void FailAt(Kind kind, std::string_view ext, int err, int64_t offset);
  // Runs fn before every call of kind on files with extension ext (to look at the screen in
  // the middle of an operation).
  void Watch(Kind kind, std::string_view ext, std::function<void()> fn);
  void Disarm() {
    rules_.clear();
    watches_.clear();
  }
  // Calls of kind on files with extension ext since construction.
  int Calls(Kind kind, std::string_view ext) const;

  int Open(std::string_view path, unsigned flags) override;
  int Close(int fd) override;
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override;
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override;
  int Sync(int fd) override { return base_.Sync(fd); }
  int SyncDirectoryOf(std::string_view path) override { return base_.SyncDirectoryOf(path); }
  int64_t Size(int fd) override { return base_.Size(fd); }
  int Truncate(int fd, int64_t size) override { return base_.Truncate(fd, size); }
  // Mappings made through an earlier layer are given back through this one.
  void Unmap(const uint8_t* addr, int64_t length) override { base_.Unmap(addr, length); }
  int Rename(std::string_view from, std::string_view to, bool noReplace) override {
    return base_.Rename(from, to, noReplace);
  }
  // Swaps as the real file system does, so that the pack and the rebuild take the path the
  // program takes (the old files left under the names built beside, then removed).
  int Exchange(std::string_view a, std::string_view b) override { return base_.Exchange(a, b); }
  int Unlink(std::string_view path) override { return base_.Unlink(path); }
  int Stat(std::string_view path, platform::FileStat* st) override { return base_.Stat(path, st); }
  int StatOpen(int fd, platform::FileStat* st) override { return base_.StatOpen(fd, st); }
  int WholeLockHolder(int fd) override { return base_.WholeLockHolder(fd); }
  int MakeDirectory(std::string_view path) override { return base_.MakeDirectory(path); }
  int LockWhole(int fd, platform::WholeLock kind) override { return base_.LockWhole(fd, kind); }
  int LockRegion(int fd, int64_t offset, int64_t length, platform::RegionLock kind) override {
    return base_.LockRegion(fd, offset, length, kind);
  }

 private:
  struct Rule {
    Kind kind;
    std::string ext;
    int err;
    int from;             // absolute call number of that kind and ext
    int64_t offset = -1;  // or: the calls covering this byte
  };
  // Counts the call; the errno to fail it with, or 0.
  int Count(Kind kind, int fd, int64_t offset, size_t count);

  platform::FileSystem& base_;
  std::map<int, std::string> names_;
  std::map<std::pair<int, std::string>, int> calls_;
  std::vector<Rule> rules_;
  struct WatchItem {
    Kind kind;
    std::string ext;
    std::function<void()> fn;
  };
  std::vector<WatchItem> watches_;
};

}  // namespace tres::testing
