#include "platform/files.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tres::platform {

namespace {

std::string Z(std::string_view s) {
  return std::string(s);
}

// Takes calls that report failure as a negative result plus errno and turns that into -errno of
// the same type; a zero or positive result passes through.
template <typename F>
auto Retry(F f) {
  for (;;) {
    auto r = f();
    if (r >= 0) return r;
    if (errno != EINTR) return static_cast<decltype(r)>(-errno);
  }
}

void FillStat(const struct stat& s, FileStat* st) {
  st->size = s.st_size;
  st->isDirectory = S_ISDIR(s.st_mode);
  st->isRegular = S_ISREG(s.st_mode);
  st->isSymlink = S_ISLNK(s.st_mode);
  st->mode = s.st_mode & 07777;
  st->owned = s.st_uid == ::geteuid();
  st->device = s.st_dev;
  st->inode = s.st_ino;
  st->links = s.st_nlink;
}

// The fault guard of mapped accesses (below), in place before the first mapping is made.
void EnsureBusHandler();

class PosixFileSystem final : public FileSystem {
 public:
  int Open(std::string_view path, unsigned flags) override {
    int f = O_CLOEXEC;
    f |= (flags & kOpenReadWrite) ? O_RDWR : O_RDONLY;
    if (flags & kOpenCreate) f |= O_CREAT;
    if (flags & kOpenTruncate) f |= O_TRUNC;
    if (flags & kOpenExclusive) f |= O_EXCL;
    if (flags & kOpenNoFollow) f |= O_NOFOLLOW;
    if (flags & kOpenAppend) f |= O_APPEND;
    if (flags & kOpenNonBlock) f |= O_NONBLOCK;
    std::string p = Z(path);
    if (!(flags & kOpenCreate)) return Retry([&] { return ::open(p.c_str(), f, 0600); });
    // Creating: never through a link. Without O_EXCL the name may already exist: it is opened
    // without cutting it and without waiting on a pipe, checked, and only then cut.
    f |= O_NOFOLLOW;
    if (f & O_EXCL) return Retry([&] { return ::open(p.c_str(), f, 0600); });
    const int fd = Retry([&] { return ::open(p.c_str(), (f & ~O_TRUNC) | O_NONBLOCK, 0600); });
    if (fd < 0) return fd;
    struct stat s;
    int r = ::fstat(fd, &s) == 0 ? 0 : -errno;
    if (r == 0 && (!S_ISREG(s.st_mode) || s.st_nlink != 1 || s.st_uid != ::geteuid())) r = -ELOOP;
    if (r == 0 && ::fcntl(fd, F_SETFL, f & O_APPEND) != 0) r = -errno;
    if (r == 0 && (f & O_TRUNC)) r = Retry([&] { return ::ftruncate(fd, 0); });
    if (r < 0) {
      ::close(fd);
      return r;
    }
    return fd;
  }
  int Close(int fd) override {
    // close is not retried on EINTR: the descriptor is gone either way on Linux.
    return ::close(fd) == 0 ? 0 : -errno;
  }
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override {
    return Retry([&] { return static_cast<int64_t>(::pread(fd, buf, count, offset)); });
  }
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override {
    return Retry([&] { return static_cast<int64_t>(::pwrite(fd, buf, count, offset)); });
  }
  int Sync(int fd) override {
    return Retry([&] { return ::fdatasync(fd); });
  }
  int StartWriteback(int fd, int64_t offset, int64_t length) override {
    return Retry([&] { return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE); });
  }
  int64_t Size(int fd) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -errno;
    return st.st_size;
  }
  int Truncate(int fd, int64_t size) override {
    return Retry([&] { return ::ftruncate(fd, size); });
  }
  int Rename(std::string_view from, std::string_view to, bool noReplace) override {
    std::string a = Z(from), b = Z(to);
    if (!noReplace) return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -errno;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
#endif
    // Fallback for file systems without the flag: link fails on an existing target.
    if (::link(a.c_str(), b.c_str()) != 0) return -errno;
    if (::unlink(a.c_str()) != 0) {
      int e = errno;
      ::unlink(b.c_str());
      return -e;
    }
    return 0;
  }
  int Exchange(std::string_view a, std::string_view b) override {
#ifdef RENAME_EXCHANGE
    std::string x = Z(a), y = Z(b);
    return ::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE) == 0 ? 0 : -errno;
#else
    return FileSystem::Exchange(a, b);
#endif
  }
  int Unlink(std::string_view path) override {
    std::string p = Z(path);
    return ::unlink(p.c_str()) == 0 ? 0 : -errno;
  }
  int Stat(std::string_view path, FileStat* st) override {
    std::string p = Z(path);
    struct stat s;
    if (::lstat(p.c_str(), &s) != 0) return -errno;
    FillStat(s, st);
    return 0;
  }
  int StatOpen(int fd, FileStat* st) override {
    struct stat s;
    if (::fstat(fd, &s) != 0) return -errno;
    FillStat(s, st);
    return 0;
  }
  int WholeLockHolder(int fd) override {
    struct stat s;
    if (::fstat(fd, &s) != 0) return 0;
    // /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF", device as hex
    // major:minor, inode in decimal; waiting requests are marked "->" and skipped. Some file
    // systems (subvolumes) show another device there than stat does: then a single lock on
    // the same inode number is taken as the one.
    FILE* f = ::fopen("/proc/locks", "re");
    if (f == nullptr) return 0;
    char line[256];
    int onDevice = 0, onInode = 0, inodeMatches = 0;
    while (onDevice == 0 && ::fgets(line, sizeof line, f) != nullptr) {
      char kind[16], mode[16], access[16];
      int pid = 0;
      unsigned maj = 0, min = 0;
      unsigned long long ino = 0;
      if (std::strstr(line, "->") != nullptr) continue;
      if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%llu", kind, mode, access, &pid, &maj,
                      &min, &ino) != 7)
        continue;
      if (std::strcmp(kind, "FLOCK") != 0 || ino != s.st_ino || pid == ::getpid()) continue;
      if (maj == major(s.st_dev) && min == minor(s.st_dev)) onDevice = pid;
      ++inodeMatches;
      onInode = pid;
    }
    ::fclose(f);
    if (onDevice != 0) return onDevice;
    return inodeMatches == 1 ? onInode : 0;
  }
  int MakeDirectory(std::string_view path) override {
    std::string p = Z(path);
    return ::mkdir(p.c_str(), 0700) == 0 ? 0 : -errno;
  }
  int LockWhole(int fd, WholeLock kind) override {
    int op = kind == WholeLock::kShared      ? LOCK_SH
             : kind == WholeLock::kExclusive ? LOCK_EX
                                             : LOCK_UN;
    return Retry([&] { return ::flock(fd, op | LOCK_NB); });
  }
  int MapRead(int fd, int64_t length, const uint8_t** addr) override {
    EnsureBusHandler();
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return -errno;
    *addr = static_cast<const uint8_t*>(p);
    return 0;
  }
  int MapReadWrite(int fd, int64_t length, uint8_t** addr) override {
    EnsureBusHandler();
    void* p =
        ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return -errno;
    *addr = static_cast<uint8_t*>(p);
    return 0;
  }
  void Unmap(const uint8_t* addr, int64_t length) override {
    ::munmap(const_cast<uint8_t*>(addr), static_cast<size_t>(length));
  }
  int LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) override {
    if (length <= 0) return -EINVAL;
    struct flock fl = {};
    fl.l_type = kind == RegionLock::kRead    ? F_RDLCK
                : kind == RegionLock::kWrite ? F_WRLCK
                                             : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;
    int r = Retry([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); });
    // A conflicting lock is reported as EAGAIN or EACCES depending on the system.
    if (r == -EACCES) r = -EAGAIN;
    return r;
  }
};

}  // namespace

// The fault guard of the copies out of and into mappings. A file shortened by another program
// after the mapping was made leaves pages of the mapping with no file behind them: an access
// raises SIGBUS. The guard turns that into a false result of the copy or probe that made the
// access; a SIGBUS anywhere else goes to the action installed before ours.
//
// On x86-64 the accesses are made by two routines of a few instructions (tres_guarded_*, from
// tres_guarded_begin to tres_guarded_end): the handler recognises a fault of theirs by the
// interrupted program counter and resumes the routine at its failure exit instead. Nothing is
// saved before an access, so a guarded copy costs what the copy costs. Elsewhere each copy saves
// a jump buffer with sigsetjmp for the handler to return to.
#if defined(TRES_GUARD_ROUTINES)
// tres_guarded_copy(dst, src, n) (files.h): 1 when the n bytes were copied (the ranges do not
// overlap), 0 when an access faulted (dst then partly filled). tres_guarded_probe(p): 1 when the
// byte at p could be read, else 0. The labels bound the instructions whose faults are theirs.
extern "C" __attribute__((visibility("hidden"))) const char tres_guarded_begin[],
    tres_guarded_end[], tres_guarded_failed[];
// Leaf routines: no stack of their own, only registers the calling convention lets a callee
// clobber. The copy moves 64 bytes a round with the last 64 loaded first (stored last, over
// the end of the rounds); below 64 bytes the head and tail of 32 or 16 overlap, below 16 bytes
// go one by one.
asm(R"(
  .text
  .p2align 4
  .globl tres_guarded_begin
  .hidden tres_guarded_begin
tres_guarded_begin:
  .globl tres_guarded_copy
  .hidden tres_guarded_copy
  .type tres_guarded_copy, @function
tres_guarded_copy:
  cmpq $64, %rdx
  jb 2f
  movdqu -64(%rsi,%rdx), %xmm4
  movdqu -48(%rsi,%rdx), %xmm5
  movdqu -32(%rsi,%rdx), %xmm6
  movdqu -16(%rsi,%rdx), %xmm7
  leaq -64(%rdi,%rdx), %r8
1:
  movdqu (%rsi), %xmm0
  movdqu 16(%rsi), %xmm1
  movdqu 32(%rsi), %xmm2
  movdqu 48(%rsi), %xmm3
  movdqu %xmm0, (%rdi)
  movdqu %xmm1, 16(%rdi)
  movdqu %xmm2, 32(%rdi)
  movdqu %xmm3, 48(%rdi)
  addq $64, %rsi
  addq $64, %rdi
  subq $64, %rdx
  cmpq $64, %rdx
  ja 1b
  movdqu %xmm4, (%r8)
  movdqu %xmm5, 16(%r8)
  movdqu %xmm6, 32(%r8)
  movdqu %xmm7, 48(%r8)
  movl $1, %eax
  ret
2:
  cmpq $32, %rdx
  jb 3f
  movdqu (%rsi), %xmm0
  movdqu 16(%rsi), %xmm1
  movdqu -32(%rsi,%rdx), %xmm2
  movdqu -16(%rsi,%rdx), %xmm3
  movdqu %xmm0, (%rdi)
  movdqu %xmm1, 16(%rdi)
  movdqu %xmm2, -32(%rdi,%rdx)
  movdqu %xmm3, -16(%rdi,%rdx)
  movl $1, %eax
  ret
3:
  cmpq $16, %rdx
  jb 4f
  movdqu (%rsi), %xmm0
  movdqu -16(%rsi,%rdx), %xmm1
  movdqu %xmm0, (%rdi)
  movdqu %xmm1, -16(%rdi,%rdx)
  movl $1, %eax
  ret
4:
  testq %rdx, %rdx
  je 6f
5:
  movzbl (%rsi), %eax
  movb %al, (%rdi)
  incq %rsi
  incq %rdi
  decq %rdx
  jne 5b
6:
  movl $1, %eax
  ret
  .size tres_guarded_copy, .-tres_guarded_copy
  .globl tres_guarded_probe
  .hidden tres_guarded_probe
  .type tres_guarded_probe, @function
tres_guarded_probe:
  movzbl (%rdi), %eax
  movl $1, %eax
  ret
  .size tres_guarded_probe, .-tres_guarded_probe
  .globl tres_guarded_end
  .hidden tres_guarded_end
tres_guarded_end:
  .globl tres_guarded_failed
  .hidden tres_guarded_failed
tres_guarded_failed:
  xorl %eax, %eax
  ret
)");
#endif

namespace {

#if !defined(TRES_GUARD_ROUTINES)
// The copy that is running on this thread, if any.
// Volatile, and fenced around the copy below: the optimiser must neither drop the store before
// the copy as dead nor move the copy out from under it.
thread_local sigjmp_buf* volatile tCopyGuard = nullptr;
#endif
struct sigaction gPreviousBus;

void OnBus(int sig, siginfo_t* info, void* context) {
#if defined(TRES_GUARD_ROUTINES)
  // A fault of a guarded access: the routine resumes at its failure exit (the return from the
  // handler restores the signal mask).
  auto& ip = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
  const auto at = reinterpret_cast<const char*>(ip);
  if (at >= tres_guarded_begin && at < tres_guarded_end) {
    ip = reinterpret_cast<greg_t>(tres_guarded_failed);
    return;
  }
#else
  if (tCopyGuard != nullptr) siglongjmp(*tCopyGuard, 1);
#endif
  if (gPreviousBus.sa_flags & SA_SIGINFO) {
    gPreviousBus.sa_sigaction(sig, info, context);
  } else if (gPreviousBus.sa_handler != SIG_IGN && gPreviousBus.sa_handler != SIG_DFL) {
    gPreviousBus.sa_handler(sig);
  } else {
    // Returning re-runs the faulting access under the default action.
    sigaction(SIGBUS, &gPreviousBus, nullptr);
  }
}

void InstallBusHandler() {
  struct sigaction sa = {};
  sa.sa_sigaction = OnBus;
  // NODEFER: leaving the handler by siglongjmp (without restoring a saved mask) must not leave
  // SIGBUS blocked.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &gPreviousBus);
}

// Installed once, when the first mapping is made or, for a copy, at the first copy (a
// function-local static: one flag test per call after the first).
void EnsureBusHandler() {
  [[maybe_unused]] static const bool installed = (InstallBusHandler(), true);
}

// memcpy with SIGBUS caught for its duration.
bool GuardedCopy(void* dst, const void* src, size_t n) {
  EnsureBusHandler();
#if defined(TRES_GUARD_ROUTINES)
  return tres_guarded_copy(dst, src, n) != 0;
#else
  sigjmp_buf env;
  if (sigsetjmp(env, 0) != 0) {
    tCopyGuard = nullptr;
    return false;
  }
  tCopyGuard = &env;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(dst, src, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tCopyGuard = nullptr;
  return true;
#endif
}
}  // namespace

#if !defined(TRES_GUARD_ROUTINES)
bool CopyFromMapping(void* dst, const uint8_t* src, size_t n) {
  return GuardedCopy(dst, src, n);
}

bool ProbeMapping(const uint8_t* at) {
  uint8_t byte;
  return GuardedCopy(&byte, at, 1);
}
#endif

namespace {
MappingCopyHook gCopyHook = nullptr;
}  // namespace

void SetMappingCopyHook(MappingCopyHook hook) {
  gCopyHook = hook;
}

bool CopyToMapping(uint8_t* dst, const void* src, size_t n) {
  if (gCopyHook == nullptr || n < 2) return GuardedCopy(dst, src, n);
  // The copy stops half way for the hook (a kill campaign stops the process there).
  const size_t half = n / 2;
  if (!GuardedCopy(dst, src, half)) return false;
  gCopyHook(half, n);
  return GuardedCopy(dst + half, static_cast<const uint8_t*>(src) + half, n - half);
}

int FileSystem::StatOpen(int, FileStat*) {
  return -ENOTSUP;
}
int FileSystem::WholeLockHolder(int) {
  return 0;
}

int FileSystem::MapRead(int, int64_t, const uint8_t**) {
  return -ENOTSUP;
}
int FileSystem::MapReadWrite(int, int64_t, uint8_t**) {
  return -ENOTSUP;
}
void FileSystem::Unmap(const uint8_t*, int64_t) {}

// Writeback is only a head start, so doing nothing counts as success. FaultFileSystem does not
// override this, so the call ends here for it.
int FileSystem::StartWriteback(int, int64_t, int64_t) {
  return 0;
}

int FileSystem::Exchange(std::string_view, std::string_view) {
  return -ENOTSUP;
}

int FileSystem::SyncDirectoryOf(std::string_view path) {
  // The name db/a.tmp gives db, a.tmp gives the current directory, and /a.tmp gives the root, for
  // which substr would return an empty name.
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string(".")
                    : slash == 0                    ? std::string("/")
                                                    : std::string(path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int r = Retry([&] { return ::fsync(fd); });
  ::close(fd);
  return r;
}

FileSystem::FileSystem() : alive_(std::make_shared<const bool>(true)) {}
FileSystem::FileSystem(const FileSystem&) : alive_(std::make_shared<const bool>(true)) {}
FileSystem::~FileSystem() = default;

FileHandle::FileHandle(FileSystem& fs, int fd) : fs_(&fs), fsAlive_(fs.alive_), fd_(fd) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fs_(other.fs_), fsAlive_(other.fsAlive_), fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    fs_ = other.fs_;
    fsAlive_ = other.fsAlive_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// The handle is empty afterwards whatever Close returns, so the number, which may soon be reused,
// is not closed twice.
int FileHandle::CloseThrough(FileSystem& fs) {
  return fs.Close(std::exchange(fd_, -1));
}

void FileHandle::Reset() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && !fsAlive_.expired()) fs_->Close(fd);
}

FileSystem& PosixFiles() {
  static PosixFileSystem fs;
  return fs;
}

FileSystem& FilesOf(const Platform& machine) {
  return machine.files != nullptr ? *machine.files : PosixFiles();
}

// A result below count means that the file ended: 64 bytes asked for at offset 80 of a 100-byte
// file give 20. An error returns only its code, even after some bytes were read.
int64_t ReadFully(FileSystem& fs, int fd, void* buf, size_t count, int64_t offset) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < count) {
    int64_t n = fs.PRead(fd, p + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0) return n;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFully(FileSystem& fs, int fd, const void* buf, size_t count, int64_t offset) {
  size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  while (done < count) {
    int64_t n = fs.PWrite(fd, p + done, count - done, offset + static_cast<int64_t>(done));
    // Unlike in ReadFully, progress outranks the error: when 200 of 300 bytes fit before -ENOSPC,
    // the result is 200, so callers have to compare it with count.
    if (n < 0) return done > 0 ? static_cast<int64_t>(done) : n;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

IoResult IoResultOf(int err, bool writing) {
  if (err < 0) err = -err;
  switch (err) {
    case ENOENT:
      return IoResult::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return IoResult::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return IoResult::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:  // a rename onto an existing name
    case ELOOP:   // a link refused by kOpenNoFollow
    case EISDIR:
      return IoResult::kAccessDenied;
    case EBADF:
      return IoResult::kInvalidHandle;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
      return IoResult::kDriveNotReady;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return IoResult::kTransient;
    default:
      // writing matters only for codes without a case of their own: ENOSPC becomes kWriteError in
      // a write.
      return writing ? IoResult::kWriteError : IoResult::kReadError;
  }
}

std::string ReadWholeFile(FileSystem& fs, std::string_view path, int* err, int64_t maxBytes,
                          bool oursAlone) {
  *err = 0;
  // Without O_NONBLOCK a pipe planted under the name would hold the open until a writer
  // comes; and only a plain file has a whole content to read (a device never ends).
  int fd = fs.Open(path, kOpenRead | kOpenNonBlock);
  if (fd < 0) {
    *err = fd;
    return {};
  }
  FileStat st;
  const int statResult = fs.StatOpen(fd, &st);
  if (statResult == 0 && !st.isRegular) {
    *err = st.isDirectory ? -EISDIR : -EINVAL;
    fs.Close(fd);
    return {};
  }
  if (oursAlone && (statResult != 0 || !st.owned || (st.mode & 0022) != 0)) {
    *err = -EACCES;
    fs.Close(fd);
    return {};
  }
  std::string out;
  int64_t size = fs.Size(fd);
  if (size < 0 || (maxBytes >= 0 && size > maxBytes)) {
    *err = size < 0 ? static_cast<int>(size) : -EFBIG;
    fs.Close(fd);
    return {};
  }
  out.resize(static_cast<size_t>(size));
  int64_t n = ReadFully(fs, fd, out.data(), out.size(), 0);
  fs.Close(fd);
  if (n < 0) {
    *err = static_cast<int>(n);
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace tres::platform
