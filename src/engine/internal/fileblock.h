// The engine's internal state: the FileBlock handle with one SectionInfo per file section
// (0 the data file, 1 .. NumKeys the keys), the engine globals, the checks around every public
// operation and the helpers the record, key, lock and log code share.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/internal/status.h"
#include "engine/layout.h"
#include "engine/netisam.h"

namespace tres::engine {

constexpr uint32_t kValidMark = 0x11195851;
constexpr int kMaxDepth = 8;

struct KeyPathLevel {
  int32_t page = 0;
  uint8_t index = 0;
};

struct SectionInfo {
  int32_t EntryCount = 0;
  int32_t FirstFree = -1;
  int32_t NumberFree = 0;
  int32_t NumRec = 0;      // NumPages for a key
  int32_t SectionLen = 0;  // RecLen for the data file, PageLen for a key
  int32_t Root = 0;
  uint8_t AllowDups = 0;
  bool Modified = false;
  bool HeaderWritten = false;
  bool Reused = false;
  bool Refind = true;
  bool PathValid = false;
  uint8_t KeyLen = 0;
  int32_t SectionOffset = 0;
  std::array<KeyPathLevel, kMaxDepth + 1> Path{};  // levels 1 .. Depth
  uint8_t Depth = 0;
};

// Network state of a FileBlock opened in NetMode; defined by the network component, which
// also frees it (the deleter keeps the type incomplete here).
struct NetInfo;
struct NetInfoDeleter {
  void operator()(NetInfo* ni) const;
};

// A mapping of one file of a FileBlock (see FileBlock). With writeAllowed it is made writable
// where the file system can, and stores inside the file go through it instead of a write call
// each (the same page cache; see platform::FileSystem::MapReadWrite).
struct FileMapping {
  bool allowed = false;
  bool writeAllowed = false;
  bool writable = false;  // the mapping in place takes stores
  uint8_t* addr = nullptr;
  int64_t len = 0;
  int64_t size = 0;
  // The bytes [offset, end) lie inside the file as known and inside the mapping as made: they
  // can be read (or, when writable, stored) in place with nothing to catch up or map first.
  bool Reaches(int64_t offset, int64_t end) const {
    return allowed && offset >= 0 && end <= size && end <= len;
  }
};

// How many FileBlock objects exist (open, being opened or not yet freed): a close frees its
// FileBlock, so the count follows the opens and not their history.
struct FileBlockCensus {
  static inline int64_t count = 0;
  FileBlockCensus() { ++count; }
  ~FileBlockCensus() { --count; }
  FileBlockCensus(const FileBlockCensus&) = delete;
  FileBlockCensus& operator=(const FileBlockCensus&) = delete;
};

struct FileBlock {
  uint32_t ValidMark = 0;
  // The handle that names this FileBlock (its slot in the table and the slot's generation).
  FileBlockHandle Handle;
  FileBlockCensus Census;
  FileEntry DataFile;
  FileEntry IndexFile;
  FileEntry DiaFile;
  // The redo journal of the data file's slots (journal.h): Journaling for an open that writes
  // and is not shared with other stations; JournalEnd is where the next entry goes, and
  // JournalRound the round its entries carry (0 while the journal is not open for entries).
  // Entries are stored through JournalMapping where the data file takes stores through its
  // own and commits do not wait for the disk (the journal never changes its size once made,
  // so the mapping covers all of it); else they go by write calls.
  FileEntry JournalFile;
  FileMapping JournalMapping;
  bool Journaling = false;
  int64_t JournalEnd = 0;
  uint64_t JournalRound = 0;
  // The span undo of a station that shares the files (journal.h): on while it holds the write
  // lock, every write into the data or index file saves the bytes it replaces first.
  FileEntry SpanUndoFile;
  bool SpanUndo = false;
  int64_t SpanUndoEnd = 0;
  int NumKeys = 0;
  int32_t RowSize = 0;
  int32_t Rows = 0;
  std::vector<SectionInfo> Sections;
  bool Updating = false;
  // The data file ends in room grown ahead of the adds (layout.h), cut off by the next flush.
  bool DataGrown = false;
  bool KeepMark = false;  // KeepUpdateMark: the DataHeader is written with UpdateMark 1
  // A roll-back from the log failed: the files may be half restored and the log must stay as
  // it is for the next open, so no further structural change is made (10180).
  bool LogBroken = false;
  bool ReadOnly = false;
  bool SaveMode = false;
  std::unique_ptr<NetInfo, NetInfoDeleter> netInfo;
  // Open options kept for the network and log code.
  bool NetMode = false;
  bool AllReadOnly = false;
  bool Shared = false;  // NetMode while NetIsam runs with a network
  // Unique number of this open, so that page buffers never confuse two FileBlocks.
  uint32_t Serial = 0;
  // Reads of the data file, and page reads of the index file, go through read-only mappings
  // when the file system offers them and no other station writes the files (for the index
  // also: no roll-back rewrites it). Size is the file's size as far as this FileBlock made or
  // saw it; only bytes below it are read through the mapping.
  FileMapping DataMapping;
  FileMapping IndexMapping;

  SectionInfo& Data() { return Sections[0]; }
  SectionInfo& Key(int k) { return Sections[static_cast<size_t>(k)]; }
};

// --- Engine globals ----------------------------------------------------------------------------
struct EngineState {
  bool Initialised = false;
  // The machine the engine was started on (its files), while Initialised.
  platform::Platform* Machine = nullptr;
  uint8_t NetworkType = 0;
  bool SingleUser = true;
  bool CommitAfterMark = false;
  bool DefaultRefind = true;
  std::vector<FileBlock*> OpenList;  // in order of opening
  uint32_t NextSerial = 1;
  // Simulated free heap for the memory thresholds (bytes; negative means unlimited). Tests
  // lower it to provoke the out-of-memory statuses.
  int64_t HeapLimit = -1;
};
EngineState& Engine();

// The table of FileBlocks (fileblock.cc): a vector of slots, each holding the FileBlock that
// uses it (or none) and the slot's generation. A new FileBlock takes the slot freed last (or a
// new one) and its handle carries the slot's generation; a release frees the FileBlock and
// raises the generation, so that no handle issued before names the slot again. Generations run
// from 1; a slot whose generation reaches kRetiredGeneration is never taken again, so a
// generation never repeats (a retired slot costs a few bytes per 2^32 - 2 opens of it).
constexpr uint32_t kRetiredGeneration = UINT32_MAX;
// A new empty FileBlock in a slot, its Handle set (may throw std::bad_alloc).
FileBlock* NewFileBlock();
// Frees the FileBlock (closing whatever a path left open) and raises its slot's generation.
void ReleaseFileBlock(FileBlock* fb);
// The number of slots in the table, and of those retired.
struct SlotTableSize {
  size_t slots = 0;
  size_t retired = 0;
};
SlotTableSize FileBlockSlots();
// Tests: the generation of a free slot set, to reach the end of the generations without 2^32
// opens. False when the slot is in use or does not exist.
bool SetFreeSlotGeneration(uint32_t slot, uint32_t generation);
void RemoveFromOpenList(FileBlock* fb);
// Unmaps and closes the data and index files of a FileBlock.
void CloseFiles(FileBlock& fb);

// True when at least `bytes` of (simulated) heap are free.
bool HeapAvailable(int64_t bytes);
// Consumes simulated heap (no-op when unlimited); false when not enough is left.
bool HeapTake(int64_t bytes);
void HeapGive(int64_t bytes);

// --- Entry and exit checks ---------------------------------------------------------------------
enum Need : unsigned { kNeedNothing = 0, kNeedWriteLock = 1, kNeedReadLock = 2 };

// Runs the entry check in its constructor and the exit check in its destructor. The handle is
// resolved first: an empty, stale or unknown one fails with 10445. The constructor without a
// handle is the entry check of operations on the engine as a whole.
class OpScope {
 public:
  OpScope(FileBlockHandle h, unsigned needs, int keyNr = -1);
  explicit OpScope();  // engine-wide
  // The exit check. Inline for the common case: an operation on a FileBlock without network
  // state that ends without failure has nothing to check.
  ~OpScope() {
    if (fb_ != nullptr && !(single_ && NetIsamOK && fb_->netInfo == nullptr)) Exit();
  }
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;
  bool Ok() const { return ok_; }
  // The FileBlock the handle names (while Ok()).
  FileBlock* Block() const { return fb_; }
  // The FileBlock was freed: no exit check on it.
  void Forget();

 private:
  // The whole entry check: the handle, the lock steps of a FileBlock with network state, the
  // key number. Out of line, so that the common case runs without its register saves.
  [[gnu::cold]] void Enter(FileBlockHandle h, unsigned needs, int keyNr);
  // The whole exit check: with network state the lock steps, without it a DOS failure turned
  // into a sharing conflict.
  void Exit();
  FileBlock* fb_ = nullptr;
  bool ok_ = false;
  bool single_ = false;  // entered by the common case (no network state)
};

// --- Shared helpers (data_file.cc) -------------------------------------------------------------
// Offset of slot n of section s.
int64_t SlotOffset(FileBlock& fb, int s, int32_t n);
// The slot allocator and release shared by the data file and the key sections (chains in
// layout.h).
bool AllocateSlot(FileBlock& fb, int s, int32_t& slot);
bool ReleaseSlot(FileBlock& fb, int s, int32_t slot);
// Sets Updating and writes the UpdateMark (unless SaveMode), committing when CommitAfterMark.
bool MarkUpdate(FileBlock& fb);
// The DataHeader as in memory, with the given UpdateMark.
DataHeader CurrentDataHeader(FileBlock& fb, uint8_t updateMark);
// A key section's header fields as a KeyHeader, and back (KeyLen and offsets untouched).
KeyHeader SectionKeyHeader(const SectionInfo& sec);
void LoadKeyHeader(SectionInfo& sec, const KeyHeader& h);
bool WriteDataHeader(FileBlock& fb);  // UpdateMark 0 (1 with KeepMark)
// The end of a run of changes (flush, close): the DataHeader written with the mark still set
// and committed, then the clean mark (a one-byte write) and a commit, then the journal
// emptied. The caller has committed the index before; with KeepMark the mark stays 1.
bool WriteCleanHeader(FileBlock& fb);
bool WriteKeyHeader(FileBlock& fb, int k);
bool ReadKeyHeader(FileBlock& fb, int k);  // refresh section k from the file (network code)
bool ReadDataHeaderInto(FileBlock& fb);    // refresh section 0 from the file

// Reads of a file (through its mapping when that covers the bytes), the note of a write that
// may have extended it, and the end of the mapping.
bool MappedRead(FileEntry& file, FileMapping& map, int64_t offset, void* buf, size_t n);
// Makes the mapping reach end (made again, larger, as a read behind its end would); false when
// it cannot (no mapping allowed, or none made).
bool ReachMapping(FileEntry& file, FileMapping& map, int64_t end);
// Writes of a file: stored through the mapping when it is writable and the bytes lie inside
// the file, else written (statuses as FWriteAt's), the size noted.
bool MappedWrite(FileEntry& file, FileMapping& map, int64_t offset, const void* buf, size_t n);
void NoteWrite(FileMapping& map, int64_t end);
void Unmap(FileMapping& map);
inline bool DataRead(FileBlock& fb, int64_t offset, void* buf, size_t n) {
  return MappedRead(fb.DataFile, fb.DataMapping, offset, buf, n);
}
// Saves the n bytes at offset of the data (index false) or index file before a write under
// the span undo (journal.h).
bool SaveBeforeImage(FileBlock& fb, bool index, int64_t offset, size_t n);
inline bool DataWrite(FileBlock& fb, int64_t offset, const void* buf, size_t n) {
  if (fb.SpanUndo && !SaveBeforeImage(fb, false, offset, n)) return false;
  return MappedWrite(fb.DataFile, fb.DataMapping, offset, buf, n);
}
inline bool IndexWrite(FileBlock& fb, int64_t offset, const void* buf, size_t n) {
  if (fb.SpanUndo && !SaveBeforeImage(fb, true, offset, n)) return false;
  return MappedWrite(fb.IndexFile, fb.IndexMapping, offset, buf, n);
}
inline void NoteDataWrite(FileBlock& fb, int64_t end) {
  NoteWrite(fb.DataMapping, end);
}
// Asks the processor to fetch the data slots of a leaf's entries from the data file's mapping
// ahead of the reads an ordered walk makes next (key order is unrelated to slot order, so each
// read would otherwise wait for memory). A hint only: nothing is read or faulted in, and slots
// outside the mapped file are skipped. Entries from .. to of the leaf (clipped to 1 .. Count):
// a walk asks for a few entries ahead of the one it takes, as many as the processor keeps in
// flight, rather than for the whole leaf at once.
void PrefetchRecords(FileBlock& fb, const PageView& leaf, int from, int to);
// Four entries on, in batches of four (key_search): at 10^6 records a scan took 105-113 ns a
// step with 16 on in batches of 8, 72-77 ns with these (the processor keeps fewer requests in
// flight than the deeper settings ask for).
constexpr int kPrefetchAhead = 4;

// --- Open-list helpers (fileblock.cc) ----------------------------------------------------------
bool InOpenList(FileBlock* fb);
// The FileBlock a handle names, or nullptr for an empty, stale or unknown handle.
FileBlock* Resolve(FileBlockHandle h);

// Ends a FileBlock as a crash would, closing its files without writing anything back (tests;
// the rebuild's discarded new files); fb becomes the empty handle. A stale handle is ignored.
void AbandonFileBlock(FileBlockHandle& fb);

}  // namespace tres::engine
