#include "engine/internal/page_stack.h"

#include <algorithm>
#include <cstring>

#include "engine/internal/extension.h"
#include "platform/files.h"

namespace tres::engine {

namespace {

// Descriptors of an in-place key operation: every page of its path, a neighbour per level and
// a new page per level and for the root, with room to spare; beyond them pages go through
// buffers.
constexpr int kInPlacePages = 4 * kMaxDepth + 8;

struct Stack {
  std::vector<PageBuffer> bufs;
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  std::vector<int> used;  // buffers that ever held a page (their storage exists)
  std::unordered_map<uint64_t, int> index;
  // Direct-mapped hints in front of the index: a slot names a buffer that held the page when
  // it was last looked up; the buffer's own Owner, KeyNr and PageNr confirm it.
  std::vector<int> hints;
  int head = -1;
  // Free buffers are normally gathered at the least recently used end: freePrefix of them,
  // the last one being prefixEnd. scattered is set when a buffer became free elsewhere.
  int freePrefix = 0;
  int prefixEnd = -1;
  bool scattered = false;
  int64_t heapTaken = 0;
  // Buffers holding a changed page, of every FileBlock: while there is none, every page a
  // buffer holds is the file's own, and a read of a mapped page need not look for one.
  int dirty = 0;
  // The FileBlock whose key operation changes pages in place (InPlaceChanges), and the pages
  // it took so far.
  FileBlock* inPlaceFb = nullptr;
  int inPlaceCount = 0;
  PageBuffer inPlace[kInPlacePages];
};

// A namespace-scope object rather than a function's static: no guard test on every access.
Stack gStack;
Stack& S() {
  return gStack;
}

// Every change of a buffer's Dirty flag goes through here, so that the count stays true.
void SetDirty(Stack& s, PageBuffer& b, bool dirty) {
  if (b.Dirty != dirty) s.dirty += dirty ? 1 : -1;
  b.Dirty = dirty;
}

PageStackStats gStats;

uint64_t Key(const FileBlock* fb, int keyNr, int32_t pageNr) {
  return (static_cast<uint64_t>(fb->Serial) << 40) | (static_cast<uint64_t>(keyNr) << 32) |
         static_cast<uint32_t>(pageNr);
}

// The hint table has 2^hintBits slots, at least twice as many as buffers (at most 2^17).
int gHintBits = 6;
size_t HintSlot(uint64_t key) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - gHintBits));
}

// The buffer holding the page, or -1.
int Find(Stack& s, FileBlock& fb, int keyNr, int32_t pageNr) {
  uint64_t key = Key(&fb, keyNr, pageNr);
  int& hint = s.hints[HintSlot(key)];
  if (hint >= 0) {
    const PageBuffer& b = s.bufs[static_cast<size_t>(hint)];
    if (b.Owner == &fb && b.PageNr == pageNr && b.KeyNr == keyNr) return hint;
  }
  auto it = s.index.find(key);
  if (it == s.index.end()) return -1;
  hint = it->second;
  return hint;
}

void Unlink(Stack& s, int d) {
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  s.bufs[static_cast<size_t>(b.prev)].next = b.next;
  s.bufs[static_cast<size_t>(b.next)].prev = b.prev;
}

// Inserts d just before x (towards the most recent end of x).
void InsertBefore(Stack& s, int d, int x) {
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  PageBuffer& bx = s.bufs[static_cast<size_t>(x)];
  b.prev = bx.prev;
  b.next = x;
  s.bufs[static_cast<size_t>(bx.prev)].next = d;
  bx.prev = d;
}

// Makes d the most recently used buffer.
void Touch(Stack& s, int d) {
  PageBuffer& h = s.bufs[static_cast<size_t>(s.head)];
  if (h.prev == d) return;
  if (d == s.head) {
    s.head = h.next;
    return;
  }
  Unlink(s, d);
  InsertBefore(s, d, s.head);
}

// Regroup: every owned buffer touched in ring order, so the free ones end at the least
// recently used end in their old order.
void FullRegroup(Stack& s) {
  size_t n = s.bufs.size();
  std::vector<int> order;
  order.reserve(n);
  int d = s.head;
  for (size_t i = 0; i < n; ++i) {
    order.push_back(d);
    d = s.bufs[static_cast<size_t>(d)].next;
  }
  for (int x : order)
    if (s.bufs[static_cast<size_t>(x)].Owner != nullptr) Touch(s, x);
  s.freePrefix = 0;
  s.prefixEnd = -1;
  d = s.head;
  for (size_t i = 0; i < n && s.bufs[static_cast<size_t>(d)].Owner == nullptr; ++i) {
    ++s.freePrefix;
    s.prefixEnd = d;
    d = s.bufs[static_cast<size_t>(d)].next;
  }
  s.scattered = false;
}

// Regroup after buffer d (somewhere among the owned ones) became free. While the free buffers
// are gathered at the least recently used end, the regroup amounts to moving d right behind
// them.
void RegroupAfterFree(Stack& s, int d) {
  if (s.scattered) {
    FullRegroup(s);
    return;
  }
  if (s.freePrefix == 0) {
    if (d != s.head) {
      Unlink(s, d);
      InsertBefore(s, d, s.head);
      s.head = d;
    }
  } else if (d != s.bufs[static_cast<size_t>(s.prefixEnd)].next) {
    Unlink(s, d);
    InsertBefore(s, d, s.bufs[static_cast<size_t>(s.prefixEnd)].next);
  }
  ++s.freePrefix;
  s.prefixEnd = d;
}

// Marks buffer d free where it stands (drop, failed read).
void FreeInPlace(Stack& s, int d) {
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  if (b.Owner != nullptr) s.index.erase(Key(b.Owner, b.KeyNr, b.PageNr));
  b.Owner = nullptr;
  SetDirty(s, b, false);
  b.Logged = false;
  s.scattered = true;
}

void EnsureStorage(Stack& s, int d) {
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  if (b.data != nullptr) return;
  auto mem = std::make_unique<uint8_t[]>(kMaxPageLen);  // zeroed
  b.data = mem.get();
  s.storage[static_cast<size_t>(d)] = std::move(mem);
  s.used.push_back(d);
}

// Takes the least recently used buffer for a new page, writing it back first when changed.
int TakeHead(Stack& s) {
  int d = s.head;
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  if (b.Dirty && !WriteBack(b)) return -1;
  if (b.Owner != nullptr) {
    s.index.erase(Key(b.Owner, b.KeyNr, b.PageNr));
    b.Owner = nullptr;
  } else if (s.freePrefix > 0) {
    if (--s.freePrefix == 0) s.prefixEnd = -1;
  }
  EnsureStorage(s, d);
  return d;
}

void Claim(Stack& s, int d, FileBlock& fb, int keyNr, int32_t pageNr) {
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  b.Owner = &fb;
  b.KeyNr = keyNr;
  b.PageNr = pageNr;
  SetDirty(s, b, false);
  b.Logged = false;
  s.index[Key(&fb, keyNr, pageNr)] = d;
  Touch(s, d);
}

int64_t PageOffset(FileBlock& fb, int keyNr, int32_t pageNr) {
  return static_cast<int64_t>(pageNr) * fb.RowSize + fb.Key(keyNr).SectionOffset;
}

// The in-place descriptor of the page in the running operation, or nullptr.
PageBuffer* FindInPlace(Stack& s, int keyNr, int32_t pageNr) {
  for (int i = 0; i < s.inPlaceCount; ++i) {
    PageBuffer& b = s.inPlace[i];
    if (b.Owner != nullptr && b.PageNr == pageNr && b.KeyNr == keyNr) return &b;
  }
  return nullptr;
}

// A descriptor of the page where it lies in the writable mapping, or nullptr when it must go
// through a buffer (the mapping does not reach it, or every descriptor is taken) or, with
// failed set and the status too, when it cannot be read. A page read (not new) has the last
// byte of its slot probed under the fault guard, as ReadPage does, and its count checked as
// GetPage checks it.
PageBuffer* TakeInPlace(Stack& s, FileBlock& fb, int keyNr, int32_t pageNr, bool read,
                        bool& failed) {
  FileMapping& map = fb.IndexMapping;
  const int64_t at = PageOffset(fb, keyNr, pageNr);
  const int64_t end = at + fb.Key(keyNr).SectionLen;
  if (s.inPlaceCount == kInPlacePages || !map.writable || map.addr == nullptr || end > map.size ||
      end > map.len)
    return nullptr;
  uint8_t* page = map.addr + at;
  if (read) {
    // A store or read faults only in a memory page that lies wholly behind the end of the file,
    // so one byte of the memory page that holds the slot's last byte stands for all of it: the
    // first byte of that memory page, or of the slot when the slot starts inside it (a line
    // the search reads next anyway, where ReadPage's probe of the last byte would cost a
    // miss of its own). 4096 is the smallest memory page there is.
    constexpr int64_t kMemoryPage = 4096;
    const int64_t probe = std::max(at, (end - 1) & ~(kMemoryPage - 1));
    uint8_t last;
    if (!platform::CopyFromMapping(&last, map.addr + probe, 1)) {
      // Shortened by someone else: the file reports the short read; no page of the rest of
      // the operation is taken in place.
      s.inPlaceFb = nullptr;
      failed = true;
      if (FReadAt(fb.IndexFile, end - 1, &last, 1)) SetStatus(status::kRebuildNeeded);
      return nullptr;
    }
    const int count = Get16(page);
    if (count == 0 || count > kMaxEntries) {
      SetStatus(status::kRebuildNeeded);
      failed = true;
      return nullptr;
    }
  }
  PageBuffer& b = s.inPlace[s.inPlaceCount++];
  b.Owner = &fb;
  b.KeyNr = keyNr;
  b.PageNr = pageNr;
  b.Dirty = false;
  b.Logged = false;
  b.InPlace = true;
  b.data = page;
  ++gStats.changedInPlace;
  return &b;
}

}  // namespace

PageStackStats& PageStats() {
  return gStats;
}

void MarkChanged(PageBuffer* b) {
  if (!b->InPlace) SetDirty(S(), *b, true);
}

InPlaceChanges::InPlaceChanges(FileBlock& fb) {
  Stack& s = S();
  s.inPlaceFb = nullptr;
  s.inPlaceCount = 0;
  FileMapping& map = fb.IndexMapping;
  if (fb.Shared || fb.SaveMode || fb.SpanUndo || !map.allowed || !map.writeAllowed) return;
  // The mapping reaches every row the operation may append (a new page per level and a new
  // root), so no read during it has to move the mapping; it is made again larger first when
  // it does not (no pointer into it is held between operations).
  const int64_t reach = map.size + static_cast<int64_t>(kMaxDepth + 2) * fb.RowSize;
  if (!ReachMapping(fb.IndexFile, map, reach) || !map.writable) return;
  s.inPlaceFb = &fb;
}

InPlaceChanges::~InPlaceChanges() {
  Stack& s = S();
  s.inPlaceFb = nullptr;
  s.inPlaceCount = 0;
}

uint32_t BuildPageStack(int32_t heapSpec) {
  Stack& s = S();
  FreePageStack();
  if (heapSpec < 0) heapSpec = 0;
  bool minimal = heapSpec >= (1 << 30);
  int64_t keepFree = minimal ? heapSpec - (1 << 30) : heapSpec;
  uint32_t limit = minimal ? 8 : kMaxBuffers;
  uint32_t count = 0;
  while (count < limit && HeapAvailable(keepFree + kBufferCost + kDescriptorCost) &&
         HeapTake(kBufferCost + kDescriptorCost)) {
    ++count;
    s.heapTaken += kBufferCost + kDescriptorCost;
  }
  if (count < 8) {
    FreePageStack();
    SetStatus(status::kTooFewBuffers);
    return 0;
  }
  s.bufs.resize(count);
  s.storage.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    s.bufs[i].prev = static_cast<int>((i + count - 1) % count);
    s.bufs[i].next = static_cast<int>((i + 1) % count);
  }
  s.head = 0;
  s.freePrefix = static_cast<int>(count);
  s.prefixEnd = static_cast<int>(count - 1);
  s.scattered = false;
  s.index.reserve(count < 4096 ? count * 2 : 8192);
  gHintBits = 6;
  while (gHintBits < 17 && (size_t{1} << gHintBits) < 2 * static_cast<size_t>(count)) ++gHintBits;
  s.hints.assign(size_t{1} << gHintBits, -1);
  return count;
}

void FreePageStack() {
  Stack& s = S();
  HeapGive(s.heapTaken);
  s = Stack();
}

uint32_t PageStackSize() {
  return static_cast<uint32_t>(S().bufs.size());
}

namespace {
// The first steps of GetPage and ReadPage: the page number checked (-2, status set, when it
// lies outside the key's pages: the index is damaged), then the buffer holding the page, or
// -1. A hit is touched unless it is clean and the caller reads it elsewhere (touchClean off).
int CheckAndFind(Stack& s, FileBlock& fb, int keyNr, int32_t pageNr, bool touchClean = true) {
  if (pageNr < 1 || pageNr > fb.Key(keyNr).NumRec) {
    SetStatus(status::kRebuildNeeded);
    return -2;
  }
  const int hit = Find(s, fb, keyNr, pageNr);
  if (hit >= 0 && (touchClean || s.bufs[static_cast<size_t>(hit)].Dirty)) {
    ++gStats.hits;
    Touch(s, hit);
  }
  return hit;
}
}  // namespace

PageBuffer* GetPage(FileBlock& fb, int keyNr, int32_t pageNr) {
  Stack& s = S();
  SectionInfo& sec = fb.Key(keyNr);
  const bool inPlace = s.inPlaceFb == &fb;
  if (inPlace) {
    if (PageBuffer* p = FindInPlace(s, keyNr, pageNr)) return p;
  }
  if (inPlace && s.index.empty()) {
    // No buffer holds a page (the common case of an operation in place): none looked for.
    if (pageNr < 1 || pageNr > sec.NumRec) {
      SetStatus(status::kRebuildNeeded);
      return nullptr;
    }
  } else {
    const int hit = CheckAndFind(s, fb, keyNr, pageNr);
    if (hit == -2) return nullptr;
    if (hit >= 0) return &s.bufs[static_cast<size_t>(hit)];
  }
  if (inPlace) {
    bool failed = false;
    if (PageBuffer* p = TakeInPlace(s, fb, keyNr, pageNr, true, failed)) return p;
    if (failed) return nullptr;
  }
  int d = TakeHead(s);
  if (d < 0) return nullptr;
  PageBuffer& b = s.bufs[static_cast<size_t>(d)];
  ++gStats.reads;
  if (!MappedRead(fb.IndexFile, fb.IndexMapping, PageOffset(fb, keyNr, pageNr), b.data,
                  static_cast<size_t>(sec.SectionLen))) {
    s.scattered = true;
    return nullptr;
  }
  // No tree page is ever written without entries (an emptied root is freed at once), nor
  // with more than 62.
  const int count = PageView(b.data, sec.KeyLen).Count();
  if (count == 0 || count > kMaxEntries) {
    SetStatus(status::kRebuildNeeded);
    s.scattered = true;
    return nullptr;
  }
  Claim(s, d, fb, keyNr, pageNr);
  return &b;
}

namespace {
// ReadPage beyond its common case below (out of line, so that the common case runs without
// its register saves).
[[gnu::noinline]] uint8_t* ReadPageOtherwise(FileBlock& fb, int keyNr, int32_t pageNr) {
  Stack& s = S();
  SectionInfo& sec = fb.Key(keyNr);
  FileMapping& map = fb.IndexMapping;
  const int64_t at = PageOffset(fb, keyNr, pageNr);
  const int64_t end = at + sec.SectionLen;
  // Inside the part of the file the mapping may show (it is made or grown below as needed).
  const bool mappable = map.allowed && end <= map.size;
  // A clean page in a buffer is the file's page: read where the mapping has it too, without
  // turning the ring (a large stack otherwise pays a touch of scattered descriptors per page).
  // With no changed page in any buffer, none is looked for.
  int hit = -1;
  if (mappable && s.dirty == 0) {
    if (pageNr < 1 || pageNr > sec.NumRec) {
      SetStatus(status::kRebuildNeeded);
      return nullptr;
    }
  } else {
    hit = CheckAndFind(s, fb, keyNr, pageNr, !mappable);
    if (hit == -2) return nullptr;
  }
  if (hit >= 0 && (!mappable || s.bufs[static_cast<size_t>(hit)].Dirty))
    return s.bufs[static_cast<size_t>(hit)].data;
  if (mappable) {
    // The last byte of the page's row slot, read through the mapping (grown to reach it) under
    // its fault guard: while it is inside the file, so is every byte before it (a file
    // shortened by someone else loses its end; the read then asks the file, which reports the
    // short read). Where the mapping reaches the page already, the probe is the guarded read of
    // that byte in place; a failed probe is the read through MappedRead, which gives the mapping
    // up and asks the file.
    const bool reached = map.addr != nullptr && end <= map.len;
    uint8_t last;
    if ((!reached || !platform::ProbeMapping(map.addr + end - 1)) &&
        !MappedRead(fb.IndexFile, map, end - 1, &last, 1))
      return nullptr;
    if (map.addr != nullptr && end <= map.len) {
      uint8_t* page = map.addr + at;
      const int count = Get16(page);
      if (count == 0 || count > kMaxEntries) {
        SetStatus(status::kRebuildNeeded);
        return nullptr;
      }
      ++gStats.inPlace;
      return page;
    }
  }
  // No mapping to read from: through a buffer.
  PageBuffer* b = GetPage(fb, keyNr, pageNr);
  return b == nullptr ? nullptr : b->data;
}
}  // namespace

uint8_t* PeekPage(FileBlock& fb, int keyNr, int32_t pageNr) {
  // ReadPage's common case, in a few instructions: no changed page in any buffer, a page of the
  // key that the file holds as far as known and the mapping reaches, its probe read, its count
  // one a page can have.
  const SectionInfo& sec = fb.Key(keyNr);
  const FileMapping& map = fb.IndexMapping;
  const int64_t at = PageOffset(fb, keyNr, pageNr);
  const int64_t end = at + sec.SectionLen;
  if (S().dirty != 0 || !map.Reaches(at, end) || pageNr < 1 || pageNr > sec.NumRec ||
      !platform::ProbeMapping(map.addr + end - 1))
    return nullptr;
  uint8_t* page = map.addr + at;
  const int count = Get16(page);
  return count != 0 && count <= kMaxEntries ? page : nullptr;
}

uint8_t* ReadPage(FileBlock& fb, int keyNr, int32_t pageNr) {
  // Everything but the common case (and a failed probe, which the general path meets again and
  // reports) takes the general path.
  if (uint8_t* page = PeekPage(fb, keyNr, pageNr)) {
    ++gStats.inPlace;
    return page;
  }
  return ReadPageOtherwise(fb, keyNr, pageNr);
}

void PrefetchIndexPage(FileBlock& fb, int keyNr, int32_t pageNr) {
  const SectionInfo& sec = fb.Key(keyNr);
  const FileMapping& map = fb.IndexMapping;
  const int64_t at = PageOffset(fb, keyNr, pageNr);
  const int64_t end = at + sec.SectionLen;
  if (map.addr == nullptr || pageNr < 1 || pageNr > sec.NumRec || !map.Reaches(at, end)) return;
  // The entries a walk reads first, and the line of the probe.
  constexpr int64_t kLine = 64, kHead = 512;
  for (int64_t line = at & ~(kLine - 1); line < std::min(end, at + kHead); line += kLine)
    __builtin_prefetch(map.addr + line);
  __builtin_prefetch(map.addr + end - 1);
}

PageBuffer* NewPage(FileBlock& fb, int keyNr, int32_t& pageNr) {
  Stack& s = S();
  if (s.inPlaceFb == &fb && s.inPlaceCount < kInPlacePages) {
    if (!AllocateSlot(fb, keyNr, pageNr)) return nullptr;
    bool failed = false;
    if (PageBuffer* p = TakeInPlace(s, fb, keyNr, pageNr, false, failed)) return p;
    // Outside the mapping after all: a buffer for it (a failure here leaves the slot taken
    // and unused, which costs the file one page and nothing else).
    const int d = TakeHead(s);
    if (d < 0) return nullptr;
    Claim(s, d, fb, keyNr, pageNr);
    return &s.bufs[static_cast<size_t>(d)];
  }
  int d = TakeHead(s);
  if (d < 0) return nullptr;
  if (!AllocateSlot(fb, keyNr, pageNr)) {
    s.scattered = true;
    return nullptr;
  }
  Claim(s, d, fb, keyNr, pageNr);
  return &s.bufs[static_cast<size_t>(d)];
}

bool FreePage(PageBuffer* b) {
  Stack& s = S();
  FileBlock& fb = *b->Owner;
  if (b->InPlace) {
    // Never in SaveMode: nothing logged to commit first.
    b->Owner = nullptr;
    return ReleaseSlot(fb, b->KeyNr, b->PageNr);
  }
  int d = static_cast<int>(b - s.bufs.data());
  // The link overwrites the start of a page whose before-image must be on disk first.
  bool ok = true;
  if (fb.SaveMode && !fb.Shared && b->Logged) {
    ok = ext::CommitLog(fb);
    if (ok) ClearLoggedFlags();
  }
  ok = ok && ReleaseSlot(fb, b->KeyNr, b->PageNr);
  s.index.erase(Key(b->Owner, b->KeyNr, b->PageNr));
  b->Owner = nullptr;
  SetDirty(s, *b, false);
  b->Logged = false;
  RegroupAfterFree(s, d);
  return ok;
}

bool WriteBack(PageBuffer& b) {
  FileBlock& fb = *b.Owner;
  if (fb.SaveMode && !fb.Shared && b.Logged) {
    if (!ext::CommitLog(fb)) return false;
    ClearLoggedFlags();
  }
  PageView v = b.View();
  ++gStats.writes;
  Stack& s = S();
  SetDirty(s, b, false);
  if (!IndexWrite(fb, PageOffset(fb, b.KeyNr, b.PageNr), b.data,
                  static_cast<size_t>(v.SignificantBytes()))) {
    // The buffer still holds the whole page: it stays changed for a later attempt.
    SetDirty(s, b, true);
    return false;
  }
  return true;
}

void ClearLoggedFlags() {
  Stack& s = S();
  for (int d : s.used) s.bufs[static_cast<size_t>(d)].Logged = false;
}

bool FlushPages(FileBlock& fb, bool drop) {
  Stack& s = S();
  for (int d : s.used) {
    PageBuffer& b = s.bufs[static_cast<size_t>(d)];
    if (b.Owner != &fb) continue;
    if (b.Dirty && !WriteBack(b)) return false;
    if (drop) FreeInPlace(s, d);
  }
  if (drop) FullRegroup(s);
  return true;
}

bool FlushFileBlockPages(FileBlock& fb, bool drop) {
  if (!FlushPages(fb, drop)) return false;
  for (int k = 1; k <= fb.NumKeys; ++k) {
    SectionInfo& sec = fb.Key(k);
    if (!sec.Modified) continue;
    sec.Modified = false;
    sec.HeaderWritten = true;
    if (!WriteKeyHeader(fb, k)) {
      sec.Modified = true;
      return false;
    }
  }
  return true;
}

void DropPages(FileBlock& fb, int keyNr) {
  Stack& s = S();
  for (int d : s.used) {
    PageBuffer& b = s.bufs[static_cast<size_t>(d)];
    if (b.Owner == &fb && (keyNr <= 0 || b.KeyNr == keyNr)) FreeInPlace(s, d);
  }
}

}  // namespace tres::engine
