// The seam between the single-station engine and its network / before-image-log component.
// The engine calls these hooks at fixed points of its operations; the network component
// implements all of them in net_extension.cc.
#pragma once
#include <cstdint>
#include <string>

#include "engine/internal/fileblock.h"

namespace tres::engine {
struct PageBuffer;
}

namespace tres::engine::ext {

// What OpenFileBlock knows about the DiaFile while it opens a FileBlock.
struct OpenContext {
  bool readOnly = false;     // ReadOnlyMode (implied by AllReadOnlyMode)
  bool allReadOnly = false;  // AllReadOnlyMode
  bool saveMode = false;     // SaveMode (off when readOnly)
  bool netMode = false;
  bool shared = false;          // netMode and not SingleUser
  bool lockDuringOpen = false;  // shared and not allReadOnly
  bool needDia = false;         // netMode ? !allReadOnly : saveMode
  FileEntry dia;                // name set by the engine; handle when open
  bool diaExisted = false;
  bool diaCreated = false;  // created by this open (deleted again when the open fails)
  bool openLocked = false;  // the open lock (byte 3) is held
};

// Steps before the data file is opened: open or create the DiaFile, take the open lock.
// false with the status set on failure (the engine then calls AbortDia).
bool OpenDia(OpenContext& ctx);
// Steps after the data and index files are open and the FileBlock is complete (not yet in
// the open list is not guaranteed: it is): DiaState, NetInfo and station number, roll-back,
// station area, release of the open lock, closing / deleting the DiaFile when not needed.
// Stores the DiaFile in fb.DiaFile when it stays open. false with the status set on failure
// (the engine then closes the FileBlock's files and calls AbortDia).
bool FinishDia(FileBlock& fb, OpenContext& ctx);
// Cleanup of a failed open after OpenDia: free the NetInfo (fb may be nullptr), release the
// open lock, close the DiaFile and delete it when this open created it.
void AbortDia(OpenContext& ctx, FileBlock* fb);

// Entry check steps 4 and 6, called only for a FileBlock with NetInfo. needs: kNeedWriteLock
// / kNeedReadLock.
bool EntryNet(FileBlock& fb, unsigned needs);
// Exit check step 3: 10140 on a ReadOnly or NetMode FileBlock becomes 10397; release of a
// temporary read lock (10341). Called for a FileBlock with NetInfo, and for any FileBlock when
// the status is 10140.
void ExitNet(FileBlock& fb);

// Station number of a NetMode FileBlock (0 without NetInfo).
uint16_t StationOf(const FileBlock& fb);

// FlushFileBlock of a NetMode FileBlock: publish the changes (writing pages and headers),
// commit the data file and the DiaFile. The engine then commits the index file.
bool FlushNet(FileBlock& fb);
// CloseFileBlock step 2 (record locks and the write or read lock) and step 4 (station byte,
// NetInfo, DiaFile). CloseNetFinish returning false makes the close report 10160.
bool CloseNetRelease(FileBlock& fb);
bool CloseNetFinish(FileBlock& fb);

// Before-image log (SaveMode). BeginLogOp starts a structural operation (forgets which pages
// were logged). LogHeader appends a header record (image: 26 bytes), LogPage a page record of
// the page in the buffer (once per operation; sets the buffer's Logged flag).
void BeginLogOp(FileBlock& fb);
bool LogHeader(FileBlock& fb, int section, const uint8_t* image, int32_t relink);
bool LogPage(FileBlock& fb, PageBuffer& buf);
// DeleteRec's log: replaying it writes 0 into the record's link field again and restores the
// DataHeader image.
bool LogRecordRelease(FileBlock& fb, const uint8_t* image, int32_t refNr);
bool CommitLog(FileBlock& fb);
bool ClearLog(FileBlock& fb);
bool RollBack(FileBlock& fb);

}  // namespace tres::engine::ext
