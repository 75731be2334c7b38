// Filling a FileBlock in bulk, as a pack fills the one it has just made: records appended a
// run at a time, and a key's tree built bottom-up from its entries in key order. Both give the
// files AddRec and AddKey would give for the same input (same slots, same headers, pages of the
// layout in layout.h that every reader and the verifier accept), with far fewer writes: one
// write per run of records instead of one per record, and every index page written once, in
// page order, coalesced where the pages lie side by side.
//
// Where the fast way does not apply (slots on the free chain, a key whose tree is not empty,
// SaveMode, a FileBlock shared with other stations, entries out of order) both fall back to
// the single operations, one entry at a time, with their statuses.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/netisam.h"

namespace tres::engine {

// MakeFileBlock without its commits, for files that nothing reads before their close has
// committed them and their names have been committed by the caller (a pack's files built
// beside the old ones and renamed into place at the end): the commits of the making would only
// be repeated there.
void MakeUncommittedFileBlock(std::string_view name, int32_t recLen, uint16_t numKeys,
                              std::span<const KeyDescription> keys);

// Appends count records of RecLen bytes each, lying back to back in records, as count AddRec
// calls would. Without a free chain the run goes to slots NumRec + 1 .. NumRec + count in one
// write (a failed write leaves NumRec as it was). Status as AddRec's.
void AppendRecords(FileBlockHandle fb, const void* records, int32_t count);

// One entry of a key to load: the key string and the record it names.
struct KeyEntry {
  std::string key;
  RefNr refNr = 0;
};

// Enters the entries into key keyNr as AddKey of each in turn would (entry count, statuses:
// 10125 for a key longer than KeyLen before anything changes, 10230 at the first entry equal to
// one before it). When the key's tree is empty and has never had pages, and the entries are in
// strictly ascending key order, the tree is built bottom-up: leaves of 31 to 62 entries filled
// in order, the entries between them forming the level above, up to a root of 1 to 62.
void LoadKey(FileBlockHandle fb, int keyNr, std::span<const KeyEntry> entries);

// Compares two entries of a key in key order (with the RefNr when the key allows duplicates):
// negative, 0 or positive.
int CompareEntries(const KeyEntry& a, const KeyEntry& b, bool allowDups);

// Sorts entries into key order; entries equal under it keep the order they had.
void SortEntries(std::vector<KeyEntry>& entries, bool allowDups);

}  // namespace tres::engine
