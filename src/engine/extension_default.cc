// Single-station behaviour of the extension hooks, used while the network component is not
// part of the build (see extension.h).
#include "engine/extension.h"
#include "engine/page_stack.h"

namespace tres::engine {

namespace ext {

bool OpenDia(OpenContext& ctx) {
  // A plain open has no use for a DiaFile; one left behind empty (1 byte) is removed after
  // the files are open.
  ctx.diaExisted = FExists(ctx.dia.name);
  return true;
}

bool FinishDia(FileBlock&, OpenContext& ctx) {
  if (ctx.diaExisted && !ctx.readOnly) {
    FileEntry f = ctx.dia;
    if (FOpen(f, true)) {
      int64_t size = FSize(f);
      FClose(f);
      if (size == 1) {
        FDelete(f.name);
      } else if (size > 1) {
        // Unfinished log records need the roll-back of the log component.
        SetStatus(status::kRollBackFailed);
        return false;
      }
    }
    ClearStatus();
  }
  return true;
}

void AbortDia(OpenContext&, FileBlock*) {}
bool EntryNet(FileBlock&, unsigned) {
  return true;
}
void ExitNet(FileBlock& fb) {
  if (NetIsamStatus == status::kDosFailure && fb.ReadOnly) SetStatus(status::kSharingConflict);
}
uint16_t StationOf(const FileBlock&) {
  return 0;
}
bool FlushNet(FileBlock&) {
  return true;
}
bool CloseNetRelease(FileBlock&) {
  return true;
}
bool CloseNetFinish(FileBlock&) {
  return true;
}
void BeginLogOp(FileBlock&) {}
bool LogHeader(FileBlock&, int, const uint8_t*, int32_t) {
  return true;
}
bool LogPage(FileBlock&, PageBuffer&) {
  return true;
}
bool CommitLog(FileBlock&) {
  return true;
}
bool ClearLog(FileBlock&) {
  return true;
}
bool RollBack(FileBlock&) {
  return true;
}

}  // namespace ext

void LockFileBlock(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
}
void ReadLockFileBlock(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
}
void UnlockFileBlock(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
}
void UnlockAllFileBlocks() {
  OpScope op;
}

}  // namespace tres::engine
