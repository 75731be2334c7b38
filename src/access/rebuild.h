// Pack and rebuild of one FileBlock (N is its name without extension):
//
//   N.DAT  renamed to N.SAV, made again empty and filled with every record in use
//   N.IX   made again empty, then filled key by key from the copied records
//   N.SAV  the old data file, read slot by slot; erased once every record is copied
//   N.MSG  report of records removed for a duplicated unique key (created on the first one,
//          mode 0600: it holds record dumps)
//
// Stages on disk: N.DAT becomes N.SAV; new empty N.DAT and N.IX; N.DAT filled; N.SAV gone;
// N.IX filled. A rebuild interrupted before its new data file was made is resumed by the next
// one; after that, N.SAV and N.DAT both exist and every rebuild stops (10465) until one of
// them is removed. Once N.SAV is gone only the complete N.DAT remains and the next open finds
// no index and rebuilds normally.
//
// N.MSG, one block per removed record, every line ended by CR LF:
//   "Key " + key string
//   "with Number " + key number + " duplicate!"
//   "Dump follows"
//   the record's RecLen bytes exactly as stored, then CR LF
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "access/record_file.h"

namespace tres::access {

// Builds key keyNr of a record of the rebuild's record length.
using RebuildKeyCallback = std::function<std::string(const uint8_t* record, int keyNr)>;

// Results in NetIsamOK and NetIsamStatus like every engine operation. The FileBlock must not
// be open. engine::RebuildProgress, when set, is called with the key number (0 while records
// are copied), the records read and written; a callback that leaves NetIsamOK false ends the
// rebuild with 10460.
void RebuildFileBlock(std::string_view name, uint32_t recLen, uint16_t numKeys,
                      const KeyDescriptorTable& keys, const RebuildKeyCallback& buildKey);

// The MessageLine text of one progress call:
// "Working on key --> " + key (2) + "   records read --> " + read (6) + "   written --> "
// + written (6), numbers left-aligned in their columns, the whole cut to 80 characters.
std::string RebuildProgressText(int keyNr, int32_t read, int32_t written);

}  // namespace tres::access
