/*
 * Converts the two header structs to and from their little-endian disk bytes field by field, so
 * struct padding and host byte order never reach the file; decoding validates nothing.
 */
#include "engine/layout.h"

namespace tres::engine {

void DataHeader::Encode(uint8_t* p) const {
  Put32(p, FirstFree);
  Put32(p + 4, NumberFree);
  Put32(p + 8, NumRec);
  Put32(p + 12, RecLen);
  Put32(p + 16, NumKeys);
  p[kUpdateMarkOffset] = UpdateMark;
}

DataHeader DataHeader::Decode(const uint8_t* p) {
  DataHeader h;
  h.FirstFree = Get32(p);
  h.NumberFree = Get32(p + 4);
  h.NumRec = Get32(p + 8);
  h.RecLen = Get32(p + 12);
  // Encode stores four bytes, so 256 would come back as 0.
  h.NumKeys = p[16];  // only the low byte counts
  h.UpdateMark = p[kUpdateMarkOffset];
  return h;
}

// Writes all 26 bytes, so p needs no clearing beforehand.
void KeyHeader::Encode(uint8_t* p) const {
  Put32(p, FirstFree);
  Put32(p + 4, NumberFree);
  Put32(p + 8, NumPages);
  Put32(p + 12, PageLen);
  Put32(p + 16, Root);
  p[20] = AllowDups;
  p[21] = 0;
  Put32(p + 22, EntryCount);
}

KeyHeader KeyHeader::Decode(const uint8_t* p) {
  KeyHeader h;
  h.FirstFree = Get32(p);
  h.NumberFree = Get32(p + 4);
  h.NumPages = Get32(p + 8);
  h.PageLen = Get32(p + 12);
  h.Root = Get32(p + 16);
  h.AllowDups = p[20];
  // Byte 21 is skipped; Get32 assembles single bytes, so the unaligned offset 22 is fine.
  h.EntryCount = Get32(p + 22);
  return h;
}

}  // namespace tres::engine
