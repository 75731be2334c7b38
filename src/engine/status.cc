#include "engine/internal/status.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tres::engine {

bool NetIsamOK = true;
uint16_t NetIsamStatus = 0;
uint16_t DosErrorCode = 0;
uint16_t DosCallCode = 0;

void SetStatus(uint16_t s) {
  NetIsamOK = false;
  NetIsamStatus = s;
}

namespace {
constexpr bool TableInOrder() {
  for (size_t i = 1; i < std::size(kStatusTable); ++i) {
    if (kStatusTable[i - 1].code >= kStatusTable[i].code) return false;
  }
  return true;
}
static_assert(TableInOrder(), "the status table is sorted by code, every code once");
}  // namespace

const StatusInfo* FindStatus(uint16_t code) {
  const auto* end = std::end(kStatusTable);
  const auto* it = std::lower_bound(std::begin(kStatusTable), end, code,
                                    [](const StatusInfo& e, uint16_t c) { return e.code < c; });
  return it != end && it->code == code ? it : nullptr;
}

StatusClass ClassOf(uint16_t s) {
  if (s == status::kOk) return StatusClass::kOk;
  if (const StatusInfo* info = FindStatus(s)) return info->cls;
  if (s >= 10001 && s <= 10009) return StatusClass::kRolledBack;
  if (s >= 10200 && s <= 10299) return StatusClass::kWarning;
  return StatusClass::kFatal;
}

int ErrorClassOf(uint16_t s) {
  return static_cast<int>(ClassOf(s));
}

int ErrorClass() {
  return ErrorClassOf(NetIsamStatus);
}

uint16_t DosErrorFromErrno(int err, bool rename) {
  if (err == EXDEV) return rename ? dos::kNotSameDevice : dos::kGeneralFailure;
  if (err == ENOSPC) return dos::kDiskFull;
  // The run-time I/O results share the DOS numbers 2 to 6.
  switch (const platform::IoResult io = platform::IoResultOf(err, false)) {
    case platform::IoResult::kDriveNotReady:
      return dos::kDriveNotReady;
    case platform::IoResult::kTransient:
      return dos::kSharingViolation;
    case platform::IoResult::kReadError:
    case platform::IoResult::kWriteError:
      return dos::kGeneralFailure;
    default:
      return static_cast<uint16_t>(platform::IoNumber(io));
  }
}

namespace {

platform::FileSystem& Fs() {
  return EngineFiles();
}

// Records the call while no error has been seen.
void Call(uint16_t fn) {
  if (DosErrorCode == 0) DosCallCode = fn;
}

// A failed call: records the DOS error and sets the status. Drive-not-ready errors take the
// critical-error path (10110) whatever the call; otherwise map gives the call's own status.
template <typename Map>
bool Fail(uint16_t fn, int negErrno, bool rename, Map map) {
  uint16_t d = DosErrorFromErrno(-negErrno, rename);
  if (DosErrorCode == 0) {
    DosErrorCode = d;
    DosCallCode = fn;
  }
  if (d == dos::kDriveNotReady) {
    SetStatus(status::kDriveNotReady);
  } else {
    SetStatus(map(d));
  }
  return false;
}

uint16_t MapOpen(uint16_t d) {
  switch (d) {
    case dos::kFileNotFound:
      return status::kFileNotFound;
    case dos::kPathNotFound:
      return status::kPathNotFound;
    case dos::kTooManyOpenFiles:
      return status::kTooManyOpenFiles;
    default:
      return status::kDosFailure;
  }
}
uint16_t MapCreate(uint16_t d) {
  if (d == dos::kPathNotFound || d == dos::kFileNotFound) return status::kPathNotFound;
  if (d == dos::kTooManyOpenFiles) return status::kTooManyOpenFiles;
  return status::kDosFailure;
}
uint16_t MapHandle(uint16_t d) {
  return d == dos::kInvalidHandle ? status::kInvalidHandle : status::kDosFailure;
}
uint16_t MapWrite(uint16_t d) {
  if (d == dos::kDiskFull) return status::kShortWrite;
  return MapHandle(d);
}
uint16_t MapDelete(uint16_t d) {
  if (d == dos::kFileNotFound) return status::kFileNotFound;
  if (d == dos::kPathNotFound) return status::kPathNotFound;
  return status::kDosFailure;
}
uint16_t MapRename(uint16_t d) {
  if (d == dos::kFileNotFound) return status::kFileNotFound;
  if (d == dos::kPathNotFound || d == dos::kNotSameDevice) return status::kPathNotFound;
  return status::kDosFailure;
}

// Pieces of at most this many bytes per read or write call.
constexpr size_t kPiece = 65520;

}  // namespace

bool FCreate(FileEntry& f) {
  Call(0x3C00);
  int fd =
      Fs().Open(f.name, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate);
  if (fd < 0) return Fail(0x3C00, fd, false, MapCreate);
  f.handle = platform::FileHandle(Fs(), fd);
  return true;
}

bool FOpen(FileEntry& f, bool readOnly, Sharing sharing) {
  uint16_t fn =
      static_cast<uint16_t>(0x3D00 | (readOnly ? 0 : 2) | (sharing == Sharing::kShared ? 0x40 : 0));
  Call(fn);
  int fd = Fs().Open(f.name, readOnly ? platform::kOpenRead : platform::kOpenReadWrite);
  if (fd < 0) return Fail(fn, fd, false, MapOpen);
  // Owned from here: a refused lock closes it as the handle goes.
  platform::FileHandle handle(Fs(), fd);
  if (sharing != Sharing::kNone) {
    int r = Fs().LockWhole(fd, sharing == Sharing::kShared ? platform::WholeLock::kShared
                                                           : platform::WholeLock::kExclusive);
    // Whatever the lock call said, a refused sharing lock is a sharing violation.
    if (r < 0) return Fail(fn, r == -EWOULDBLOCK ? -EAGAIN : r, false, MapOpen);
  }
  f.handle = std::move(handle);
  f.readOnly = readOnly;
  return true;
}

bool FClose(FileEntry& f) {
  Call(0x3E00);
  if (!f.IsOpen()) return Fail(0x3E00, -EBADF, false, MapHandle);
  const bool held = FWriteHeld(f);
  // The number is given up even when the close fails: the descriptor is gone either way.
  int r = f.handle.CloseThrough(Fs());
  if (!held) return false;
  if (r < 0 && r != -EINTR) return Fail(0x3E00, r, false, MapHandle);
  return true;
}

bool FDelete(const std::string& name) {
  Call(0x4100);
  int r = Fs().Unlink(name);
  if (r < 0) return Fail(0x4100, r, false, MapDelete);
  return true;
}

bool FRename(const std::string& from, const std::string& to) {
  Call(0x5600);
  // DOS rename never replaces an existing file.
  int r = Fs().Rename(from, to, true);
  if (r < 0) return Fail(0x5600, r, true, MapRename);
  return true;
}

bool FReplace(const std::string& from, const std::string& to) {
  Call(0x5600);
  // The names swapped: for to the same change as a rename over it (to always leads to one
  // whole file, the old or the new one), but without the flush some file systems force on a
  // rename over an existing file, which writes the new file's data out at once and waits for
  // it (the caller commits the file when it needs it durable). The old file is left under
  // from. Where the swap is not to be had (the file system cannot, or to is missing) a plain
  // rename does it.
  int r = Fs().Exchange(from, to);
  if (r == 0) return true;
  if (r != -ENOTSUP && r != -EINVAL && r != -ENOSYS && r != -ENOENT)
    return Fail(0x5600, r, true, MapRename);
  r = Fs().Rename(from, to, false);
  if (r < 0) return Fail(0x5600, r, true, MapRename);
  return true;
}

bool FExists(const std::string& name) {
  Call(0x4300);
  platform::FileStat st;
  return Fs().Stat(name, &st) == 0;
}

bool FReadAt(FileEntry& f, int64_t offset, void* buf, size_t n) {
  if (!FWriteHeld(f)) return false;
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    Call(0x3F00);
    size_t want = std::min(kPiece, n - done);
    int64_t r = Fs().PRead(f.Fd(), p + done, want, offset + static_cast<int64_t>(done));
    if (r < 0) return Fail(0x3F00, static_cast<int>(r), false, MapHandle);
    if (r == 0) {
      SetStatus(status::kShortRead);
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

namespace {
bool WriteAll(FileEntry& f, int64_t offset, const void* buf, size_t n) {
  // DOS refuses a write through a handle opened for reading with "access denied".
  if (f.readOnly) return Fail(0x4000, -EACCES, false, MapWrite);
  auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    Call(0x4000);
    size_t want = std::min(kPiece, n - done);
    int64_t r = Fs().PWrite(f.Fd(), p + done, want, offset + static_cast<int64_t>(done));
    if (r < 0) return Fail(0x4000, static_cast<int>(r), false, MapWrite);
    if (static_cast<size_t>(r) < want) {
      // Fewer bytes than asked: the disk is full.
      SetStatus(status::kShortWrite);
      return false;
    }
    done += want;
  }
  return true;
}

constexpr size_t kHeldRun = 256 << 10;
}  // namespace

bool FWriteAt(FileEntry& f, int64_t offset, const void* buf, size_t n) {
  return FWriteHeld(f) && WriteAll(f, offset, buf, n);
}

bool FAppend(FileEntry& f, int64_t offset, const void* buf, size_t n) {
  if (!f.writeBehind || f.readOnly) return FWriteAt(f, offset, buf, n);
  if (!f.behind.empty() && offset != f.HeldEnd() && !FWriteHeld(f)) return false;
  if (f.behind.empty()) {
    f.behindAt = offset;
    if (f.behind.capacity() < kHeldRun) f.behind.reserve(kHeldRun);
  }
  const auto* p = static_cast<const uint8_t*>(buf);
  f.behind.insert(f.behind.end(), p, p + n);
  f.appendedEnd = std::max(f.appendedEnd, f.HeldEnd());
  return f.behind.size() < kHeldRun || FWriteHeld(f);
}

bool FWriteHeld(FileEntry& f) {
  if (f.behind.empty()) return true;
  const bool ok = WriteAll(f, f.behindAt, f.behind.data(), f.behind.size());
  f.behind.clear();
  if (!ok) {
    f.behindLost = true;
    f.appendedEnd = std::min(f.appendedEnd, f.behindAt);
  }
  return ok;
}

bool FZeroFill(FileEntry& f, int64_t offset, int64_t n) {
  static const std::vector<char> zeros(1536, 0);
  while (n > 0) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(zeros.size())));
    if (!FWriteAt(f, offset, zeros.data(), piece)) return false;
    offset += static_cast<int64_t>(piece);
    n -= static_cast<int64_t>(piece);
  }
  return true;
}

int64_t FSize(FileEntry& f) {
  if (!FWriteHeld(f)) return -1;
  Call(0x4202);
  int64_t r = Fs().Size(f.Fd());
  if (r < 0) {
    Fail(0x4202, static_cast<int>(r), false, MapHandle);
    return -1;
  }
  return r;
}

bool FTruncate(FileEntry& f, int64_t size) {
  // DOS truncates by writing zero bytes at the position.
  Call(0x4000);
  if (f.readOnly) return Fail(0x4000, -EACCES, false, MapWrite);
  if (!FWriteHeld(f)) return false;
  f.appendedEnd = std::min(f.appendedEnd, size);
  int r = Fs().Truncate(f.Fd(), size);
  if (r < 0) return Fail(0x4000, r, false, MapWrite);
  return true;
}

bool FCommit(FileEntry& f) {
  if (!FWriteHeld(f)) return false;
  Call(0x6800);
  int r = Fs().Sync(f.Fd());
  if (r < 0) return Fail(0x6800, r, false, MapHandle);
  return true;
}

bool FCommitWaits() {
  return Fs().SyncWaits();
}

void FStartWriteback(FileEntry& f, int64_t offset, int64_t n) {
  if (f.IsOpen() && n > 0 && FWriteHeld(f)) Fs().StartWriteback(f.Fd(), offset, n);
}

bool FCommitDirectoryOf(const std::string& name) {
  Call(0x6800);
  int r = Fs().SyncDirectoryOf(name);
  if (r < 0) return Fail(0x6800, r, false, MapHandle);
  return true;
}

}  // namespace tres::engine
