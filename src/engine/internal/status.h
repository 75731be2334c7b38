// Status globals and the file primitives beneath the engine.
//
// Every public operation starts with ResetStatus(); a failure sets NetIsamOK false and
// NetIsamStatus to its code (a later step may replace it). The primitives below are the only
// place where the engine meets the file system (EngineFiles(), beside the mappings and
// region locks that use it directly); they map errno to the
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
#include <string_view>
#include <utility>
#include <vector>

#include "engine/netisam.h"
#include "platform/files.h"

namespace tres::engine {

// Every status the engine produces: its code, its class and what it means, in order of code.
// A code outside the table is classed by its range: 10001-10009 rolled back, 10200-10299 a
// warning, anything else fatal.
struct StatusInfo {
  uint16_t code;
  StatusClass cls;
  std::string_view meaning;
};
inline constexpr StatusInfo kStatusTable[] = {
    {status::kPathNotFound, StatusClass::kConflict,
     "path not found (DOS 3; rename: also DOS 17, not the same device)"},
    {status::kTooManyOpenFiles, StatusClass::kFatal, "too many open files (DOS 4)"},
    {status::kFileNotFound, StatusClass::kWarning, "file not found (DOS 2)"},
    {status::kInvalidHandle, StatusClass::kFatal, "invalid handle (DOS 6)"},
    {status::kInvalidAccess, StatusClass::kFatal, "open refused: invalid access code (DOS 12)"},
    {status::kTooFewBuffers, StatusClass::kFatal, "fewer than 8 page buffers could be allocated"},
    {status::kAddRecRolledBack, StatusClass::kRolledBack,
     "AddRec failed; rolled back from the log"},
    {status::kDeleteRecRolledBack, StatusClass::kRolledBack,
     "DeleteRec failed; rolled back from the log"},
    {status::kAddKeyRolledBack, StatusClass::kRolledBack,
     "AddKey failed; rolled back from the log"},
    {status::kEraseKeyRolledBack, StatusClass::kRolledBack,
     "EraseKey failed; rolled back from the log"},
    {status::kRebuildNeeded, StatusClass::kFatal,
     "index file cannot be opened, or the data file's UpdateMark is set: rebuild needed"},
    {status::kRecLenTooSmall, StatusClass::kFatal, "MakeFileBlock: record length below 21"},
    {status::kNoMemorySections, StatusClass::kFatal, "out of memory for the section table"},
    {status::kTooManyKeys, StatusClass::kFatal, "MakeFileBlock: more than 100 keys"},
    {status::kBadKeyLen, StatusClass::kFatal, "MakeFileBlock: key length outside 1 to 30"},
    {status::kHeaderTooManyKeys, StatusClass::kFatal,
     "OpenFileBlock: data header claims more than 100 keys"},
    {status::kShortRead, StatusClass::kFatal, "short read (read beyond the end of a file)"},
    {status::kShortWrite, StatusClass::kFatal, "short write (disk full)"},
    {status::kNotInOpenList, StatusClass::kFatal, "CloseFileBlock: FileBlock not in the open list"},
    {status::kMakeNoMemory, StatusClass::kFatal, "MakeFileBlock: out of memory"},
    {status::kOpenNoMemory, StatusClass::kFatal, "OpenFileBlock: out of memory"},
    {status::kDriveNotReady, StatusClass::kConflict,
     "drive not ready (reported by critical-error handler A or as I/O result 152)"},
    {status::kBadPageLen, StatusClass::kFatal,
     "OpenFileBlock: a key's page length is not 6 plus a multiple of 62"},
    {status::kBadDerivedKeyLen, StatusClass::kFatal,
     "OpenFileBlock: a key's derived length is outside 1 to 30"},
    {status::kKeyTooLong, StatusClass::kFatal, "AddKey: key longer than the key's length"},
    {status::kPutRecZero, StatusClass::kFatal, "PutRec: RefNr 0"},
    {status::kBadRefNr, StatusClass::kFatal, "DeleteRec: RefNr outside 1 to NumRec"},
    {status::kDosFailure, StatusClass::kFatal,
     "any other DOS failure, including a critical error of class temporary or locked that handler "
     "B answered with fail"},
    {status::kCommitImpossible, StatusClass::kFatal,
     "commit impossible (no handle to duplicate) on a shared FileBlock"},
    {status::kCloseFailed, StatusClass::kFatal, "CloseFileBlock failed"},
    {status::kBadKeyNr, StatusClass::kFatal, "key number outside 1 to NrKeys"},
    {status::kFreeChainDamaged, StatusClass::kFatal, "free chain damaged"},
    {status::kRollBackFailed, StatusClass::kFatal, "roll-back from the log failed"},
    {status::kRecordHeadLocked, StatusClass::kWarning,
     "GetRecNoLock: record head locked, rest of the record returned"},
    {status::kSeekNotFound, StatusClass::kWarning, "SeekKey: no key at or above the search key"},
    {status::kEraseNotFound, StatusClass::kWarning, "EraseKey: entry not present"},
    {status::kAddKeyExists, StatusClass::kWarning, "AddKey: entry already present"},
    {status::kNoNextKey, StatusClass::kWarning, "NextKey: no next entry"},
    {status::kNextPathInvalid, StatusClass::kWarning, "NextKey: key path invalid and re-find off"},
    {status::kNoPrevKey, StatusClass::kWarning, "PrevKey / FindEntry: no previous entry"},
    {status::kPrevPathInvalid, StatusClass::kWarning, "PrevKey: key path invalid and re-find off"},
    {status::kFindNotFound, StatusClass::kWarning, "FindEntry: entry not present"},
    {status::kEmptyTree, StatusClass::kWarning, "KeyPosition: empty tree"},
    {status::kNoStationNumber, StatusClass::kConflict, "no free station number"},
    {status::kNetworkNotAvailable, StatusClass::kFatal,
     "InitializeNetIsam: network type not available"},
    {status::kNetShutdownFailed, StatusClass::kFatal,
     "ShutdownNetIsam: network driver failed to shut down"},
    {status::kCloseUnlockFailed, StatusClass::kFatal, "CloseFileBlock: releasing the lock failed"},
    {status::kCloseRecordUnlockFailed, StatusClass::kFatal,
     "CloseFileBlock: releasing record locks failed"},
    {status::kWriteLockFailed, StatusClass::kConflict, "write lock not obtained"},
    {status::kReadLockFailed, StatusClass::kConflict, "read lock not obtained"},
    {status::kLockConflict, StatusClass::kConflict, "(classed, not produced by this engine)"},
    {status::kUnlockFailed, StatusClass::kFatal, "unlock failed"},
    {status::kTempUnlockFailed, StatusClass::kFatal,
     "releasing a temporary read lock or the station byte failed"},
    {status::kOpenUnlockFailed, StatusClass::kFatal,
     "OpenFileBlock: releasing the open lock failed"},
    {status::kRecordUnlockFailed, StatusClass::kFatal, "record unlock failed"},
    {status::kInUseByOthers, StatusClass::kConflict,
     "OpenFileBlock: FileBlock in use by other stations (open lock or station area not obtained)"},
    {status::kNetNoMemory, StatusClass::kFatal,
     "OpenFileBlock: out of memory for the network state"},
    {status::kSharingConflict, StatusClass::kConflict,
     "DOS failure on a read-only or network FileBlock (sharing conflict)"},
    {status::kNeedsWriteLock, StatusClass::kFatal,
     "operation needs the write lock, which is not held"},
    {status::kTempLockFailed, StatusClass::kConflict,
     "temporary read lock failed with a DOS failure"},
    {status::kRebuildDuplicates, StatusClass::kWarning,
     "RebuildFileBlock: records with duplicate keys removed (written to the .MSG file)"},
    {status::kRebuildNoMemory, StatusClass::kFatal,
     "RebuildFileBlock: out of memory for the record buffers"},
    {status::kRebuildRecLenTooLarge, StatusClass::kFatal,
     "RebuildFileBlock: record length 65536 or more"},
    {status::kCopyNoMemory, StatusClass::kFatal,
     "file copy: less than 2,048 bytes of memory for the copy buffer"},
    {status::kScaleZero, StatusClass::kFatal, "KeyPosition: scale 0"},
    {status::kRollBackReadOnly, StatusClass::kFatal,
     "roll-back attempted on a read-only FileBlock"},
    {status::kReadOnlyNeedsDia, StatusClass::kFatal,
     "OpenFileBlock: read-only open, but the DiaFile must be created or rolled back"},
    {status::kNoFileBlock, StatusClass::kFatal, "no FileBlock, or one that is not open"},
    {status::kBusy, StatusClass::kFatal,
     "engine busy (re-entered while expanded-memory pages are mapped)"},
    {status::kInitTwice, StatusClass::kFatal, "InitializeNetIsam called twice"},
    {status::kNotInitialised, StatusClass::kFatal, "NetIsam not initialised"},
    {status::kRebuildStopped, StatusClass::kFatal,
     "RebuildFileBlock: stopped by a failed step or by the progress callback"},
    {status::kRebuildInterrupted, StatusClass::kFatal,
     "RebuildFileBlock: the old data file of an interrupted rebuild and a new one both exist"},
};

// The table's entry of a code, or nullptr.
const StatusInfo* FindStatus(uint16_t code);

// The start of every public operation (OpScope): no failure, no DOS error recorded.
inline void ResetStatus() {
  NetIsamOK = true;
  NetIsamStatus = 0;
  DosErrorCode = 0;
  DosCallCode = 0;
}
// NetIsamOK false, NetIsamStatus s.
void SetStatus(uint16_t s);
inline void ClearStatus() {
  NetIsamOK = true;
  NetIsamStatus = 0;
}

uint16_t DosErrorFromErrno(int err, bool rename);

// The file system of the machine the engine was started on (InitializeNetIsam), as that
// machine holds it now; the process's own (POSIX) files when the engine is not started.
platform::FileSystem& EngineFiles();
// The clock of that machine, which network lock waits pause on; nullptr when the engine is
// not started or the machine has none (a real sleep then).
platform::Clock* EngineClock();

// One file of a FileBlock: its handle, owned (closed when the entry goes, so that no path
// leaks or closes a descriptor twice; FClose closes with the status the engine reports), and
// its name (at most 64 characters). Moved, never copied.
struct FileEntry {
  FileEntry() = default;
  explicit FileEntry(std::string n) : name(std::move(n)) {}

  platform::FileHandle handle;
  std::string name;
  bool readOnly = false;  // opened for reading only: writes are refused as access denied
  // Appends held back (FAppend with writeBehind on): the bytes for offsets behindAt onwards,
  // not yet on the file. Every other call on the entry writes them first, in one call.
  bool writeBehind = false;
  bool behindLost = false;  // a write of held bytes failed: they never reached the file
  int64_t behindAt = 0;
  std::vector<uint8_t> behind;
  // The end of the bytes FAppend was given, held or written (0 before the first).
  int64_t appendedEnd = 0;
  int64_t HeldEnd() const { return behindAt + static_cast<int64_t>(behind.size()); }
  bool IsOpen() const { return handle.IsOpen(); }
  int Fd() const { return handle.fd(); }
};

// How a data file is shared with other opens (flock on the whole file).
enum class Sharing { kNone, kShared, kExclusive };

// All return true on success and set the status on failure.
bool FCreate(FileEntry& f);  // read-write, truncating, mode 0600
bool FOpen(FileEntry& f, bool readOnly, Sharing sharing = Sharing::kNone);
bool FClose(FileEntry& f);
bool FDelete(const std::string& name);
bool FRename(const std::string& from, const std::string& to);
// Puts from in the place of to, replacing an existing to in one step (the rebuild's
// switch-over). The old file may be left under the name from (the names swapped); the caller
// removes it.
bool FReplace(const std::string& from, const std::string& to);
bool FExists(const std::string& name);
// Exactly n bytes at offset; fewer available gives 10070.
bool FReadAt(FileEntry& f, int64_t offset, void* buf, size_t n);
// All n bytes at offset; fewer written gives 10075.
bool FWriteAt(FileEntry& f, int64_t offset, const void* buf, size_t n);
// As FWriteAt, but with writeBehind on the bytes are held back while they extend the held run
// (up to a quarter of a megabyte, then the run is written): for appends only, offset at or
// past the end of the file. A failure of the held write is reported by the call that makes it.
bool FAppend(FileEntry& f, int64_t offset, const void* buf, size_t n);
// Writes the held bytes (nothing held: true). On failure they are dropped and behindLost set.
bool FWriteHeld(FileEntry& f);
bool FZeroFill(FileEntry& f, int64_t offset, int64_t n);
// Size in bytes, or -1 with the status set.
int64_t FSize(FileEntry& f);
bool FTruncate(FileEntry& f, int64_t size);
// Makes the operating system write the file's buffers to the disk.
bool FCommit(FileEntry& f);
// Whether FCommit waits for the disk (the file system's Sync is not a no-op).
bool FCommitWaits();
// Has the operating system start writing n bytes at offset to the disk without waiting (bulk
// writes that a later FCommit makes durable overlap with the work in between). A hint: no
// status, whatever the system answers.
void FStartWriteback(FileEntry& f, int64_t offset, int64_t n);
// Makes the names in the directory of the file name reach the disk (after a create, rename or
// delete that an order of writes relies on).
bool FCommitDirectoryOf(const std::string& name);

}  // namespace tres::engine
