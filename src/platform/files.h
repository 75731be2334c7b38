// The file layer: every file the program touches is reached through a FileSystem, held in
// Platform::files. The real one maps straight onto POSIX calls; the fault-injecting wrapper
// (platform/fault_files.h) lets tests make any read, write, fsync or rename fail.
//
// Conventions of every call:
//   - results that are counts, sizes or handles are >= 0 on success;
//   - a failure returns the negated errno (-ENOENT, -EAGAIN, ...), never sets a global;
//   - files created by the program get mode 0600 (they hold the vault's secrets), and a
//     creating open never follows a symbolic link as the last component (-ELOOP). A create
//     that may reuse an existing file (kOpenCreate without kOpenExclusive) refuses a name
//     that is not a plain file of ours with one link (-ELOOP), and only then cuts it with
//     kOpenTruncate: a planted link, hard link or pipe never makes the program overwrite
//     another file;
//   - PRead/PWrite transfer at most the asked count in one call and may be short; ReadFully /
//     WriteFully below loop until done (a read that meets the end of the file stops early).
//   - Interrupted calls (EINTR) are retried inside the POSIX implementation.
//
// Locks:
//   - LockWhole is flock(2) on the whole file: the sharing modes of the record engine and
//     the single-copy guard. It never waits; a refused lock returns -EWOULDBLOCK.
//   - LockRegion is an open-file-description record lock (F_OFD_SETLK): independent per
//     handle, so two handles of one process conflict like two stations. Never waits; a
//     refused lock returns -EAGAIN.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tres::platform {

// Flags of FileSystem::Open, combined with |.
enum OpenFlag : unsigned {
  kOpenRead = 0,  // read only
  kOpenReadWrite = 1u << 0,
  kOpenCreate = 1u << 1,     // create when missing (mode 0600)
  kOpenTruncate = 1u << 2,   // cut to 0 bytes
  kOpenExclusive = 1u << 3,  // with kOpenCreate: fail with -EEXIST when the name exists
  kOpenNoFollow = 1u << 4,   // refuse a symbolic link as the last component (-ELOOP)
  kOpenAppend = 1u << 5,     // every write goes to the end
  kOpenNonBlock = 1u << 6,   // opening a pipe or a device does not wait for its other end
};

struct FileStat {
  int64_t size = 0;
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;  // the name itself is a link (lstat)
  uint32_t mode = 0;       // permission bits
  bool owned = false;      // belongs to the user the program runs as
  uint64_t device = 0, inode = 0;
  uint64_t links = 0;
};

// Same file: same device and inode.
inline bool SameFile(const FileStat& a, const FileStat& b) {
  return a.device == b.device && a.inode == b.inode;
}

enum class WholeLock { kShared, kExclusive, kUnlock };
enum class RegionLock { kRead, kWrite, kUnlock };

class FileSystem {
 public:
  FileSystem();
  FileSystem(const FileSystem&);
  FileSystem& operator=(const FileSystem&) { return *this; }
  virtual ~FileSystem();

  // Returns a handle (>= 0) or -errno.
  virtual int Open(std::string_view path, unsigned flags) = 0;
  virtual int Close(int fd) = 0;
  // Bytes transferred (0 at end of file for a read) or -errno.
  virtual int64_t PRead(int fd, void* buf, size_t count, int64_t offset) = 0;
  virtual int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) = 0;
  // Makes the file's data reach the disk, with its size and whatever else a read of the data
  // needs (fdatasync: the times are left to the next writeback, so a write over bytes the
  // file already holds costs one flush of its pages and no metadata commit). 0 or -errno.
  virtual int Sync(int fd) = 0;
  // Whether Sync waits for the disk (false for a file system that makes it a no-op). A store
  // through a writable mapping that a Sync follows costs more than a write call on Linux (the
  // Sync write-protects the page again, and the next store faults it writable), so that a
  // small write committed at once goes by the write call where Sync waits.
  virtual bool SyncWaits() const { return true; }
  // Makes the directory entries of the directory that holds path (a file name; "" or a name
  // without a directory part means the current directory) reach the disk: creations, renames
  // and removals of names in it. 0 or -errno.
  virtual int SyncDirectoryOf(std::string_view path);
  // Starts writing the dirty pages of a range to the disk without waiting for them, so that a
  // later Sync finds less to wait for. A hint: it changes nothing of what is durable when;
  // file systems without it return 0.
  virtual int StartWriteback(int fd, int64_t offset, int64_t length);
  // Current size of an open file, or -errno.
  virtual int64_t Size(int fd) = 0;
  virtual int Truncate(int fd, int64_t size) = 0;
  // Renames from to to. With noReplace an existing to fails with -EEXIST (renameat2
  // RENAME_NOREPLACE, or link and unlink where that is not available).
  virtual int Rename(std::string_view from, std::string_view to, bool noReplace) = 0;
  // Swaps the names of two existing files in one step (renameat2 RENAME_EXCHANGE): each name
  // always leads to one whole file, before or after. File systems that cannot give -ENOTSUP
  // (a kernel or file system without the flag: -EINVAL or -ENOSYS, which callers treat alike).
  virtual int Exchange(std::string_view a, std::string_view b);
  virtual int Unlink(std::string_view path) = 0;
  // lstat of a name: 0 and *st filled, or -errno (-ENOENT when missing).
  virtual int Stat(std::string_view path, FileStat* st) = 0;
  // fstat of an open handle; file layers that cannot tell give -ENOTSUP.
  virtual int StatOpen(int fd, FileStat* st);
  // Process number of whoever holds a LockWhole lock on the same file as fd, when the system
  // tells it; 0 when unknown.
  virtual int WholeLockHolder(int fd);
  virtual int MakeDirectory(std::string_view path) = 0;  // mode 0700
  virtual int LockWhole(int fd, WholeLock kind) = 0;
  // Region of length bytes at offset (length 0 is not allowed: it would mean "to the end").
  virtual int LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) = 0;
  // A read-only shared mapping of length bytes from the start of the file (it may reach past
  // the end; only bytes inside the file may be read, and they always show its current
  // contents). 0 and *addr set, or -errno; file systems without mappings give -ENOTSUP.
  virtual int MapRead(int fd, int64_t length, const uint8_t** addr);
  // The same mapping, writable (the handle open for writing): bytes stored through it inside
  // the file are the file's at once, as a write's are (the same page cache: a killed program
  // loses none of them; Sync makes them durable). Stores beyond the end of the file are not
  // allowed. -ENOTSUP where not available.
  virtual int MapReadWrite(int fd, int64_t length, uint8_t** addr);
  virtual void Unmap(const uint8_t* addr, int64_t length);

 private:
  friend class FileHandle;
  // Lives as long as this file system: a FileHandle holds it weakly to know whether the file
  // system that opened its file is still there (an earlier one at the same address is not).
  std::shared_ptr<const bool> alive_;
};

// An open file of a FileSystem, owned by one object at a time: moving hands it on, and the
// owner closes it when it is destroyed or given another file, through the file system that
// opened it. An owner of static lifetime (the record engine's store of FileBlocks) can outlive
// that file system (a test's, or the process-wide one at exit): a handle whose file system is
// gone drops the number without a call. That close reports nothing; a caller that needs the
// answer closes with CloseThrough first.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileSystem& fs, int fd);
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { Reset(); }

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes through fs and gives the number up whatever the answer (a failed close frees the
  // descriptor too): 0 or -errno.
  int CloseThrough(FileSystem& fs);
  // Closes through the file system that opened the file, when it is still there.
  void Reset();

 private:
  FileSystem* fs_ = nullptr;
  std::weak_ptr<const bool> fsAlive_;
  int fd_ = -1;
};

// The process-wide POSIX implementation.
FileSystem& PosixFiles();

// The file system of a platform (Platform::files), or PosixFiles() when it has none.
FileSystem& FilesOf(const struct Platform& machine);

// Reads until count bytes are in buf or the end of the file is met: returns the bytes read
// (less than count only at the end) or -errno.
int64_t ReadFully(FileSystem& fs, int fd, void* buf, size_t count, int64_t offset);
// Writes all count bytes: returns count, the bytes written before a write wrote nothing more
// (a short write: disk full), or -errno.
int64_t WriteFully(FileSystem& fs, int fd, const void* buf, size_t count, int64_t offset);

// Copies n bytes out of a mapping made by MapRead. False when part of the source no longer lies
// inside the file (another program shortened it after the mapping was made): the access raises
// SIGBUS, which is caught for the duration of the copy only; dst is then partly filled.
// Reads the byte at `at` of a mapping made by MapRead, as CopyFromMapping would: false when it
// no longer lies inside the file. The check of a page that is then read in place.
// TRES_GUARD_ROUTINES: the fault guard's own routines (x86-64 Linux; TRES_PORTABLE_GUARD builds
// the portable guard there too, to try it).
#if defined(__x86_64__) && defined(__linux__) && !defined(TRES_PORTABLE_GUARD)
#define TRES_GUARD_ROUTINES 1
#endif
#if defined(TRES_GUARD_ROUTINES)
// The guarded routines (files.cc), called in place: the fault guard is in place from the first
// mapping MapRead or MapReadWrite makes.
extern "C" {
__attribute__((visibility("hidden"))) int tres_guarded_copy(void* dst, const void* src, size_t n);
__attribute__((visibility("hidden"))) int tres_guarded_probe(const void* at);
}
inline bool CopyFromMapping(void* dst, const uint8_t* src, size_t n) {
  return tres_guarded_copy(dst, src, n) != 0;
}
inline bool ProbeMapping(const uint8_t* at) {
  return tres_guarded_probe(at) != 0;
}
#else
bool CopyFromMapping(void* dst, const uint8_t* src, size_t n);
bool ProbeMapping(const uint8_t* at);
#endif
// Copies n bytes into a mapping made by MapReadWrite; false as for CopyFromMapping.
bool CopyToMapping(uint8_t* dst, const void* src, size_t n);
// A test seam: with a hook set, every copy into a mapping of at least 2 bytes stores its first
// half, calls hook(half, n), then stores the rest, so that a test can stop or kill the
// process in the middle of a copy (the mapping is the page cache: what was stored stays).
using MappingCopyHook = void (*)(size_t done, size_t n);
void SetMappingCopyHook(MappingCopyHook hook);

// Run-time I/O results in their classic numbering (the number is also the exit code of a
// run-time I/O error).
enum class IoResult : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,  // also an existing name, a refused link, a directory
  kInvalidHandle = 6,
  kReadError = 100,
  kWriteError = 101,  // also a full disk
  kDriveNotReady = 152,
  kTransient = 162,  // sharing or lock busy
};
constexpr int IoNumber(IoResult r) {
  return static_cast<int>(r);
}
// The run-time I/O result of a failed call (errno, positive or negated); an errno without a
// result of its own is a read or a write error.
IoResult IoResultOf(int err, bool writing);

// Whole small files (settings, help): returns the content and sets *err to 0, or returns ""
// and sets *err to the negated errno. Anything but a plain file (a pipe, a device, a
// directory) is refused at once (-EINVAL, -EISDIR) instead of being waited on or read for ever;
// so is a file larger than maxBytes when that is given (-EFBIG), before anything is read.
// oursAlone: also refused (-EACCES) unless the file (what a link leads to) belongs to the user
// and neither group nor others may write it; checked on the handle that is then read.
std::string ReadWholeFile(FileSystem& fs, std::string_view path, int* err, int64_t maxBytes = -1,
                          bool oursAlone = false);

}  // namespace tres::platform
