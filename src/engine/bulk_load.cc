#include "engine/internal/bulk_load.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/internal/fileblock.h"
#include "engine/internal/key_search.h"
#include "engine/layout.h"
#include "platform/files.h"

namespace tres::engine {

namespace {

// Bytes of pages gathered before they are written.
constexpr size_t kWriteRun = 1 << 20;

// Index pages written in page order; pages whose slots lie side by side go out in one write.
class PageWriter {
 public:
  explicit PageWriter(FileBlock& fb) : fb_(fb) {}
  // Adds page bytes (PageLen of them) for the slot at offset.
  bool Add(int64_t offset, const uint8_t* page, size_t len) {
    if (!buf_.empty() &&
        (offset != start_ + static_cast<int64_t>(buf_.size()) || buf_.size() + len > kWriteRun) &&
        !Flush())
      return false;
    if (buf_.empty()) start_ = offset;
    buf_.insert(buf_.end(), page, page + len);
    return true;
  }
  bool Flush() {
    if (buf_.empty()) return true;
    const bool ok = FWriteAt(fb_.IndexFile, start_, buf_.data(), buf_.size());
    if (ok) FStartWriteback(fb_.IndexFile, start_, static_cast<int64_t>(buf_.size()));
    buf_.clear();
    return ok;
  }

 private:
  FileBlock& fb_;
  std::vector<uint8_t> buf_;
  int64_t start_ = 0;
};

// One item of a level under construction: an entry and the subtree to its right.
struct Item {
  const KeyEntry* entry;
  int32_t child;
};

// Builds the tree level by level. The pages of each level are numbered after those of the
// level below, so the root is the last page.
class TreeBuilder {
 public:
  TreeBuilder(FileBlock& fb, int k) : fb_(fb), k_(k), sec_(fb.Key(k)), writer_(fb) {}

  // Returns the root's page number, or 0 with the status set.
  int32_t Build(std::span<const KeyEntry> entries) {
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const KeyEntry& e : entries) items.push_back({&e, 0});
    int32_t first = 0;  // the leftmost subtree of the level (none below the leaves)
    for (;;) {
      std::vector<Item> up;
      const int32_t firstPage = next_;
      if (!Level(items, first, up)) return 0;
      if (up.empty()) break;
      items = std::move(up);
      first = firstPage;
    }
    if (!writer_.Flush()) return 0;
    return next_ - 1;
  }

 private:
  // Puts the items into pages of 31 to 62 entries (one page of up to 62 when they fit); the
  // item following each page but the last moves up, carrying that next page as its subtree.
  bool Level(const std::vector<Item>& items, int32_t first, std::vector<Item>& up) {
    const size_t c = items.size();
    size_t pages = 1;
    if (c > kMaxEntries) pages = (c + 1 + kMaxEntries) / (kMaxEntries + 1);  // ceil((c+1)/63)
    const size_t inPages = c - (pages - 1);
    const size_t base = inPages / pages, extra = inPages % pages;
    size_t at = 0;
    int32_t sub = first;
    for (size_t p = 0; p < pages; ++p) {
      const size_t n = base + (p < extra ? 1 : 0);
      const int32_t pageNr = next_++;
      if (!WritePage(pageNr, sub, &items[at], n)) return false;
      at += n;
      if (p + 1 < pages) {
        sub = items[at].child;
        up.push_back({items[at].entry, next_});
        ++at;
      }
    }
    return true;
  }

  bool WritePage(int32_t pageNr, int32_t p0, const Item* items, size_t n) {
    page_.assign(static_cast<size_t>(sec_.SectionLen), 0);
    PageView v(page_.data(), sec_.KeyLen);
    v.SetCount(static_cast<int>(n));
    v.SetP0(p0);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* e = v.Entry(static_cast<int>(i) + 1);
      entry::SetRefNr(e, items[i].entry->refNr);
      entry::SetChild(e, items[i].child);
      entry::SetKey(e, CutKey(items[i].entry->key));
    }
    return writer_.Add(SlotOffset(fb_, k_, pageNr), page_.data(), page_.size());
  }

  FileBlock& fb_;
  int k_;
  SectionInfo& sec_;
  PageWriter writer_;
  std::vector<uint8_t> page_;
  int32_t next_ = 1;
};

}  // namespace

int CompareEntries(const KeyEntry& a, const KeyEntry& b, bool allowDups) {
  const std::string_view x = CutKey(a.key), y = CutKey(b.key);
  const int c = CompareKeys(reinterpret_cast<const uint8_t*>(x.data()), x.size(),
                            reinterpret_cast<const uint8_t*>(y.data()), y.size());
  if (c != 0 || !allowDups) return c;
  return a.refNr < b.refNr ? -1 : (a.refNr > b.refNr ? 1 : 0);
}

namespace {

struct SortSlot {
  uint64_t prefix;
  uint32_t at;
};

// Stable LSD radix sort of the slots by prefix, kBits of it per pass; the counts of every pass
// are taken in one reading, and a pass in which all prefixes share the digit is skipped.
template <int kBits>
void RadixSort(std::vector<SortSlot>& slots) {
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  constexpr uint64_t kMask = kBuckets - 1;
  const size_t n = slots.size();
  if (n == 0) return;
  std::vector<uint32_t> count(kDigits * kBuckets, 0);
  for (const SortSlot& x : slots)
    for (int d = 0; d < kDigits; ++d) ++count[d * kBuckets + ((x.prefix >> (d * kBits)) & kMask)];
  std::vector<SortSlot> spare(n);
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* c = &count[d * kBuckets];
    const int shift = d * kBits;
    if (c[(slots[0].prefix >> shift) & kMask] == n) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t v = c[b];
      c[b] = sum;
      sum += v;
    }
    for (const SortSlot& x : slots) spare[c[(x.prefix >> shift) & kMask]++] = x;
    slots.swap(spare);
  }
}

}  // namespace

void SortEntries(std::vector<KeyEntry>& entries, bool allowDups) {
  // First by the first 8 key bytes as a number (key order is bytewise unsigned, so the
  // big-endian number orders alike), in a stable radix sort; then each run of equal prefixes
  // by whole entries, stably. Equal entries keep their places.
  using Slot = SortSlot;
  const size_t n = entries.size();
  std::vector<Slot> slots(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view k = CutKey(entries[i].key);
    uint64_t p = 0;
    for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < k.size() ? static_cast<uint8_t>(k[b]) : 0);
    slots[i] = {p, static_cast<uint32_t>(i)};
  }
  // Digits of 16 bits (4 passes) once the counts are small beside the entries, else bytes.
  if (n >= (size_t{1} << 16)) {
    RadixSort<16>(slots);
  } else {
    RadixSort<8>(slots);
  }
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && slots[b].prefix == slots[a].prefix) ++b;
    if (b - a > 1) {
      std::stable_sort(slots.begin() + static_cast<ptrdiff_t>(a),
                       slots.begin() + static_cast<ptrdiff_t>(b),
                       [&](const Slot& x, const Slot& y) {
                         return CompareEntries(entries[x.at], entries[y.at], allowDups) < 0;
                       });
    }
    a = b;
  }
  std::vector<KeyEntry> sorted;
  sorted.reserve(n);
  // The entries are taken in random order: each one is fetched a little ahead of its move.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&entries[slots[i + kAhead].at]);
    sorted.push_back(std::move(entries[slots[i].at]));
  }
  entries = std::move(sorted);
}

void AppendRecords(FileBlockHandle h, const void* records, int32_t count) {
  size_t len = 0;
  {
    OpScope op(h, kNeedWriteLock);
    if (!op.Ok()) return;
    FileBlock& fb = *op.Block();
    SectionInfo& d = fb.Data();
    len = static_cast<size_t>(d.SectionLen);
    if (count <= 0) return;
    if (d.FirstFree == -1 && !fb.SaveMode && !fb.Shared && fb.netInfo == nullptr) {
      if (!MarkUpdate(fb)) return;
      d.Modified = true;
      if (d.NumRec < 0 || d.NumRec > INT32_MAX - count ||
          (fb.DataMapping.allowed &&
           (static_cast<int64_t>(d.NumRec) + 1) * d.SectionLen > fb.DataMapping.size)) {
        // As AllocateSlot: a header that counts more than the file holds.
        SetStatus(status::kFreeChainDamaged);
        return;
      }
      const int64_t at = SlotOffset(fb, 0, d.NumRec + 1);
      const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(d.SectionLen);
      if (!FWriteAt(fb.DataFile, at, records, bytes)) return;
      // The run is made durable with the file's commit at close; its writing starts now.
      FStartWriteback(fb.DataFile, at, static_cast<int64_t>(bytes));
      d.Reused = false;
      d.NumRec += count;
      NoteDataWrite(fb, at + static_cast<int64_t>(bytes));
      return;
    }
  }
  const auto* p = static_cast<const uint8_t*>(records);
  for (int32_t i = 0; i < count; ++i) {
    RefNr r = 0;
    AddRec(h, r, p + static_cast<size_t>(i) * len);
    if (!NetIsamOK) return;
  }
}

void LoadKey(FileBlockHandle h, int keyNr, std::span<const KeyEntry> entries) {
  {
    OpScope op(h, kNeedWriteLock, keyNr);
    if (!op.Ok()) return;
    FileBlock& fb = *op.Block();
    SectionInfo& sec = fb.Key(keyNr);
    for (const KeyEntry& e : entries) {
      if (CutKey(e.key).size() > sec.KeyLen) {
        SetStatus(status::kKeyTooLong);
        return;
      }
    }
    if (entries.empty()) return;
    bool ordered = true;
    for (size_t i = 1; i < entries.size() && ordered; ++i)
      ordered = CompareEntries(entries[i - 1], entries[i], sec.AllowDups != 0) < 0;
    if (ordered && sec.Root == 0 && sec.NumRec == 0 && sec.FirstFree == -1 && sec.EntryCount == 0 &&
        entries.size() < INT32_MAX && !fb.SaveMode && !fb.Shared && fb.netInfo == nullptr) {
      if (!MarkUpdate(fb)) return;
      sec.Modified = true;
      sec.PathValid = false;
      const int32_t root = TreeBuilder(fb, keyNr).Build(entries);
      if (root == 0) return;
      if (root > fb.Rows) {
        // The rows of the new pages exist whole, as a page allocation leaves them.
        const int64_t end = static_cast<int64_t>(root + 1) * fb.RowSize;
        const int64_t size = FSize(fb.IndexFile);
        if (size < 0 || (size < end && !FZeroFill(fb.IndexFile, size, end - size))) return;
        fb.Rows = root;
        NoteWrite(fb.IndexMapping, end);
      }
      sec.NumRec = root;
      sec.Root = root;
      sec.EntryCount = static_cast<int32_t>(entries.size());
      return;
    }
  }
  for (const KeyEntry& e : entries) {
    AddKey(h, keyNr, e.refNr, e.key);
    if (!NetIsamOK) return;
  }
}

}  // namespace tres::engine
