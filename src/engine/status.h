// Status globals and the file primitives beneath the engine.
//
// Every public operation starts with ResetStatus(); a failure sets NetIsamOK false and
// NetIsamStatus to its code (a later step may replace it). The primitives below are the only
// place where the engine meets the file system (platform::Files()); they map errno to the
// DOS error numbers the status table is defined on:
//   ENOENT 2 (file not found); ENOTDIR, ENAMETOOLONG 3 (path not found); EMFILE, ENFILE 4 (too
//   many open files); EACCES, EPERM, EROFS 5 (access denied); EBADF 6 (invalid handle); EXDEV
//   on rename 17 (not the same device); EAGAIN, EWOULDBLOCK, EBUSY, ETXTBSY and a refused
//   sharing lock 32 (sharing violation); ENXIO, ENODEV, ENOMEDIUM, ESTALE, ETIMEDOUT,
//   EHOSTDOWN 21 (drive not ready: the critical-error path, status 10110); ENOSPC and a short
//   write: disk full (10075); EEXIST, ELOOP, EISDIR 5 like the run-time I/O results; anything
//   else 31 (general failure).
// The first error of an operation is kept in DosErrorCode and the call that produced it in
// DosCallCode (the DOS function number: 3C00 create, 3D0x open, 3E00 close, 3F00 read, 4000
// write, 4100 delete, 4202 size, 4300 exists, 5600 rename, 6800 commit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/netisam.h"

namespace tres::engine {

void ResetStatus();
// NetIsamOK false, NetIsamStatus s.
void SetStatus(uint16_t s);
inline void ClearStatus() {
  NetIsamOK = true;
  NetIsamStatus = 0;
}

namespace dos {
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kDriveNotReady = 21;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kDiskFull = 39;
}  // namespace dos

uint16_t DosErrorFromErrno(int err, bool rename);

// One file of a FileBlock: handle (-1 when closed) and name (at most 64 characters).
struct FileEntry {
  int handle = -1;
  std::string name;
  bool readOnly = false;  // opened for reading only: writes are refused as access denied
  bool IsOpen() const { return handle >= 0; }
};

// How a data file is shared with other opens (flock on the whole file).
enum class Sharing { kNone, kShared, kExclusive };

// All return true on success and set the status on failure.
bool FCreate(FileEntry& f);  // read-write, truncating, mode 0600
bool FOpen(FileEntry& f, bool readOnly, Sharing sharing = Sharing::kNone);
bool FClose(FileEntry& f);
bool FDelete(const std::string& name);
bool FRename(const std::string& from, const std::string& to);
// Renames from over to, replacing an existing to in one step (the rebuild's switch-over).
bool FReplace(const std::string& from, const std::string& to);
bool FExists(const std::string& name);
// Exactly n bytes at offset; fewer available gives 10070.
bool FReadAt(FileEntry& f, int64_t offset, void* buf, size_t n);
// All n bytes at offset; fewer written gives 10075.
bool FWriteAt(FileEntry& f, int64_t offset, const void* buf, size_t n);
bool FZeroFill(FileEntry& f, int64_t offset, int64_t n);
// Size in bytes, or -1 with the status set.
int64_t FSize(FileEntry& f);
bool FTruncate(FileEntry& f, int64_t size);
// Makes the operating system write the file's buffers to the disk.
bool FCommit(FileEntry& f);
// Makes the names in the directory of the file name reach the disk (after a create, rename or
// delete that an order of writes relies on).
bool FCommitDirectoryOf(const std::string& name);

}  // namespace tres::engine
