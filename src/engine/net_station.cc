#include "engine/internal/net_station.h"

#include <algorithm>
#include <random>

#include "engine/internal/extension.h"
#include "engine/internal/journal.h"
#include "engine/internal/net_driver.h"
#include "engine/internal/page_stack.h"
#include "platform/process.h"

namespace tres::engine::net {

namespace {

// Under the write lock an area up to this size is read in one piece.
constexpr uint32_t kWholeAreaRead = 512;

int Fd(FileBlock& fb) {
  return fb.DiaFile.Fd();
}
// A DiaFile opened read-only can take shared locks only.
bool Exclusive(const FileBlock& fb) {
  return !fb.ReadOnly;
}
const dia::StationGeometry& Geo(FileBlock& fb) {
  return fb.netInfo->Geometry;
}

bool LockArea(FileBlock& fb, uint64_t offset, uint64_t length, uint32_t waitMs) {
  return length == 0 || LockRegion(Fd(fb), offset, length, Exclusive(fb), waitMs);
}
bool UnlockArea(FileBlock& fb, uint64_t offset, uint64_t length) {
  return length == 0 || UnlockRegion(Fd(fb), offset, length);
}

// Reads n bytes at offset; bytes beyond the end of the file read as zero.
bool ReadZeroPadded(FileBlock& fb, int64_t size, int64_t offset, uint8_t* out, size_t n) {
  std::fill_n(out, n, 0);
  int64_t avail = std::min<int64_t>(static_cast<int64_t>(n), size - offset);
  return avail <= 0 || FReadAt(fb.DiaFile, offset, out, static_cast<size_t>(avail));
}

// The own ChangeSet and whether the marker is there. The whole area is read in one piece
// under the write lock when it is small.
bool ReadChangeSet(FileBlock& fb, bool write, bool* markerValid, dia::ChangeSet* cs) {
  const auto& g = Geo(fb);
  int64_t size = FSize(fb.DiaFile);
  if (size < 0) return false;
  uint32_t own = g.SlotOffset(fb.netInfo->Station);
  std::vector<uint8_t> slot(g.slotSize);
  uint8_t head[dia::kAreaStart];
  if (write && dia::kAreaStart + g.areaLength <= kWholeAreaRead) {
    std::vector<uint8_t> all(dia::kAreaStart + g.areaLength);
    if (!ReadZeroPadded(fb, size, 0, all.data(), all.size())) return false;
    std::copy_n(all.begin(), dia::kAreaStart, head);
    std::copy_n(all.begin() + own, g.slotSize, slot.begin());
  } else {
    if (!ReadZeroPadded(fb, size, 0, head, sizeof head)) return false;
    if (!ReadZeroPadded(fb, size, own, slot.data(), slot.size())) return false;
  }
  *markerValid = size >= dia::kAreaStart && dia::IsMarker(head + dia::kMarkerOffset);
  *cs = dia::ChangeSet::FromBytes(slot);
  return true;
}

bool Apply(FileBlock& fb, const dia::ChangeSet& cs) {
  NetInfo& ni = *fb.netInfo;
  if (!cs.Test(fb.NumKeys + 1)) return true;
  const auto& g = Geo(fb);
  bool ok = true;
  if (!fb.ReadOnly) {
    std::vector<uint8_t> zeros(g.slotSize, 0);
    ok = FWriteAt(fb.DiaFile, g.SlotOffset(ni.Station), zeros.data(), zeros.size());
  }
  for (int i = 0; ok && i <= fb.NumKeys; ++i) {
    if (!cs.Test(i)) continue;
    if (i == 0) {
      ok = ReadDataHeaderInto(fb);
      continue;
    }
    ok = ReadKeyHeader(fb, i);
    SectionInfo& k = fb.Key(i);
    k.PathValid = false;
    fb.Rows = std::max(fb.Rows, k.NumRec);
    DropPages(fb, i);
  }
  if (!ok) ni.ReloadAll = true;
  return ok;
}

// ORs cs into every other station's slot, clears the own one and sets the marker, all in one
// write from offset 1: in SaveMode the area was cut away when the write lock was taken, and a
// station that dies while putting it back must leave either no area (a 1-byte DiaFile, which
// the next lock treats as a lost area) or the whole of it, never slots without their marker
// in front of them.
bool Merge(FileBlock& fb, const dia::ChangeSet& cs) {
  const auto& g = Geo(fb);
  // The file from the marker on: area[i] is the byte at kMarkerOffset + i.
  std::vector<uint8_t> area(g.ExpectedFileSize() - dia::kMarkerOffset, 0);
  if (!cs.IsFull()) {
    int64_t size = FSize(fb.DiaFile);
    if (size < 0 || !ReadZeroPadded(fb, size, dia::kMarkerOffset, area.data(), area.size()))
      return false;
  }
  dia::PutMarker(area.data());
  for (uint32_t s = 0; s <= g.maxStations; ++s) {
    uint8_t* p = area.data() + (g.SlotOffset(static_cast<uint16_t>(s)) - dia::kMarkerOffset);
    bool own = s == fb.netInfo->Station;
    for (uint16_t b = 0; b < g.slotSize; ++b) p[b] = own ? 0 : (p[b] | cs.Bytes()[b]);
  }
  return FWriteAt(fb.DiaFile, dia::kMarkerOffset, area.data(), area.size());
}

// The slots of every station but the own one: below and above it.
bool LockOthers(FileBlock& fb, bool* lowTaken) {
  const auto& g = Geo(fb);
  uint16_t own = fb.netInfo->Station;
  uint64_t lowLen = static_cast<uint64_t>(own) * g.slotSize;
  uint64_t highStart = g.SlotOffset(own) + g.slotSize;
  uint64_t highLen = dia::kAreaStart + g.areaLength - highStart;
  *lowTaken = false;
  if (!LockArea(fb, dia::kAreaStart, lowLen, kNoWait)) return false;
  *lowTaken = true;
  if (!LockArea(fb, highStart, highLen, kNoWait)) return false;
  return true;
}
void UnlockOthers(FileBlock& fb, bool low, bool high) {
  const auto& g = Geo(fb);
  uint16_t own = fb.netInfo->Station;
  uint64_t highStart = g.SlotOffset(own) + g.slotSize;
  if (low) UnlockArea(fb, dia::kAreaStart, static_cast<uint64_t>(own) * g.slotSize);
  if (high) UnlockArea(fb, highStart, dia::kAreaStart + g.areaLength - highStart);
}

void ClearHeaderWritten(FileBlock& fb) {
  for (auto& s : fb.Sections) s.HeaderWritten = false;
}

// Gives up the write lock after publishing; false keeps it (the caller may try again).
bool ReleaseWriteLock(FileBlock& fb) {
  NetInfo& ni = *fb.netInfo;
  if (!fb.ReadOnly && !Publish(fb)) return false;
  // Published: the run is complete for every station, the saved bytes are no longer needed.
  if (fb.Shared && !EndSpan(fb)) return false;
  if (!UnlockArea(fb, dia::kAreaStart, Geo(fb).areaLength)) {
    SetStatus(status::kUnlockFailed);
    return false;
  }
  ni.Locked = false;
  if (!Engine().SingleUser) fb.Updating = false;
  return true;
}

}  // namespace

bool LockOwnSlot(FileBlock& fb, uint32_t waitMs) {
  const auto& g = Geo(fb);
  return LockArea(fb, g.SlotOffset(fb.netInfo->Station), g.slotSize, waitMs);
}

bool UnlockOwnSlot(FileBlock& fb) {
  const auto& g = Geo(fb);
  return UnlockArea(fb, g.SlotOffset(fb.netInfo->Station), g.slotSize);
}

bool ClaimStation(FileBlock& fb) {
  uint16_t max = Geo(fb).maxStations;
  if (max == 0) {
    SetStatus(status::kNoStationNumber);
    return false;
  }
  static std::mt19937 rng(platform::RandomSeed());
  uint16_t start = static_cast<uint16_t>(rng() % max + 1);
  uint16_t n = start;
  do {
    if (LockArea(fb, dia::StationGeometry::ClaimOffset(n), 1, kNoWait)) {
      fb.netInfo->Station = n;
      return true;
    }
    n = n == 1 ? max : static_cast<uint16_t>(n - 1);
  } while (n != start);
  SetStatus(status::kNoStationNumber);
  return false;
}

bool InitialiseStationArea(FileBlock& fb) {
  return Merge(fb, dia::ChangeSet::Full(Geo(fb).slotSize));
}

bool CheckForChanges(FileBlock& fb, bool write) {
  NetInfo& ni = *fb.netInfo;
  if (!write && !LockOwnSlot(fb, kReadLockWaitMs)) {
    SetStatus(status::kReadLockFailed);
    return false;
  }
  bool low = false, high = false;
  auto fail = [&] {
    if (!write) {
      UnlockOthers(fb, low, high);
      UnlockOwnSlot(fb);
    }
    return false;
  };
  bool valid = false;
  dia::ChangeSet cs;
  if (!ReadChangeSet(fb, write, &valid, &cs)) return fail();
  if (valid) {
    if (ni.ReloadAll) {
      cs = dia::ChangeSet::Full(Geo(fb).slotSize);
      ni.ReloadAll = false;
    }
    return Apply(fb, cs) || fail();
  }
  // No marker: a station died inside a logged operation, or the area was never set up.
  ClearStatus();
  if (!write) {
    bool lowTaken = false;
    if (!LockOthers(fb, &lowTaken)) {
      low = lowTaken;
      fail();
      SetStatus(status::kWriteLockFailed);
      return false;
    }
    low = high = true;
  }
  if (!ext::RollBack(fb)) return fail();
  if (!Apply(fb, dia::ChangeSet::Full(Geo(fb).slotSize))) return fail();
  if (write && fb.SaveMode) {
    ni.PublishAll = true;
  } else if (!InitialiseStationArea(fb)) {
    return fail();
  }
  if (!write) UnlockOthers(fb, true, true);
  return true;
}

bool Publish(FileBlock& fb) {
  if (fb.ReadOnly) return true;
  NetInfo& ni = *fb.netInfo;
  const auto& g = Geo(fb);
  dia::ChangeSet cs(g.slotSize);
  if (fb.SaveMode) {
    // Every SaveMode operation has written its pages and headers already.
    cs = dia::ChangeSet::Full(g.slotSize);
  } else {
    if (!fb.Updating) return true;
    if (ni.PublishAll) {
      cs = dia::ChangeSet::Full(g.slotSize);
    } else {
      cs.Set(fb.NumKeys + 1);
      for (int i = 0; i <= fb.NumKeys; ++i) {
        const SectionInfo& s = fb.Sections[static_cast<size_t>(i)];
        if (s.Modified || s.HeaderWritten) cs.Set(i);
      }
    }
    if (!FlushFileBlockPages(fb, false)) return false;
    SectionInfo& d = fb.Data();
    if (!d.Modified && !d.HeaderWritten) {
      uint8_t zero = 0;
      if (!FWriteAt(fb.DataFile, kUpdateMarkOffset, &zero, 1)) return false;
    } else if (!WriteDataHeader(fb)) {
      return false;
    }
    d.Modified = false;
    ni.PublishAll = false;
  }
  return Merge(fb, cs);
}

void Lock(FileBlock& fb) {
  NetInfo& ni = *fb.netInfo;
  if (ni.Locked) return;
  bool hadRead = false;
  if (ni.ReadLocked) {
    if (!UnlockOwnSlot(fb)) {
      SetStatus(status::kUnlockFailed);
      return;
    }
    ni.ReadLocked = false;
    hadRead = true;
  }
  const auto& g = Geo(fb);
  bool ok = LockArea(fb, dia::kAreaStart, g.areaLength, kWriteLockWaitMs);
  if (!ok) {
    SetStatus(status::kWriteLockFailed);
  } else if (!CheckForChanges(fb, true) || (fb.SaveMode && !ext::ClearLog(fb))) {
    UnlockArea(fb, dia::kAreaStart, g.areaLength);
    ok = false;
  }
  if (ok && fb.Shared && !fb.ReadOnly) {
    // A holder that died inside its run of changes: the run is undone, and everything this
    // station holds of the files is read again.
    // Every other station is told to do the same. With the log, CheckForChanges has already
    // rolled back the one call the station died in; the span undo then takes the rest of its
    // run back too, since nothing of a run is acknowledged before the lock is given up.
    bool undone = false;
    const auto full = dia::ChangeSet::Full(g.slotSize);
    ok = UndoDeadSpan(fb, &undone) && (!undone || (Apply(fb, full) && Merge(fb, full)));
    if (!ok) UnlockArea(fb, dia::kAreaStart, g.areaLength);
  }
  if (ok) {
    ni.Locked = true;
    fb.SpanUndo = fb.Shared && !fb.ReadOnly;
    ClearHeaderWritten(fb);
    return;
  }
  if (hadRead) {
    // Back to the read lock held before; the failure's status stands.
    bool savedOk = NetIsamOK;
    uint16_t saved = NetIsamStatus;
    ReadLock(fb);
    NetIsamOK = savedOk;
    NetIsamStatus = saved;
  }
}

void ReadLock(FileBlock& fb) {
  NetInfo& ni = *fb.netInfo;
  if (ni.ReadLocked) return;
  if (ni.Locked && !ReleaseWriteLock(fb)) return;
  if (!CheckForChanges(fb, false)) {
    if (NetIsamStatus == status::kDosFailure) SetStatus(status::kReadLockFailed);
    return;
  }
  ni.ReadLocked = true;
}

void Unlock(FileBlock& fb) {
  NetInfo& ni = *fb.netInfo;
  if (ni.Locked) {
    ReleaseWriteLock(fb);
  } else if (ni.ReadLocked) {
    if (!UnlockOwnSlot(fb)) {
      SetStatus(status::kUnlockFailed);
      return;
    }
    ni.ReadLocked = false;
  }
}

}  // namespace tres::engine::net
