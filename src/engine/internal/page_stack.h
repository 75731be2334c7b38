// The PageStack: a fixed set of page buffers shared by every open FileBlock and key, kept in
// least-recently-used order. A changed page stays in its buffer until the buffer is needed for
// another page or its FileBlock is flushed or closed; only the significant prefix of a page
// (6 + Count * (KeyLen + 9) bytes) is written back. Data records are never cached.
//
// Buffers hold pages in their disk layout (layout.h), so no spreading or packing is needed.
// The ring order is kept exactly (Head = least recently used; a hit is touched to the most
// recent end; a miss takes Head); a hash index finds a page without walking the ring, which
// gives the same buffer as the linear search would.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/internal/fileblock.h"
#include "engine/layout.h"

namespace tres::engine {

struct PageBuffer {
  FileBlock* Owner = nullptr;
  int32_t PageNr = 0;
  int KeyNr = 0;
  bool Dirty = false;
  bool Logged = false;
  bool InPlace = false;  // data is the page in the index file's writable mapping (InPlaceChanges)
  int prev = -1, next = -1;  // ring links (indexes)
  uint8_t* data = nullptr;   // kMaxPageLen bytes, allocated on first use
  PageView View() const { return PageView(data, Owner->Key(KeyNr).KeyLen); }
};

// Memory of one buffer as the heap tests count it (buffer plus descriptor, rounded to 8).
constexpr int64_t kBufferCost = 2440;
constexpr int64_t kDescriptorCost = 32;
constexpr uint32_t kMaxBuffers = 65535;

// Builds the stack from HeapSpec (bit 30: minimal stack of 8, low bits memory to keep free;
// 0: as many as memory allows, at most 65,535). Returns the count; fewer than 8 sets 10000.
uint32_t BuildPageStack(int32_t heapSpec);
void FreePageStack();
uint32_t PageStackSize();

// The buffer holding page pageNr of key keyNr; nullptr with the status set on failure.
PageBuffer* GetPage(FileBlock& fb, int keyNr, int32_t pageNr);
// Page pageNr of key keyNr for reading only (the searches and steps of key_search): the
// buffer holding it when the stack has it (touched as GetPage would; a changed page is newer
// than the file), else the page where it lies in the index file's mapping, neither copied nor
// taken into the stack, so a search evicts nothing and copies no page; else (no mapping, or
// one that does not reach the page yet) GetPage. The count is checked as GetPage checks it,
// and the last byte of the page's slot is read under the mapping's fault guard (a file
// shortened by someone else is a read failure, as in MappedRead). The bytes must not
// be stored into, and hold only until the next call into the stack or the files. nullptr
// with the status set on failure.
uint8_t* ReadPage(FileBlock& fb, int keyNr, int32_t pageNr);
// ReadPage's common case alone, for a look ahead that must change nothing: the page where the
// index file's mapping has it when no buffer holds a changed page and the page lies inside the
// file as known (its probe read under the fault guard, its count checked); else nullptr, with no
// status set and nothing in the stack or the mapping touched.
uint8_t* PeekPage(FileBlock& fb, int keyNr, int32_t pageNr);
// Asks the processor for the head of page pageNr and the line of its probe where the index
// file's mapping has them: a hint, nothing read or faulted in.
void PrefetchIndexPage(FileBlock& fb, int keyNr, int32_t pageNr);
// Allocates a page of the key (free chain first, else a new page, appending a row when
// needed) and gives it a buffer; pageNr receives the number.
PageBuffer* NewPage(FileBlock& fb, int keyNr, int32_t& pageNr);
// Marks the buffer's page changed (to be written back; a page changed in place is written).
void MarkChanged(PageBuffer* b);
// Releases the buffer's page to the key's free chain (writing the link into its slot).
bool FreePage(PageBuffer* b);
// Writes every changed page of fb; drop also frees its buffers.
bool FlushPages(FileBlock& fb, bool drop);
// FlushPages, then writes every modified KeyHeader.
bool FlushFileBlockPages(FileBlock& fb, bool drop);
// Frees the buffers of fb (of one key when keyNr > 0) without writing.
void DropPages(FileBlock& fb, int keyNr = 0);
// Writes one changed buffer back.
bool WriteBack(PageBuffer& b);
// Clears the Logged flag of every buffer.
void ClearLoggedFlags();

// One key operation (an insertion or a deletion) that changes the pages of fb in place, in the
// index file's writable mapping, instead of copying each into a buffer and back. While the
// scope lives, GetPage and NewPage give a page that no buffer holds as a descriptor of its own
// (InPlace) whose data is the page in the mapping: nothing is copied, nothing is written back
// (MarkChanged has nothing to do), and the ring keeps the pages it had. The descriptors end
// with the scope, so no pointer into the mapping outlives the operation.
// Only where nothing else needs a page's old bytes or a write call per page: not for a
// FileBlock shared by stations (the span undo saves the bytes each write replaces), not in
// SaveMode (the log holds before-images until its commit), and only with a writable mapping,
// made at the start to reach every row the operation may append, so that it never moves
// while the descriptors point into it (where it cannot be made, pages go through buffers).
// After a kill the index may hold a half-changed page, as it may after any write-back: the
// UpdateMark, committed before the operation's first change, has the index rebuilt from the
// records at the next open.
class InPlaceChanges {
 public:
  explicit InPlaceChanges(FileBlock& fb);
  ~InPlaceChanges();
  InPlaceChanges(const InPlaceChanges&) = delete;
  InPlaceChanges& operator=(const InPlaceChanges&) = delete;
};

// Counters for tests and benchmarks.
struct PageStackStats {
  uint64_t reads = 0, writes = 0, hits = 0;
  uint64_t inPlace = 0;         // pages read in place from the mapping (ReadPage)
  uint64_t changedInPlace = 0;  // pages a key operation took in place (InPlaceChanges)
};
PageStackStats& PageStats();

}  // namespace tres::engine
