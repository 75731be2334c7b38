// The before-image log of SaveMode, kept in the FileBlock's DiaFile (layout in dia_format.h).
//
// A structural operation (AddRec, DeleteRec, AddKey, EraseKey) logs the old contents of every
// header and index page before it changes it for the first time, commits the log, makes its
// changes, and then empties the log (ClearLog) or, when it failed, replays it (RollBack), which
// puts every logged header and page back as it was. A log found at open is replayed as well.
//
// Rules kept here:
//   - each page and each header is logged at most once per operation (BeginOp forgets);
//   - a page buffer whose before-image is logged carries the Logged flag until CommitLog; the
//     page stack never writes such a buffer back before CommitLog has succeeded;
//   - a key that takes several pages from its free chain in one operation gets, for every
//     allocation after the first, a record that re-links that page into the chain followed by
//     the operation's first image again, so that the replay rebuilds the whole chain and ends
//     with the header as it was before the operation;
//   - a record given back by DeleteRec gets its link field zeroed again by the replay: a header
//     record whose image names that slot as FirstFree, with Relink 0, releases it with the
//     chain head 0; the header record of the real image follows;
//   - a record cut short at the end of the log (the station died while appending it) ends the
//     log: nothing it protects can have been written, because every change waits for the
//     commit that follows the append.
#pragma once

#include <cstdint>

#include "engine/fileblock.h"

namespace tres::engine {
struct PageBuffer;
}

namespace tres::engine::ulog {

void BeginOp(FileBlock& fb);
bool LogHeader(FileBlock& fb, int section, const uint8_t* image, int32_t relink);
bool LogPage(FileBlock& fb, PageBuffer& buf);
// The DataHeader before DeleteRec releases refNr: a record that also zeroes the slot's link
// field when replayed (the release wrote the chain head there), then the header itself.
bool LogRecordRelease(FileBlock& fb, const uint8_t* image, int32_t refNr);
// Commits the DiaFile (not on a Shared FileBlock) and clears every Logged flag.
bool CommitLog(FileBlock& fb);
// Truncates the DiaFile to its first byte and commits it (not when Shared).
bool ClearLog(FileBlock& fb);
// Replays the log: 10430 on a ReadOnly FileBlock, 10180 for a damaged log or a failed write.
bool RollBack(FileBlock& fb);
// Forgets what was logged for fb (at close).
void Forget(const FileBlock& fb);

}  // namespace tres::engine::ulog
