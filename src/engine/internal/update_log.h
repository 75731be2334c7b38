// The before-image log of SaveMode, kept in the FileBlock's DiaFile (layout in dia_format.h).
//
// A structural operation (AddRec, DeleteRec, AddKey, EraseKey) logs the old contents of every
// header and index page before it changes it for the first time, commits the log, makes its
// changes, and then empties the log (ClearLog) or, when it failed, replays it (RollBack), which
// puts every logged header and page back as it was. A log found at open is replayed as well.
//
// Rules kept here:
//   - each page and each header is logged at most once per operation (BeginLogOp forgets);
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
//     commit that follows the append;
//   - after the replay the FileBlock's headers are read back from the files, which then hold
//     the state before the operation, and the data and index files are committed before the
//     log is emptied;
//   - a record naming a page or slot beyond what the files hold, or a header image of other
//     lengths than the open files, is a damaged log (10180), never a write far past the end.
// The operations themselves (BeginLogOp, LogHeader, LogRecordRelease, LogPage, CommitLog,
// ClearLog, RollBack) are the log hooks of extension.h; RollBack fails with 10430 on a ReadOnly
// FileBlock and with 10180 for a damaged log or a failed write.
#pragma once

#include "engine/internal/fileblock.h"

namespace tres::engine::ulog {

// Forgets what was logged for fb (at close).
void Forget(const FileBlock& fb);

}  // namespace tres::engine::ulog
