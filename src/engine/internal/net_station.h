// Stations sharing one FileBlock (NetMode): the network state of a FileBlock, its station
// number, and the locks and change notices kept in the DiaFile (layout in dia_format.h).
//
// An updating station holds the write lock (the whole station area) from LockFileBlock to
// UnlockFileBlock; before releasing it, it writes its changed pages and headers and ORs a
// ChangeSet naming the changed sections into every other station's slot (publishing). A
// reading station holds the lock of its own slot, for one operation (the temporary read lock
// of the entry check) or from ReadLockFileBlock to UnlockFileBlock; on taking any lock it reads
// its slot and re-reads just the headers, and drops just the cached pages, of the sections
// named there. Records are never cached, so headers and pages are all that can go stale.
//
// A station area without its marker (2000 at offset 1) means that a station died in the
// middle of a SaveMode operation, or that nobody initialised it: the log is replayed, every
// section re-read, and every other station told to re-read everything.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/internal/dia_format.h"
#include "engine/internal/fileblock.h"

namespace tres::engine {

struct NetInfo {
  bool Locked = false;       // write lock held
  bool ReadLocked = false;   // read lock held (ReadLockFileBlock)
  bool TempLock = false;     // read lock of the current operation's entry check
  bool AllReadOnly = false;  // opened AllReadOnly: no locking at all
  bool ReloadAll = false;    // applying a ChangeSet failed: everything is stale
  bool PublishAll = false;   // announce a full ChangeSet at the next publish
  dia::StationGeometry Geometry;
  uint16_t Station = 0;  // 1 .. MaxStations; 0 when not Shared or AllReadOnly
  // Record locks (the 4-byte head of a record in the data file). No operation of this engine
  // takes one; close releases whatever is listed.
  std::vector<int32_t> RecordLocks;
};

namespace net {

// Claims a free station number, starting from a random one (10306 when none is free).
bool ClaimStation(FileBlock& fb);
// Writes a full ChangeSet into every slot but the own one (cleared) and the marker.
bool InitialiseStationArea(FileBlock& fb);
// Reads and applies the own ChangeSet under the write lock (write) or after taking the own
// slot's lock (read); handles a missing marker.
bool CheckForChanges(FileBlock& fb, bool write);
// Writes pages and headers and notifies the other stations.
bool Publish(FileBlock& fb);
bool LockOwnSlot(FileBlock& fb, uint32_t waitMs);
bool UnlockOwnSlot(FileBlock& fb);

// The lock operations on a NetMode FileBlock (the public ones check and forward).
void Lock(FileBlock& fb);
void ReadLock(FileBlock& fb);
void Unlock(FileBlock& fb);

}  // namespace net
}  // namespace tres::engine
