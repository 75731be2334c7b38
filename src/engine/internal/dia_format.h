// The DiaFile: one file per FileBlock (base name + ".DIA") that serves both as the lock and
// station file of several stations sharing the FileBlock (NetMode) and as the before-image log
// of SaveMode. This header is the one place that documents its layout; the codec here knows
// nothing of open files, it only builds and parses bytes.
//
// All integers are little-endian.
//
// Byte 0 is the first byte of the file; its value is never interpreted. An empty log, and a
// DiaFile that nobody has initialised, is exactly this one byte.
//
// Station area (NetMode). With NumKeys keys and MaxStations stations (50 with region locking):
//   SlotSize   = (NumKeys + 1) / 8 + 1 bytes            (room for bits 0 .. NumKeys + 1)
//   AreaLength = SlotSize * (MaxStations + 1)
//   expected file size = 3 + AreaLength
//
//   offset 1                     2 bytes    marker 2000: the area is initialised
//   offset 3 + s * SlotSize      SlotSize   ChangeSet of station s, s = 0 .. MaxStations
//
// A ChangeSet is a bit set over section numbers: bit i (0 = data file, 1 .. NumKeys = key i)
// says the section was changed by another station since this station last looked; bit
// NumKeys + 1 is the summary bit (some section changed). Bit i lives in byte i / 8 at bit i % 8,
// least significant first. A "full" ChangeSet has every byte 0xFF.
//
// Lock regions (all on the DiaFile, see net_driver.h):
//   byte 3, length 1                            open lock, held while a station opens
//   3 + s * SlotSize, length SlotSize           read lock of station s
//   3, length AreaLength                        write lock (overlaps every read lock)
//   3 + SlotSize, length MaxStations * SlotSize all stations but 0 (open-time initialise)
//   byte 2^31 - 1 - n, length 1                 claim of station number n, open to close
//
// Update log (SaveMode). Records follow byte 0, each appended at the current end:
//
//   Header record, 34 bytes:
//     0   2  tag 1000
//     2   2  section: 0 data file, 1 .. NumKeys a key
//     4  26  header image: the 26-byte KeyHeader, or for section 0 FirstFree, NumberFree,
//            NumRec, RecLen, NumKeys (32 bits each), UpdateMark 0, then 5 bytes not read
//    30   4  Relink: -2, or the free-chain head to re-link when replaying
//
//   Page record, 14 + Count * (KeyLen + 9) bytes:
//     0   2  tag = Count of the page, 1 .. 62
//     2   2  KeyNr
//     4   2  not interpreted (written 0)
//     6   Count * (KeyLen + 9)  the entries in their disk layout
//     6 + Count * (KeyLen + 9)  4  PageNr
//    10 + Count * (KeyLen + 9)  4  P0
//
//   Tag 2000 ends the log; it is the station area's marker, so in NetMode the log is empty
//   when offset 1 holds 2000. The end of the file ends the log as well. Any other tag is
//   invalid and makes the replay fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/layout.h"

namespace tres::engine::dia {

inline constexpr uint16_t kMarker = 2000;
inline constexpr uint16_t kHeaderTag = 1000;
inline constexpr uint16_t kMaxPageTag = 62;
inline constexpr size_t kHeaderImageSize = 26;
inline constexpr size_t kHeaderRecordSize = 34;
// Fixed part of a page record around its entries: tag, KeyNr, spare, PageNr, P0.
inline constexpr size_t kPageRecordOverhead = 14;
inline constexpr int32_t kRelinkNone = -2;
// The station area starts after byte 0 and the marker.
inline constexpr uint32_t kAreaStart = 3;

// Both header images begin alike: FirstFree (the chain head) at 0 and the highest slot
// (NumRec or NumPages) at 8.
inline int32_t ImageFirstFree(const uint8_t* image) {
  return Get32(image);
}
inline void SetImageFirstFree(uint8_t* image, int32_t firstFree) {
  Put32(image, firstFree);
}
inline int32_t ImageHighestSlot(const uint8_t* image) {
  return Get32(image + 8);
}

// The tag of a log record (its first two bytes): 1 .. 62 a page record, kHeaderTag, kMarker.
inline uint16_t RecordTag(const uint8_t* rec) {
  return Get16(rec);
}
// Bytes a log record needs in front of its length: the tag and, for a page record, KeyNr.
inline constexpr size_t kRecordPrefix = 4;
// KeyNr of a page record, from its first kRecordPrefix bytes.
inline uint16_t PageRecordKeyNr(const uint8_t* rec) {
  return Get16(rec + 2);
}
inline size_t PageRecordSize(int count, int entrySize) {
  return kPageRecordOverhead + static_cast<size_t>(count) * static_cast<size_t>(entrySize);
}

// A whole log record, decoded; the pointers point into the record.
struct HeaderRecord {
  uint16_t section = 0;
  const uint8_t* image = nullptr;  // kHeaderImageSize bytes
  int32_t relink = kRelinkNone;
};
HeaderRecord DecodeHeaderRecord(const uint8_t* rec);  // kHeaderRecordSize bytes
struct PageRecord {
  int count = 0;
  uint16_t keyNr = 0;
  const uint8_t* entries = nullptr;  // count * entrySize bytes
  int32_t pageNr = 0, p0 = 0;
};
PageRecord DecodePageRecord(const uint8_t* rec, int entrySize);  // PageRecordSize bytes

// The marker at offset 1 (two bytes): the station area is initialised, the log is empty.
inline constexpr uint32_t kMarkerOffset = 1;
inline bool IsMarker(const uint8_t* twoBytes) {
  return Get16(twoBytes) == kMarker;
}
inline void PutMarker(uint8_t* twoBytes) {
  Put16(twoBytes, kMarker);
}

// Sizes and offsets of the station area for one FileBlock.
struct StationGeometry {
  uint16_t slotSize = 1;
  uint16_t maxStations = 0;
  uint32_t areaLength = 1;

  static StationGeometry For(int numKeys, uint16_t maxStations);
  uint32_t SlotOffset(uint16_t station) const { return kAreaStart + station * slotSize; }
  uint64_t ExpectedFileSize() const { return kAreaStart + static_cast<uint64_t>(areaLength); }
  // Byte whose lock claims station number n (1 .. maxStations).
  static uint64_t ClaimOffset(uint16_t n) { return 0x7FFFFFFFull - n; }
};

// The bit set of one station slot.
class ChangeSet {
 public:
  ChangeSet() = default;
  explicit ChangeSet(uint16_t slotSize) : bytes_(slotSize, 0) {}
  static ChangeSet Full(uint16_t slotSize);
  static ChangeSet FromBytes(std::span<const uint8_t> bytes);

  void Set(int bit);
  bool Test(int bit) const;
  bool Empty() const;
  // Every byte 0xFF: no merge with the old slot contents is needed.
  bool IsFull() const;
  void Merge(const ChangeSet& other);
  std::span<const uint8_t> Bytes() const { return bytes_; }
  bool operator==(const ChangeSet&) const = default;

 private:
  std::vector<uint8_t> bytes_;
};

// Encoded update-log records.
std::vector<uint8_t> EncodeHeaderRecord(uint16_t section, std::span<const uint8_t> image26,
                                        int32_t relink);
// entries: Count * (KeyLen + 9) bytes in disk layout.
std::vector<uint8_t> EncodePageRecord(uint16_t keyNr, uint16_t count,
                                      std::span<const uint8_t> entries, uint32_t pageNr,
                                      uint32_t p0);

}  // namespace tres::engine::dia
