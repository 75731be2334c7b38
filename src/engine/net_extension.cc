// The network and before-image-log side of the engine's hooks (extension.h): the DiaFile
// steps of OpenFileBlock, CloseFileBlock and FlushFileBlock, the lock checks around every
// operation, the public lock operations and the log calls of the structural updates.
#include <cerrno>

#include "engine/internal/dia_format.h"
#include "engine/internal/extension.h"
#include "engine/internal/net_driver.h"
#include "engine/internal/net_station.h"
#include "engine/internal/page_stack.h"
#include "engine/internal/update_log.h"
#include "platform/files.h"

namespace tres::engine {

namespace {

// Keeps the status of a failure while cleanup calls run.
class KeepStatus {
 public:
  KeepStatus() : ok_(NetIsamOK), status_(NetIsamStatus) {}
  ~KeepStatus() {
    NetIsamOK = ok_;
    NetIsamStatus = status_;
  }

 private:
  bool ok_;
  uint16_t status_;
};

// Creates the DiaFile as one byte. Created exclusively, so that two stations opening at the
// same moment cannot truncate each other's file; one that appeared meanwhile is simply used.
bool CreateDia(ext::OpenContext& ctx) {
  auto& fs = EngineFiles();
  int fd = fs.Open(ctx.dia.name,
                   platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenExclusive);
  if (fd == -EEXIST) {
    ctx.diaExisted = true;
    return FOpen(ctx.dia, false);
  }
  if (fd < 0) {
    uint16_t dos = DosErrorFromErrno(-fd, false);
    // An error number recorded earlier stays, because DosErrorCode reports the first one of an
    // operation.
    if (DosErrorCode == 0) DosErrorCode = dos;
    SetStatus(dos == dos::kPathNotFound       ? status::kPathNotFound
              : dos == dos::kTooManyOpenFiles ? status::kTooManyOpenFiles
                                              : status::kDosFailure);
    return false;
  }
  ctx.diaCreated = true;
  ctx.dia.handle = platform::FileHandle(fs, fd);
  // The single byte leaves the file at size 1, which FinishDia takes as an area still to be set
  // up, with no log to roll back.
  uint8_t first = 0;
  return FWriteAt(ctx.dia, 0, &first, 1);
}

}  // namespace

void NetInfoDeleter::operator()(NetInfo* ni) const {
  delete ni;
}

namespace ext {

// Opens or creates the DiaFile and, for a shared open that is not all-read-only, returns with the
// open lock held. FinishDia releases that lock; after a failure AbortDia does.
bool OpenDia(OpenContext& ctx) {
  ctx.shared = ctx.netMode && !Engine().SingleUser;
  ctx.lockDuringOpen = ctx.shared && !ctx.allReadOnly;
  ctx.needDia = ctx.netMode ? !ctx.allReadOnly : ctx.saveMode;
  ctx.diaExisted = false;
  ctx.diaCreated = false;
  ctx.openLocked = false;
  if (FOpen(ctx.dia, ctx.readOnly)) {
    ctx.diaExisted = true;
  } else {
    // A missing DiaFile is no error in itself: it is created when needed and otherwise left
    // absent, so the status is reset first.
    if (NetIsamStatus != status::kFileNotFound) return false;
    ResetStatus();
    if (ctx.needDia) {
      if (ctx.readOnly) {
        SetStatus(status::kReadOnlyNeedsDia);
        return false;
      }
      if (!CreateDia(ctx)) return false;
    }
  }
  if (ctx.lockDuringOpen) {
    // This byte is also the first one of the range a writer locks, so an open waits for a running
    // writer to finish. A read-only open takes the lock shared.
    if (!net::LockRegion(ctx.dia.Fd(), dia::kAreaStart, 1, !ctx.readOnly, net::kWriteLockWaitMs)) {
      SetStatus(status::kInUseByOthers);
      return false;
    }
    ctx.openLocked = true;
  }
  return true;
}

bool FinishDia(FileBlock& fb, OpenContext& ctx) {
  auto geo = dia::StationGeometry::For(fb.NumKeys, net::MaxStations());
  // 0 means the DiaFile can stay as it is, 1 that the station area must be set up, 2 that the log
  // must be rolled back before that. An existing file of 1 byte gives 1; one with the expected
  // size but no marker gives 2.
  int state = ctx.needDia ? 1 : 0;
  if (ctx.diaExisted) {
    int64_t size = FSize(ctx.dia);
    if (size < 0) return false;
    uint8_t marker[2] = {0, 0};
    if (size >= dia::kAreaStart && !FReadAt(ctx.dia, dia::kMarkerOffset, marker, 2)) return false;
    if (size == static_cast<int64_t>(geo.ExpectedFileSize()) && dia::IsMarker(marker))
      state = 0;
    else
      state = size == 1 ? 1 : 2;
    // Repair needs writing. State 2 is therefore refused even when this open does not need the
    // DiaFile, state 1 only when it does.
    if (ctx.readOnly && ((state != 0 && ctx.needDia) || state == 2)) {
      SetStatus(status::kReadOnlyNeedsDia);
      return false;
    }
  }
  // The FileBlock holds the DiaFile from here; a failed open hands it back to ctx, which
  // AbortDia closes (and deletes when this open made it).
  fb.DiaFile.name = ctx.dia.name;
  fb.DiaFile.readOnly = ctx.dia.readOnly;
  fb.DiaFile.handle = std::move(ctx.dia.handle);
  const int diaFd = fb.DiaFile.Fd();
  auto undo = [&] {
    fb.netInfo.reset();
    ctx.dia.handle = std::move(fb.DiaFile.handle);
    fb.DiaFile = FileEntry{};
    ulog::Forget(fb);
    return false;
  };
  if (ctx.netMode) {
    fb.netInfo.reset(new NetInfo);
    fb.netInfo->AllReadOnly = ctx.allReadOnly;
    fb.netInfo->Geometry = geo;
    // Without a claim, Station stays 0, which CloseNetFinish reads as nothing to unlock.
    if (ctx.shared && !ctx.allReadOnly && !net::ClaimStation(fb)) return undo();
  }
  if (state != 0) {
    // Covers the slots 1 to maxStations: 3 stations with 2-byte slots give 6 bytes. Slot 0 is left
    // out, so unlocking this range does not release the open lock at kAreaStart. A station holding
    // its slot makes the open fail at once instead of having the area rewritten under it.
    uint64_t othersAt = geo.SlotOffset(1);
    uint64_t othersLen = static_cast<uint64_t>(geo.maxStations) * geo.slotSize;
    if (ctx.lockDuringOpen && !net::LockRegion(diaFd, othersAt, othersLen, true, net::kNoWait)) {
      SetStatus(status::kInUseByOthers);
      return undo();
    }
    bool ok = true;
    if (state == 2) ok = RollBack(fb);
    if (ok && ctx.netMode) {
      ok = net::InitialiseStationArea(fb);
      if (ok && ctx.saveMode && Engine().SingleUser) ok = FCommit(fb.DiaFile);
    }
    if (ctx.lockDuringOpen) net::UnlockRegion(diaFd, othersAt, othersLen);
    if (!ok) return undo();
  }
  // Released only now, so that the next station to open finds the log rolled back and the area
  // complete. If the unlock fails, openLocked stays set and AbortDia tries again.
  if (ctx.openLocked) {
    if (!net::UnlockRegion(diaFd, dia::kAreaStart, 1)) {
      SetStatus(status::kOpenUnlockFailed);
      return undo();
    }
    ctx.openLocked = false;
  }
  // A leftover DiaFile that this open does not need is deleted only after the state 2 branch has
  // rolled back its log; deleting it earlier would lose the saved bytes.
  if (!ctx.needDia && fb.DiaFile.IsOpen()) {
    bool closed = FClose(fb.DiaFile);
    fb.DiaFile = FileEntry{};
    if (!closed) return false;
    if (ctx.diaExisted && !ctx.readOnly && !FDelete(ctx.dia.name)) return false;
  }
  return true;
}

void AbortDia(OpenContext& ctx, FileBlock* fb) {
  // In a shared open a general DOS failure is reported as a conflict the caller can retry. This
  // must come before KeepStatus, which saves the status that survives the cleanup.
  if (ctx.shared && NetIsamStatus == status::kDosFailure) SetStatus(status::kInUseByOthers);
  KeepStatus keep;
  if (fb != nullptr) {
    fb->netInfo.reset();
    ulog::Forget(*fb);
  }
  if (ctx.dia.IsOpen()) {
    // Closing the DiaFile also drops the open lock and any claim made through it.
    if (ctx.openLocked) net::UnlockRegion(ctx.dia.Fd(), dia::kAreaStart, 1);
    ctx.openLocked = false;
    FClose(ctx.dia);
  }
  // Only a DiaFile made by this open is deleted; one that was there before may hold a log or serve
  // other stations.
  if (ctx.diaCreated) FDelete(ctx.dia.name);
}

// Checks or takes the locks an operation needs. A missing write lock is an error, while a missing
// read lock is taken for this one call: CheckForChanges returns with the own slot locked and other
// stations' changes applied, and ExitNet unlocks it.
bool EntryNet(FileBlock& fb, unsigned needs) {
  NetInfo* ni = fb.netInfo.get();
  if (ni == nullptr) return true;
  if ((needs & kNeedWriteLock) && !ni->Locked) {
    SetStatus(status::kNeedsWriteLock);
    return false;
  }
  // Cleared first, so that ExitNet does not release a read lock the caller holds itself.
  ni->TempLock = false;
  if ((needs & kNeedReadLock) && !ni->Locked && !ni->ReadLocked && !ni->AllReadOnly) {
    if (!net::CheckForChanges(fb, false)) {
      if (NetIsamStatus == status::kDosFailure) SetStatus(status::kTempLockFailed);
      return false;
    }
    ni->TempLock = true;
  }
  return true;
}

void ExitNet(FileBlock& fb) {
  if (NetIsamStatus == status::kDosFailure && (fb.ReadOnly || fb.NetMode))
    SetStatus(status::kSharingConflict);
  NetInfo* ni = fb.netInfo.get();
  if (ni != nullptr && ni->TempLock) {
    ni->TempLock = false;
    if (!net::UnlockOwnSlot(fb)) SetStatus(status::kTempUnlockFailed);
  }
}

// Publish writes the changes and announces them in the slots; then the data file is committed
// before the DiaFile. The FileBlock must have its netInfo.
bool FlushNet(FileBlock& fb) {
  if (!net::Publish(fb)) return false;
  return FCommit(fb.DataFile) && FCommit(fb.DiaFile);
}

// Runs while the files are still open, since the unlocks and the final publishing need their
// handles. A false return leaves the remaining locks recorded.
bool CloseNetRelease(FileBlock& fb) {
  NetInfo* ni = fb.netInfo.get();
  if (ni == nullptr) return true;
  for (int32_t r : ni->RecordLocks) {
    // Record 5 with SectionLen 64 is locked at bytes 320 to 323, the record's first 4. The product
    // is widened to 64 bits because it can exceed 32 bits in a large file.
    int64_t at = static_cast<int64_t>(r) * fb.Data().SectionLen;
    if (!net::UnlockRegion(fb.DataFile.Fd(), static_cast<uint64_t>(at), 4)) {
      SetStatus(status::kCloseRecordUnlockFailed);
      return false;
    }
  }
  ni->RecordLocks.clear();
  if (ni->Locked || ni->ReadLocked) {
    // Giving up the write lock publishes, so the changes made under it are written and
    // announced before the files are closed.
    net::Unlock(fb);
    if (!NetIsamOK) {
      SetStatus(status::kCloseUnlockFailed);
      return false;
    }
  }
  return true;
}

// Carries on after a failure, so that netInfo is freed and the DiaFile closed in any case; the
// result tells whether every step worked.
bool CloseNetFinish(FileBlock& fb) {
  bool ok = true;
  ulog::Forget(fb);
  if (NetInfo* ni = fb.netInfo.get()) {
    if (ni->Station != 0 &&
        !net::UnlockRegion(fb.DiaFile.Fd(), dia::StationGeometry::ClaimOffset(ni->Station), 1))
      ok = false;
    // Copied because the reset below destroys the NetInfo it is read from.
    bool allReadOnly = ni->AllReadOnly;
    fb.netInfo.reset();
    if (!allReadOnly && fb.DiaFile.IsOpen() && !FClose(fb.DiaFile)) ok = false;
  } else if (fb.SaveMode && fb.DiaFile.IsOpen() && !FClose(fb.DiaFile)) {
    ok = false;
  }
  return ok;
}

uint16_t StationOf(const FileBlock& fb) {
  return fb.netInfo ? fb.netInfo->Station : 0;
}

}  // namespace ext

namespace {
// All-read-only FileBlocks are left out because FinishDia has closed their DiaFile, so there is
// nothing to lock on; the public lock calls then succeed at once.
bool Networked(FileBlock* fb) {
  return fb->netInfo != nullptr && !fb->netInfo->AllReadOnly;
}
}  // namespace

// A held read lock is dropped before the write lock is tried and taken again if that fails. Locks
// are not counted: a second call does nothing, and one unlock releases.
void LockFileBlock(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (op.Ok() && Networked(op.Block())) net::Lock(*op.Block());
}

// Coming from the write lock, the changes are published and that lock released before the read
// lock is taken, so another station may write in between.
void ReadLockFileBlock(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (op.Ok() && Networked(op.Block())) net::ReadLock(*op.Block());
}

void UnlockFileBlock(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (op.Ok() && Networked(op.Block())) net::Unlock(*op.Block());
}

// A failure does not stop the loop, and the last one is reported: if the second of three
// FileBlocks fails with 10340 and the third succeeds, the status is 10340.
void UnlockAllFileBlocks() {
  OpScope op;
  if (!op.Ok()) return;
  uint16_t last = 0;
  std::vector<FileBlock*> open = Engine().OpenList;
  for (FileBlock* fb : open) {
    if (!Networked(fb)) continue;
    // Lets the test after Unlock see this FileBlock's outcome, not the previous one's.
    ClearStatus();
    net::Unlock(*fb);
    if (!NetIsamOK) last = NetIsamStatus;
  }
  ClearStatus();
  if (last != 0) SetStatus(last);
}

}  // namespace tres::engine
