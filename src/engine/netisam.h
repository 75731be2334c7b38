// NetIsam: the keyed record engine. Fixed-length records live in numbered slots of a data
// file (<name>.DAT); every key of a FileBlock is one B-tree of order 31 in the index file
// (<name>.IX); the DiaFile (<name>.DIA) holds the stations' lock area and the before-image log
// in network mode or SaveMode. Index pages are cached in one page stack shared by all open
// FileBlocks. The on-disk layouts are documented in engine/layout.h (data and index files) and
// engine/internal/dia_format.h (the DiaFile).
//
// Every operation reports its outcome in the globals NetIsamOK and NetIsamStatus (0 when all
// went well) instead of returning errors; callers test them after each call. ErrorClass()
// folds the status into 0 ok, 1 warning, 2 lock or sharing conflict (retry), 3 failed and
// rolled back, 4 fatal.
//
// Keys are byte strings of at most 30 bytes (longer arguments are cut to 30), compared bytewise
// as unsigned values, a shorter key before its extensions; with duplicates allowed, equal keys
// are ordered by RefNr. Record buffers always hold RecLength(fb) bytes; the first 4 bytes of a
// record belong to the engine (the free-chain link) and must be zero in records the caller
// writes.
//
// The engine is single-threaded and not re-entrant.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tres::engine {

// Record number: the slot of a record in the data file; 0 means none.
using RefNr = int32_t;

// The handle of an open FileBlock: a value naming a slot of the engine's table of FileBlocks and
// the generation of that slot when the FileBlock was opened. A close frees the FileBlock and
// raises the slot's generation, so a copy of the handle kept past the close, even once a later
// open has taken the slot, names nothing: every call refuses it (10445), as it refuses the
// empty handle (FileBlockHandle{}) and one the engine never issued. Opaque to callers.
struct FileBlockHandle {
  uint32_t slot = 0;  // 1 .. ; 0 is the empty handle
  uint32_t generation = 0;
  explicit operator bool() const { return slot != 0; }
  friend bool operator==(FileBlockHandle, FileBlockHandle) = default;
};

// One key of a FileBlock being made: maximum key length 1..30 and whether several entries may
// carry the same key string.
struct KeyDescription {
  uint8_t KeyLen = 0;
  bool AllowDups = false;
};
constexpr int kMaxKeys = 100;
constexpr int kMaxKeyLen = 30;

// Outcome of the last operation.
extern bool NetIsamOK;
extern uint16_t NetIsamStatus;
// The first operating-system error of the last operation (DOS numbering, below),
// and the call that produced it.
extern uint16_t DosErrorCode;
extern uint16_t DosCallCode;

// The DOS error numbers of DosErrorCode.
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

// The class of a status: what a caller does about it.
enum class StatusClass : uint8_t {
  kOk = 0,
  kWarning = 1,     // an expected outcome (end of index, key not found, file not found)
  kConflict = 2,    // lock or sharing conflict: try again
  kRolledBack = 3,  // failed, and the log undid what had been done
  kFatal = 4,
};
StatusClass ClassOf(uint16_t status);
// 0 .. 4 for the current NetIsamStatus (ClassOf as a number).
int ErrorClass();
int ErrorClassOf(uint16_t status);

// --- The engine as a whole -------------------------------------------------------------------
// NetworkType 0 (none) or 2 (region locks). HeapSpec: bit 30 set asks for the minimal stack of
// 8 buffers, the low 30 bits are memory to keep free; 0 asks for as many buffers as memory
// allows (at most 65,535). Expanded memory is not supported: emsPages is ignored. Returns the
// number of page buffers (the high half, expanded-memory buffers, is always 0).
// The engine's files are those of the machine it is started on, until ShutdownNetIsam: every
// file call goes through machine.files as it is at the call (a test that swaps the machine's
// file layer swaps the engine's with it). The machine must outlive the engine's run; of it
// the engine uses only its files and, for the waits of network locks, its clock (none: a real
// sleep). Before the start and after the shutdown the few calls that
// touch files without a started engine (RebuildLeftover, DiscardBesideLeftovers) use the
// process's own (POSIX) files.
uint32_t InitializeNetIsam(platform::Platform& machine, uint8_t networkType, int32_t heapSpec,
                           uint16_t emsPages = 0);
// HeapSpec bit 30: the minimal stack of 8 buffers.
constexpr int32_t kHeapMinimalStack = 1 << 30;
// The page stack the program runs (and tests, tools and benchmarks use to run as it does): the
// minimal stack of 8 buffers with 10,000 bytes kept free (HeapSpec 0x40002710).
constexpr int32_t kProgramHeapSpec = kHeapMinimalStack | 10000;
void ShutdownNetIsam();
// Turns on committing the data file right after the UpdateMark is written.
void SetCommitAfterMark(bool on);

// --- FileBlock lifecycle ---------------------------------------------------------------------
// Creates the data file (and the index file when numKeys > 0); nothing is left open.
// keys holds at least numKeys descriptions (a missing one counts as KeyLen 0).
void MakeFileBlock(std::string_view name, int32_t recLen, uint16_t numKeys,
                   std::span<const KeyDescription> keys);
void OpenFileBlock(FileBlockHandle& fb, std::string_view name, bool readOnlyMode = false,
                   bool allReadOnlyMode = false, bool saveMode = false, bool netMode = false);
// Writes changed pages and headers and commits; then the clean UpdateMark (0), committed, and
// the data file's journal emptied (engine/internal/journal.h).
void FlushFileBlock(FileBlockHandle fb);
// Whether record writes go through the data file's journal (on from the open of a FileBlock
// that writes and is not shared): off for a new file that nothing reads before it is
// complete (the rebuild's new pair), which then leaves no journal behind.
void SetJournaling(FileBlockHandle fb, bool on);
// Bulk adds: with on, the records AddRec appends are held back and written in runs of a quarter
// of a megabyte, at the latest by the next call that reads or writes the data file otherwise,
// by FlushFileBlock and by CloseFileBlock (the way the inserts of one transaction are written at
// its commit). Until then a killed program loses them, and a write of them that fails is
// reported by the call that makes it, with the UpdateMark kept for a rebuild. Off writes what
// is held. Stays off for a FileBlock that is shared, logged (SaveMode) or read-only.
void SetWriteBehind(FileBlockHandle fb, bool on);
// Gives back the address space and resident pages of the FileBlock's file mappings after a
// long walk (the report reads every record through them); the files and the page cache are
// untouched, and the next read maps again. Nothing is written or lost: stores through a
// writable mapping are in the page cache already.
void ReleaseMappings(FileBlockHandle fb);
// Writes everything back and closes; fb becomes the empty handle once the FileBlock is freed.
void CloseFileBlock(FileBlockHandle& fb);
// After a failure that may have left a change half done: the UpdateMark is written (1) and
// committed now, and every later flush and close of this FileBlock writes the DataHeader with
// UpdateMark 1, so that the next open refuses the files (10010) and they are rebuilt.
void KeepUpdateMark(FileBlockHandle fb);
// Sets the UpdateMark as the first AddRec, DeleteRec, AddKey or EraseKey after an open or a
// flush does (written, and committed when CommitAfterMark is on): for a caller about to
// rewrite a record under a changed key, so that a program that dies before the key is
// changed leaves files the next open refuses.
void BeginUpdate(FileBlockHandle fb);
void CloseAllFileBlocks();
// Drops every open FileBlock without writing anything back or closing cleanly, as the end of a
// killed process leaves its files: for tests and tools that play that end.
void AbandonAllFileBlocks();
// How many FileBlocks are open.
int OpenFileBlockCount();
bool IsNetFileBlock(FileBlockHandle fb);
uint16_t StationNumber(FileBlockHandle fb);

// --- Records ---------------------------------------------------------------------------------
// Stores RecLength bytes of buffer in a free or new slot; refNr receives the slot.
void AddRec(FileBlockHandle fb, RefNr& refNr, const void* buffer);
// Reads RecLength bytes of slot refNr (not validated: 0 is the header, beyond the end 10070).
void GetRec(FileBlockHandle fb, RefNr refNr, void* buffer, bool noTempLock = false);
// As GetRec without any lock; a record whose head is locked by another station returns its
// bytes 4.. with status 10205.
void GetRecNoLock(FileBlockHandle fb, RefNr refNr, void* buffer);
void PutRec(FileBlockHandle fb, RefNr refNr, const void* buffer, bool noLockCheck = false);
void DeleteRec(FileBlockHandle fb, RefNr refNr);
int32_t UsedRecs(FileBlockHandle fb);
int32_t FreeRecs(FileBlockHandle fb);
int32_t RecLength(FileBlockHandle fb);

// --- Keys (keyNr 1 .. NumKeys) ----------------------------------------------------------------
void AddKey(FileBlockHandle fb, int keyNr, RefNr refNr, std::string_view key);
void EraseKey(FileBlockHandle fb, int keyNr, RefNr refNr, std::string_view key);
// Positions before the first / after the last entry.
void ClearKey(FileBlockHandle fb, int keyNr);
// Steps forward / backward. refNr and key carry the caller's last entry in (used to find the
// position again when the tree changed) and the new entry out.
void NextKey(FileBlockHandle fb, int keyNr, RefNr& refNr, std::string& key);
void PrevKey(FileBlockHandle fb, int keyNr, RefNr& refNr, std::string& key);
// First entry with a key >= key.
void SeekKey(FileBlockHandle fb, int keyNr, RefNr& refNr, std::string& key);
// The entry (key, refNr); when it is missing: direction > 0 the next one, < 0 the previous
// one, 0 fails with 10270.
void FindEntry(FileBlockHandle fb, int keyNr, RefNr& refNr, std::string& key, int direction);
// refNr 0 asks for the key string alone.
bool KeyExists(FileBlockHandle fb, int keyNr, RefNr refNr, std::string_view key);
// Approximate ordinal of (key, refNr) in 0 .. scale, for scroll bars.
uint16_t KeyPosition(FileBlockHandle fb, int keyNr, uint16_t scale, std::string_view key,
                     RefNr refNr);
void SetRefind(FileBlockHandle fb, int keyNr, bool on);
bool GetRefind(FileBlockHandle fb, int keyNr);

// --- Locks (network mode; immediate success for other FileBlocks) ----------------------------
void LockFileBlock(FileBlockHandle fb);
void ReadLockFileBlock(FileBlockHandle fb);
void UnlockFileBlock(FileBlockHandle fb);
void UnlockAllFileBlocks();

// --- For the rebuild of a FileBlock (done by the record access layer) -----------------------
// Called, when set, for every record copied (keyNr 0) and every key entered; cleared by
// InitializeNetIsam. A callback that leaves NetIsamOK false stops the rebuild.
using RebuildProgressProc = std::function<void(int keyNr, int32_t read, int32_t written,
                                               const void* record, int32_t recLen)>;
extern RebuildProgressProc RebuildProgress;
// The file name a FileBlock name gives for an extension ("DAT", "IX", "DIA", "SAV", "MSG"):
// blanks removed; of "A;B" the index file ("IX") takes B and every other file A; the
// extension replaces the one the name has, or is appended; the result is cut to 64.
std::string FileBlockFileName(std::string_view name, std::string_view ext);

// --- Status codes (NetIsamStatus) --------------------------------------------------------------
namespace status {
constexpr uint16_t kOk = 0;
constexpr uint16_t kPathNotFound = 9900;  // class 2
constexpr uint16_t kTooManyOpenFiles = 9901;
constexpr uint16_t kFileNotFound = 9903;  // class 1
constexpr uint16_t kInvalidHandle = 9904;
constexpr uint16_t kInvalidAccess = 9908;
constexpr uint16_t kTooFewBuffers = 10000;
constexpr uint16_t kAddRecRolledBack = 10001;     // class 3
constexpr uint16_t kDeleteRecRolledBack = 10002;  // class 3
constexpr uint16_t kAddKeyRolledBack = 10003;     // class 3
constexpr uint16_t kEraseKeyRolledBack = 10004;   // class 3
constexpr uint16_t kRebuildNeeded = 10010;
constexpr uint16_t kRecLenTooSmall = 10020;
constexpr uint16_t kNoMemorySections = 10030;
constexpr uint16_t kTooManyKeys = 10050;
constexpr uint16_t kBadKeyLen = 10055;
constexpr uint16_t kHeaderTooManyKeys = 10060;
constexpr uint16_t kShortRead = 10070;
constexpr uint16_t kShortWrite = 10075;
constexpr uint16_t kNotInOpenList = 10080;
constexpr uint16_t kMakeNoMemory = 10090;
constexpr uint16_t kOpenNoMemory = 10100;
constexpr uint16_t kDriveNotReady = 10110;  // class 2
constexpr uint16_t kBadPageLen = 10120;
constexpr uint16_t kBadDerivedKeyLen = 10121;
constexpr uint16_t kKeyTooLong = 10125;
constexpr uint16_t kPutRecZero = 10130;
constexpr uint16_t kBadRefNr = 10135;
constexpr uint16_t kDosFailure = 10140;
constexpr uint16_t kCommitImpossible = 10150;
constexpr uint16_t kCloseFailed = 10160;
constexpr uint16_t kBadKeyNr = 10164;
constexpr uint16_t kFreeChainDamaged = 10170;
constexpr uint16_t kRollBackFailed = 10180;
constexpr uint16_t kRecordHeadLocked = 10205;  // class 1
constexpr uint16_t kSeekNotFound = 10210;      // class 1
constexpr uint16_t kEraseNotFound = 10220;     // class 1
constexpr uint16_t kAddKeyExists = 10230;      // class 1
constexpr uint16_t kNoNextKey = 10250;         // class 1
constexpr uint16_t kNextPathInvalid = 10255;   // class 1
constexpr uint16_t kNoPrevKey = 10260;         // class 1
constexpr uint16_t kPrevPathInvalid = 10265;   // class 1
constexpr uint16_t kFindNotFound = 10270;      // class 1
constexpr uint16_t kEmptyTree = 10285;         // class 1
constexpr uint16_t kNoStationNumber = 10306;   // class 2
constexpr uint16_t kNetworkNotAvailable = 10310;
constexpr uint16_t kNetShutdownFailed = 10315;
constexpr uint16_t kCloseUnlockFailed = 10322;
constexpr uint16_t kCloseRecordUnlockFailed = 10323;
constexpr uint16_t kWriteLockFailed = 10330;  // class 2
constexpr uint16_t kReadLockFailed = 10332;   // class 2
constexpr uint16_t kLockConflict = 10335;     // class 2
constexpr uint16_t kUnlockFailed = 10340;
constexpr uint16_t kTempUnlockFailed = 10341;
constexpr uint16_t kOpenUnlockFailed = 10342;
constexpr uint16_t kRecordUnlockFailed = 10345;
constexpr uint16_t kInUseByOthers = 10355;  // class 2
constexpr uint16_t kNetNoMemory = 10356;
constexpr uint16_t kSharingConflict = 10397;  // class 2
constexpr uint16_t kNeedsWriteLock = 10398;
constexpr uint16_t kTempLockFailed = 10399;     // class 2
constexpr uint16_t kRebuildDuplicates = 10410;  // class 1
constexpr uint16_t kRebuildNoMemory = 10411;
constexpr uint16_t kRebuildRecLenTooLarge = 10412;
constexpr uint16_t kCopyNoMemory = 10420;
constexpr uint16_t kScaleZero = 10425;
constexpr uint16_t kRollBackReadOnly = 10430;
constexpr uint16_t kReadOnlyNeedsDia = 10440;
constexpr uint16_t kNoFileBlock = 10445;
constexpr uint16_t kBusy = 10446;
constexpr uint16_t kRebuildStopped = 10460;
constexpr uint16_t kRebuildInterrupted = 10465;
constexpr uint16_t kInitTwice = 10450;
constexpr uint16_t kNotInitialised = 10455;
}  // namespace status

}  // namespace tres::engine
