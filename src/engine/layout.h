// On-disk layout of the engine's files. All integers are little-endian.
//
// Data file (<name>.DAT): an array of slots of RecLen bytes; slot n starts at n * RecLen.
// Slot 0 holds the DataHeader, the rest of slot 0 is zero:
//   0  4  FirstFree   head of the free chain (most recently freed slot), -1 when empty
//   4  4  NumberFree  slots in the free chain
//   8  4  NumRec      highest slot ever allocated (slots 1 .. NumRec exist)
//  12  4  RecLen      record length (at least 21)
//  16  4  NumKeys      0 .. 100; only the low byte is read back
//  20  1  UpdateMark  1 while structural updates were made since the last flush or close
// Record slots: bytes 0..3 are the link field, 0 in a slot holding a record; in a free slot
// the next free slot's RefNr, or -1 in the last one. Bytes 4.. are the caller's data. While
// the UpdateMark is set, the file may end in room grown ahead of the adds (kGrownSlotLink).
//
// Index file (<name>.IX): an array of rows of RowSize bytes. For key i (1 .. NumKeys):
//   PageLen(i)       = 6 + 62 * (KeyLen(i) + 9)
//   SectionOffset(i) = PageLen(1) + ... + PageLen(i - 1)
//   RowSize          = PageLen(1) + ... + PageLen(NumKeys)
// Row 0 holds KeyHeader(i) in the first 26 bytes at SectionOffset(i) (the rest is zero);
// row r >= 1 holds page r of every key, page r of key i at r * RowSize + SectionOffset(i).
// KeyHeader:
//   0  4  FirstFree   first page of the key's free page chain, -1 when empty
//   4  4  NumberFree  pages in that chain
//   8  4  NumPages    highest page number ever allocated for the key
//  12  4  PageLen     KeyLen is derived from it at open
//  16  4  Root        root page, 0 while the tree is empty
//  20  1  AllowDups
//  21  1  reserved (0)
//  22  4  EntryCount  entries in the tree
// IndexPage (only the first 6 + Count * (KeyLen + 9) bytes are significant and written):
//   0  2  Count       entries, 0 .. 62
//   2  4  P0          subtree below entry 1, 0 in a leaf
//   6 + (k - 1) * (KeyLen + 9): entry k
// PageEntry (KeyLen + 9 bytes):
//   0  4  RefNr
//   4  4  Child       subtree between this entry and the next, 0 in a leaf
//   8  1  key length (0 .. KeyLen), then KeyLen key bytes (beyond the length not interpreted)
// A free page is chained through its first 4 bytes like a free record.
//
// The trees have order 31: every page but the root holds 31 to 62 entries, all leaves lie at
// one depth. Keys compare bytewise unsigned over the shorter length, then the shorter first;
// with duplicates allowed equal keys compare by RefNr (signed).
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tres::engine {

constexpr int kDataHeaderSize = 21;
constexpr int kMinRecLen = 21;
constexpr int kUpdateMarkOffset = 20;
constexpr int kKeyHeaderSize = 26;
constexpr int kPageHeaderSize = 6;
constexpr int kEntryFixed = 9;  // RefNr, Child, length byte
constexpr int kOrder = 31;
constexpr int kMaxEntries = 62;
constexpr int kMaxEntrySize = 30 + kEntryFixed;
constexpr int kMaxPageLen = kPageHeaderSize + kMaxEntries * kMaxEntrySize;  // 2424

inline constexpr int32_t PageLenFor(int keyLen) {
  return kPageHeaderSize + kMaxEntries * (keyLen + kEntryFixed);
}

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// The link field of a record slot or index page (bytes 0..3): 0 in a slot in use, else the
// next free slot's number, -1 in the last free one.
constexpr int kSlotLinkSize = 4;
// The data file's room grown ahead (data_file.cc): while records are being added, the file may
// end in slots that no header counts (less than kGrowBytes of them), each with the link
// kGrownSlotLink and the rest zero. They lie behind every slot that holds or held a record,
// and only a file whose UpdateMark is set has them: a flush cuts them off before the mark is
// cleared. The rebuild takes a run of them that ends the file for what it is, no slot at all.
constexpr int32_t kGrownSlotLink = -2;
constexpr int64_t kGrowBytes = 65536;
inline int32_t SlotLink(const uint8_t* slot) {
  return Get32(slot);
}
inline void SetSlotLink(uint8_t* slot, int32_t next) {
  Put32(slot, next);
}

// One PageEntry in its disk layout, wherever it stands (in a page, or travelling between
// pages during an insertion).
namespace entry {
inline int32_t RefNr(const uint8_t* e) {
  return Get32(e);
}
inline void SetRefNr(uint8_t* e, int32_t v) {
  Put32(e, v);
}
inline int32_t Child(const uint8_t* e) {
  return Get32(e + 4);
}
inline void SetChild(uint8_t* e, int32_t v) {
  Put32(e + 4, v);
}
// The stored key length; callers clip it to the key's KeyLen.
inline int StoredKeyLength(const uint8_t* e) {
  return e[8];
}
inline const uint8_t* KeyBytes(const uint8_t* e) {
  return e + 9;
}
// Key length byte and key bytes (key.size() at most the key's KeyLen).
inline void SetKey(uint8_t* e, std::string_view key) {
  e[8] = static_cast<uint8_t>(key.size());
  std::memcpy(e + 9, key.data(), key.size());
}
}  // namespace entry

// Decoded DataHeader / KeyHeader (codec in layout.cc).
struct DataHeader {
  int32_t FirstFree = -1, NumberFree = 0, NumRec = 0, RecLen = 0, NumKeys = 0;
  uint8_t UpdateMark = 0;
  void Encode(uint8_t* p) const;
  static DataHeader Decode(const uint8_t* p);
};
struct KeyHeader {
  int32_t FirstFree = -1, NumberFree = 0, NumPages = 0, PageLen = 0, Root = 0;
  uint8_t AllowDups = 0;
  int32_t EntryCount = 0;
  void Encode(uint8_t* p) const;
  static KeyHeader Decode(const uint8_t* p);
};

// The n bytes at a and b in the order of unsigned bytes (memcmp's order): < 0, 0, > 0. Inline
// and in pieces of 8 bytes read as big-endian numbers, the last piece overlapping the one
// before (bytes compared twice compare equal), so that a search's compares, each waiting for
// the one before, are a few instructions instead of a call each; nothing outside the n bytes
// is read.
inline int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  const auto order = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  const auto load64 = [](const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  };
  const auto load32 = [](const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      const uint64_t x = load64(a + i), y = load64(b + i);
      if (x != y) return order(x, y);
    }
    return order(load64(a + n - 8), load64(b + n - 8));
  }
  if (n >= 4) {
    const uint32_t x = load32(a), y = load32(b);
    if (x != y) return order(x, y);
    return order(load32(a + n - 4), load32(b + n - 4));
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Compares two keys: < 0, 0, > 0 in key order (without RefNr).
inline int CompareKeys(const uint8_t* a, size_t al, const uint8_t* b, size_t bl) {
  size_t n = al < bl ? al : bl;
  int c = CompareBytes(a, b, n);
  if (c != 0) return c;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

// A page in its disk layout (also its in-memory layout), with the key length of its key.
class PageView {
 public:
  PageView(uint8_t* data, int keyLen) : d_(data), es_(keyLen + kEntryFixed), keyLen_(keyLen) {}
  int Count() const { return Get16(d_); }
  void SetCount(int n) { Put16(d_, static_cast<uint16_t>(n)); }
  int32_t P0() const { return Get32(d_ + 2); }
  void SetP0(int32_t v) { Put32(d_ + 2, v); }
  // Entry k, 1-based.
  uint8_t* Entry(int k) const { return d_ + kPageHeaderSize + (k - 1) * es_; }
  int32_t RefNr(int k) const { return entry::RefNr(Entry(k)); }
  int32_t Child(int k) const { return entry::Child(Entry(k)); }
  void SetChild(int k, int32_t v) { entry::SetChild(Entry(k), v); }
  // Child of entry k, or P0 for k = 0.
  int32_t Sub(int k) const { return k == 0 ? P0() : Child(k); }
  int KeyLength(int k) const {
    int n = entry::StoredKeyLength(Entry(k));
    return n > keyLen_ ? keyLen_ : n;
  }
  const uint8_t* KeyBytes(int k) const { return entry::KeyBytes(Entry(k)); }
  std::string_view Key(int k) const {
    return {reinterpret_cast<const char*>(KeyBytes(k)), static_cast<size_t>(KeyLength(k))};
  }
  int EntrySize() const { return es_; }
  int KeyLen() const { return keyLen_; }
  int SignificantBytes() const { return kPageHeaderSize + Count() * es_; }
  uint8_t* Data() const { return d_; }

 private:
  uint8_t* d_;
  int es_;
  int keyLen_;
};

// A search argument: key bytes, RefNr, and whether RefNr takes part in the comparison.
struct SearchKey {
  const uint8_t* key;
  size_t len;
  int32_t refNr;
  bool useRef;
  // compare(search key, entry k of page)
  int Compare(const PageView& p, int k) const {
    int c = CompareKeys(key, len, p.KeyBytes(k), static_cast<size_t>(p.KeyLength(k)));
    if (c != 0 || !useRef) return c;
    int32_t r = p.RefNr(k);
    return refNr < r ? -1 : (refNr > r ? 1 : 0);
  }
};

// The binary search of the path search: returns L and R as the loop leaves them; the search key
// equals entry M = (L + R) / 2 of the last round exactly when L - R > 1 (then R = M - 1).
struct BinResult {
  int L, R, M;
  bool Equal() const { return L - R > 1; }
};
inline BinResult BinSearch(const PageView& p, const SearchKey& s) {
  int L = 1, R = p.Count(), M = 0;
  if (R < 1) return {1, 0, 0};
  do {
    M = (L + R) / 2;
    int c = s.Compare(p, M);
    if (c <= 0) R = M - 1;
    if (c >= 0) L = M + 1;
  } while (R >= L);
  return {L, R, M};
}

}  // namespace tres::engine
