/*
 * Computes station slot sizes, keeps change bits in byte arrays, and packs and unpacks header and
 * page records at fixed offsets. Each encoder and its decoder share one layout, so an offset
 * changed in one must change in the other. The decoders copy no image or entries: their results
 * point into the caller's buffer, which must outlive them.
 */
#include "engine/internal/dia_format.h"

#include <algorithm>

namespace tres::engine::dia {

StationGeometry StationGeometry::For(int numKeys, uint16_t maxStations) {
  StationGeometry g;
  // Leaves room for bits 0 to numKeys + 1: 6 keys give 7 / 8 + 1 = 1 byte, 7 keys give 2.
  g.slotSize = static_cast<uint16_t>((numKeys + 1) / 8 + 1);
  g.maxStations = maxStations;
  g.areaLength = static_cast<uint32_t>(g.slotSize) * (maxStations + 1u);
  return g;
}

ChangeSet ChangeSet::Full(uint16_t slotSize) {
  ChangeSet c(slotSize);
  std::fill(c.bytes_.begin(), c.bytes_.end(), 0xFF);
  return c;
}

ChangeSet ChangeSet::FromBytes(std::span<const uint8_t> bytes) {
  ChangeSet c;
  c.bytes_.assign(bytes.begin(), bytes.end());
  return c;
}

void ChangeSet::Set(int bit) {
  size_t byte = static_cast<size_t>(bit) / 8;
  // A bit beyond the array is dropped, not grown into; bit 10 sets mask 4 in byte 1.
  if (byte < bytes_.size()) bytes_[byte] |= static_cast<uint8_t>(1u << (bit % 8));
}

bool ChangeSet::Test(int bit) const {
  size_t byte = static_cast<size_t>(bit) / 8;
  return byte < bytes_.size() && (bytes_[byte] >> (bit % 8)) & 1u;
}

bool ChangeSet::Empty() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == 0; });
}

bool ChangeSet::IsFull() const {
  // Spare bits count too, so setting just the bits in use may not make a set full.
  return !bytes_.empty() &&
         std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == 0xFF; });
}

void ChangeSet::Merge(const ChangeSet& other) {
  // Grows to the longer set, so no bit of the other is lost.
  if (bytes_.size() < other.bytes_.size()) bytes_.resize(other.bytes_.size(), 0);
  for (size_t i = 0; i < other.bytes_.size(); ++i) bytes_[i] |= other.bytes_[i];
}

std::vector<uint8_t> EncodeHeaderRecord(uint16_t section, std::span<const uint8_t> image26,
                                        int32_t relink) {
  std::vector<uint8_t> r(kHeaderRecordSize, 0);
  Put16(&r[0], kHeaderTag);
  Put16(&r[2], section);
  // A short image leaves zeros behind it; a long one is cut.
  std::copy_n(image26.begin(), std::min(image26.size(), kHeaderImageSize), r.begin() + 4);
  Put32(&r[30], relink);
  return r;
}

std::vector<uint8_t> EncodePageRecord(uint16_t keyNr, uint16_t count,
                                      std::span<const uint8_t> entries, uint32_t pageNr,
                                      uint32_t p0) {
  std::vector<uint8_t> r(kPageRecordOverhead + entries.size(), 0);
  Put16(&r[0], count);
  Put16(&r[2], keyNr);
  std::copy(entries.begin(), entries.end(), r.begin() + 6);
  Put32(&r[6 + entries.size()], static_cast<int32_t>(pageNr));
  Put32(&r[10 + entries.size()], static_cast<int32_t>(p0));
  return r;
}

HeaderRecord DecodeHeaderRecord(const uint8_t* rec) {
  return {Get16(rec + 2), rec + 4, Get32(rec + 30)};
}

PageRecord DecodePageRecord(const uint8_t* rec, int entrySize) {
  const int count = Get16(rec);
  // The tail is found from count alone, so count must match the entries encoded: 3 entries of 12
  // bytes put it at 6 + 36 = 42.
  const uint8_t* tail = rec + 6 + static_cast<size_t>(count) * static_cast<size_t>(entrySize);
  return {count, Get16(rec + 2), rec + 6, Get32(tail), Get32(tail + 4)};
}

}  // namespace tres::engine::dia
