// The data file: DataHeader, the slot allocator shared with the index sections, and the record
// operations. Layout in layout.h.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/internal/extension.h"
#include "engine/internal/fileblock.h"
#include "engine/internal/journal.h"
#include "engine/internal/page_stack.h"
#include "engine/layout.h"
#include "platform/files.h"

namespace tres::engine {

namespace {
constexpr int64_t kMinMapLen = 4 << 20;
constexpr int64_t kMapStep = 1 << 20;

void Remap(FileEntry& file, FileMapping& map) {
  Unmap(map);
  int64_t len = std::max(kMinMapLen, map.size * 2);
  len = (len + kMapStep - 1) / kMapStep * kMapStep;
  uint8_t* writable = nullptr;
  if (map.writeAllowed && EngineFiles().MapReadWrite(file.Fd(), len, &writable) == 0) {
    map.addr = writable;
    map.writable = true;
    map.len = len;
    return;
  }
  const uint8_t* addr = nullptr;
  if (EngineFiles().MapRead(file.Fd(), len, &addr) != 0) {
    map.allowed = false;
    return;
  }
  // Never stored through (writable is off).
  map.addr = const_cast<uint8_t*>(addr);
  map.writable = false;
  map.len = len;
}

// Bytes appended behind the mapping's knowledge (FAppend): written first when a call reaches
// them, then counted by the mapping.
bool CatchUpAppends(FileEntry& file, FileMapping& map, int64_t end) {
  if (end > map.size && !file.behind.empty() && !FWriteHeld(file)) return false;
  if (file.behind.empty() && file.appendedEnd > map.size) NoteWrite(map, file.appendedEnd);
  return true;
}
}  // namespace

bool MappedRead(FileEntry& file, FileMapping& map, int64_t offset, void* buf, size_t n) {
  int64_t end = offset + static_cast<int64_t>(n);
  // Bytes inside the file as known and inside the mapping (the read of a record or page that
  // the mapping reaches): no appends to catch up with, no mapping to make, one guarded copy.
  if (!map.Reaches(offset, end) && !CatchUpAppends(file, map, end)) return false;
  if (map.allowed && offset >= 0 && end <= map.size) {
    if (end > map.len) Remap(file, map);
    if (end <= map.len) {
      if (platform::CopyFromMapping(buf, map.addr + offset, n)) return true;
      // The file was shortened behind the mapping by someone else: from now on every read
      // asks the file itself, which reports the short read.
      Unmap(map);
      map.allowed = false;
    }
  }
  if (!FReadAt(file, offset, buf, n)) return false;
  NoteWrite(map, end);
  return true;
}

bool ReachMapping(FileEntry& file, FileMapping& map, int64_t end) {
  if (map.allowed && end > map.len) Remap(file, map);
  return map.allowed && end <= map.len;
}

bool MappedWrite(FileEntry& file, FileMapping& map, int64_t offset, const void* buf, size_t n) {
  const int64_t end = offset + static_cast<int64_t>(n);
  if (!CatchUpAppends(file, map, end)) return false;
  // Only a mapping the reads have made is used (a write never makes one): the file system
  // that makes it is the one the reads go through.
  if (map.writable && map.Reaches(offset, end)) {
    if (platform::CopyToMapping(map.addr + offset, buf, n)) return true;
    // Shortened behind the mapping, as in MappedRead: the file itself from now on.
    Unmap(map);
    map.allowed = false;
  }
  if (!FWriteAt(file, offset, buf, n)) return false;
  NoteWrite(map, end);
  return true;
}

void NoteWrite(FileMapping& map, int64_t end) {
  if (end > map.size) map.size = end;
}

void PrefetchRecords(FileBlock& fb, const PageView& leaf, int from, int to) {
  const FileMapping& map = fb.DataMapping;
  if (!map.allowed || map.addr == nullptr) return;
  const int64_t len = fb.Data().SectionLen;
  const int64_t limit = std::min(map.size, map.len);
  // The head of a long record is enough to start the walk; its remainder streams behind it.
  constexpr int64_t kLine = 64, kAhead = 512;
  const int64_t head = std::min(len, kAhead);
  for (int k = std::max(from, 1); k <= std::min(to, leaf.Count()); ++k) {
    const int64_t off = static_cast<int64_t>(leaf.RefNr(k)) * len;
    if (off <= 0 || off + len > limit) continue;
    // Every line from the first byte's to the last one's: one a line on, then the last byte.
    const uint8_t* p = map.addr + off;
    const uint8_t* last = p + head - 1;
    for (; p < last; p += kLine) __builtin_prefetch(p);
    __builtin_prefetch(last);
  }
}

void Unmap(FileMapping& map) {
  if (map.addr != nullptr) EngineFiles().Unmap(map.addr, map.len);
  map.addr = nullptr;
  map.len = 0;
  map.writable = false;
}

void ReleaseMappings(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock* fbp = op.Block();
  Unmap(fbp->DataMapping);
  Unmap(fbp->IndexMapping);
}

namespace {
// Whether the index file holds the rows counted, so that a new row goes at its end.
bool FileHoldsRows(FileBlock& fb) {
  int64_t size = FSize(fb.IndexFile);
  return size >= (static_cast<int64_t>(fb.Rows) + 1) * fb.RowSize;
}

// A new slot behind the last one. Where the data file takes stores through its mapping, a slot
// that reaches past the file's end brings room for the next ones with it (layout.h: slots of
// kGrownSlotLink behind the record, in the same journaled write, so that a replay grows the
// room with the record), and the adds that follow are stores into the mapping instead of a
// write call each.
bool AppendSlot(FileBlock& fb, int64_t at, const void* buf, size_t len) {
  FileMapping& map = fb.DataMapping;
  const auto slots = static_cast<size_t>(kGrowBytes) / len;
  if (!fb.Journaling || !map.allowed || !map.writeAllowed || !fb.DataFile.behind.empty() ||
      slots < 2 || at + static_cast<int64_t>(len) <= map.size)
    return JournaledDataWrite(fb, at, buf, len);
  // The mapping made by a read through it, once per open (a write never makes one: the file
  // system that makes it is the one the reads go through); the byte in front of the slot is
  // in the file. Only a mapping that takes stores makes the room worth its write.
  uint8_t byte = 0;
  if (map.addr == nullptr && !DataRead(fb, at - 1, &byte, 1)) return false;
  if (!map.writable) return JournaledDataWrite(fb, at, buf, len);
  // One allocation per growth, that is per room of adds: no store outlives the call.
  std::vector<uint8_t> room(slots * len, 0);
  std::memcpy(room.data(), buf, len);
  for (size_t k = 1; k < slots; ++k) SetSlotLink(room.data() + k * len, kGrownSlotLink);
  // Set before the write: whatever part of the room a failed write left is cut off too.
  fb.DataGrown = true;
  const int64_t end = at + static_cast<int64_t>(room.size());
  if (!JournaledDataWrite(fb, at, room.data(), room.size())) return false;
  NoteDataWrite(fb, end);
  // The mapping widened over the room when it falls short, by a read as above.
  return end <= map.len || DataRead(fb, end - 1, &byte, 1);
}

// Reads of records stop where the slots the header counts end, as they do at the end of the
// file when no room is grown.
bool BeyondRecords(FileBlock& fb, int64_t offset, size_t n) {
  if (!fb.DataGrown || offset + static_cast<int64_t>(n) <=
                           (static_cast<int64_t>(fb.Data().NumRec) + 1) * fb.Data().SectionLen)
    return false;
  SetStatus(status::kShortRead);
  return true;
}

// The room grown ahead cut off, while the mark is still set: first the journal emptied (a
// replay of its entries would grow the room again behind a clean header), then the file cut
// to the slots the header counts, and that committed before the clean mark is written.
bool CutGrownRoom(FileBlock& fb) {
  const int64_t end = (static_cast<int64_t>(fb.Data().NumRec) + 1) * fb.Data().SectionLen;
  if (!JournalClear(fb) || !FTruncate(fb.DataFile, end) || !FCommit(fb.DataFile)) return false;
  fb.DataMapping.size = std::min(fb.DataMapping.size, end);
  fb.DataGrown = false;
  return true;
}
}  // namespace

int64_t SlotOffset(FileBlock& fb, int s, int32_t n) {
  if (s == 0) return static_cast<int64_t>(n) * fb.Data().SectionLen;
  return static_cast<int64_t>(n) * fb.RowSize + fb.Key(s).SectionOffset;
}

bool AllocateSlot(FileBlock& fb, int s, int32_t& slot) {
  SectionInfo& sec = fb.Sections[static_cast<size_t>(s)];
  sec.Modified = true;
  if (sec.FirstFree == -1) {
    if (sec.NumRec < 0 || sec.NumRec == INT32_MAX) {
      // Only a damaged header counts so far.
      SetStatus(status::kFreeChainDamaged);
      return false;
    }
    // The new slot follows the last one the file holds; a header (read, replayed or
    // published) that counts more than the file holds would make this write far behind the
    // end of the file. Records held back count as held.
    if (s == 0
            ? fb.DataMapping.allowed && (static_cast<int64_t>(sec.NumRec) + 1) * sec.SectionLen >
                                            std::max(fb.DataMapping.size, fb.DataFile.appendedEnd)
            : sec.NumRec >= fb.Rows && !FileHoldsRows(fb)) {
      SetStatus(status::kFreeChainDamaged);
      return false;
    }
    sec.Reused = false;
    ++sec.NumRec;
    if (s > 0 && sec.NumRec > fb.Rows) {
      if (!FZeroFill(fb.IndexFile, static_cast<int64_t>(fb.Rows + 1) * fb.RowSize, fb.RowSize)) {
        --sec.NumRec;
        return false;
      }
      ++fb.Rows;
      NoteWrite(fb.IndexMapping, static_cast<int64_t>(fb.Rows + 1) * fb.RowSize);
    }
    slot = sec.NumRec;
    return true;
  }
  if (sec.FirstFree < 1 || sec.FirstFree > sec.NumRec) {
    SetStatus(status::kFreeChainDamaged);
    return false;
  }
  uint8_t link[kSlotLinkSize];
  if (s == 0 ? !DataRead(fb, SlotOffset(fb, 0, sec.FirstFree), link, kSlotLinkSize)
             : !FReadAt(fb.IndexFile, SlotOffset(fb, s, sec.FirstFree), link, kSlotLinkSize))
    return false;
  int32_t next = SlotLink(link);
  if (next != -1 && (next < 1 || next > sec.NumRec)) {
    SetStatus(status::kFreeChainDamaged);
    return false;
  }
  slot = sec.FirstFree;
  sec.FirstFree = next;
  sec.Reused = true;
  --sec.NumberFree;
  return true;
}

bool ReleaseSlot(FileBlock& fb, int s, int32_t slot) {
  SectionInfo& sec = fb.Sections[static_cast<size_t>(s)];
  if (slot < 1 || slot > sec.NumRec || sec.NumberFree < 0 || sec.NumberFree >= sec.NumRec) {
    // Only a damaged header (or a slot it does not count) gets here.
    SetStatus(status::kFreeChainDamaged);
    return false;
  }
  sec.Modified = true;
  uint8_t link[kSlotLinkSize];
  SetSlotLink(link, sec.FirstFree);
  // A record released under the write-behind has its link stored in place, not journaled: the
  // batch is durable only at its flush (which commits the data file before the clean mark),
  // and until then a kill or a power loss leaves the file marked, to be rebuilt from its slots.
  // A link only ever replaces the zero link of a slot in use, so whatever part of it reaches
  // the disk, the slot reads either as still in use with its record whole (a delete of the
  // batch lost, as its held appends are) or as free; never as a mix.
  const auto write = s != 0 ? IndexWrite : fb.DataFile.writeBehind ? DataWrite : JournaledDataWrite;
  if (!write(fb, SlotOffset(fb, s, slot), link, kSlotLinkSize)) return false;
  sec.FirstFree = slot;
  ++sec.NumberFree;
  return true;
}

bool MarkUpdate(FileBlock& fb) {
  if (fb.LogBroken) {
    SetStatus(status::kRollBackFailed);
    return false;
  }
  if (fb.Updating) return true;
  if (!fb.SaveMode) {
    uint8_t one = 1;
    // Until the mark is written (and committed when asked), Updating stays off, so that the
    // next structural change tries again instead of changing files whose mark says "clean".
    if (!DataWrite(fb, kUpdateMarkOffset, &one, 1)) return false;
  }
  if (Engine().CommitAfterMark && !fb.Shared && !FCommit(fb.DataFile)) return false;
  fb.Updating = true;
  return true;
}

DataHeader CurrentDataHeader(FileBlock& fb, uint8_t updateMark) {
  SectionInfo& d = fb.Data();
  DataHeader h;
  h.FirstFree = d.FirstFree;
  h.NumberFree = d.NumberFree;
  h.NumRec = d.NumRec;
  h.RecLen = d.SectionLen;
  h.NumKeys = fb.NumKeys;
  h.UpdateMark = updateMark;
  return h;
}

bool WriteDataHeader(FileBlock& fb) {
  // Records held back (SetWriteBehind) reach the file before the header that counts them. Held
  // records that never did leave the header marked, so that the next open rebuilds from what
  // is on the file; the failure's status stays.
  const bool held = FWriteHeld(fb.DataFile);
  const uint16_t failure = NetIsamStatus;
  if (fb.DataFile.behindLost) fb.KeepMark = true;
  uint8_t buf[kDataHeaderSize];
  CurrentDataHeader(fb, fb.KeepMark ? 1 : 0).Encode(buf);
  const bool wrote = DataWrite(fb, 0, buf, sizeof buf);
  if (!held) {
    SetStatus(failure);
    return false;
  }
  if (!wrote) return false;
  fb.Data().Modified = false;
  fb.Data().HeaderWritten = true;
  return true;
}

bool WriteCleanHeader(FileBlock& fb) {
  if (!fb.Updating && !fb.KeepMark && !fb.Data().Modified && fb.DataFile.behind.empty() &&
      !fb.DataGrown) {
    // Nothing but records rewritten in place (or nothing at all): the header on the file is
    // the one in memory, with its mark clear.
    return FCommit(fb.DataFile) && JournalClear(fb);
  }
  // The counts reach the disk under the mark, so that a header torn between old and new
  // counts still says "marked"; only then the clean mark, in a write of its own.
  const bool keep = fb.KeepMark;
  fb.KeepMark = true;
  const bool wrote = WriteDataHeader(fb);
  fb.KeepMark = keep || fb.DataFile.behindLost;
  if (!wrote || !FCommit(fb.DataFile)) return false;
  if (fb.DataGrown && !CutGrownRoom(fb)) return false;
  if (!fb.KeepMark) {
    const uint8_t zero = 0;
    if (!DataWrite(fb, kUpdateMarkOffset, &zero, 1) || !FCommit(fb.DataFile)) return false;
  }
  return JournalClear(fb);
}

KeyHeader SectionKeyHeader(const SectionInfo& sec) {
  KeyHeader h;
  h.FirstFree = sec.FirstFree;
  h.NumberFree = sec.NumberFree;
  h.NumPages = sec.NumRec;
  h.PageLen = sec.SectionLen;
  h.Root = sec.Root;
  h.AllowDups = sec.AllowDups;
  h.EntryCount = sec.EntryCount;
  return h;
}

void LoadKeyHeader(SectionInfo& sec, const KeyHeader& h) {
  sec.FirstFree = h.FirstFree;
  sec.NumberFree = h.NumberFree;
  sec.NumRec = h.NumPages;
  sec.SectionLen = h.PageLen;
  sec.Root = h.Root;
  sec.AllowDups = h.AllowDups;
  sec.EntryCount = h.EntryCount;
}

bool WriteKeyHeader(FileBlock& fb, int k) {
  uint8_t buf[kKeyHeaderSize];
  SectionKeyHeader(fb.Key(k)).Encode(buf);
  return IndexWrite(fb, fb.Key(k).SectionOffset, buf, sizeof buf);
}

bool ReadKeyHeader(FileBlock& fb, int k) {
  uint8_t buf[kKeyHeaderSize];
  SectionInfo& sec = fb.Key(k);
  if (!FReadAt(fb.IndexFile, sec.SectionOffset, buf, sizeof buf)) return false;
  LoadKeyHeader(sec, KeyHeader::Decode(buf));
  return true;
}

bool ReadDataHeaderInto(FileBlock& fb) {
  uint8_t buf[kDataHeaderSize];
  if (!FReadAt(fb.DataFile, 0, buf, sizeof buf)) return false;
  DataHeader h = DataHeader::Decode(buf);
  SectionInfo& d = fb.Data();
  d.FirstFree = h.FirstFree;
  d.NumberFree = h.NumberFree;
  d.NumRec = h.NumRec;
  return true;
}

namespace {

// The 26-byte header image of the data section for the log: FirstFree, NumberFree, NumRec,
// RecLen, NumKeys, UpdateMark 0, then 5 bytes not interpreted.
void DataImage(FileBlock& fb, uint8_t* img) {
  std::memset(img, 0, kKeyHeaderSize);
  CurrentDataHeader(fb, 0).Encode(img);
}

// End of a structural operation in SaveMode: empty the log on success, otherwise replay it
// and report rolledBack when that worked.
void FinishSaveOp(FileBlock& fb, uint16_t rolledBack) {
  if (NetIsamOK) {
    ext::ClearLog(fb);
    return;
  }
  if (ext::RollBack(fb)) SetStatus(rolledBack);
}

}  // namespace

void AddRec(FileBlockHandle h, RefNr& refNr, const void* buffer) {
  OpScope op(h, kNeedWriteLock);
  if (!op.Ok()) return;
  FileBlock& fb = *op.Block();
  SectionInfo& d = fb.Data();
  if (!MarkUpdate(fb)) return;
  uint8_t image[kKeyHeaderSize];
  if (fb.SaveMode) {
    ext::BeginLogOp(fb);
    DataImage(fb, image);
  }
  int32_t oldFree = d.FirstFree;
  int32_t slot = 0;
  if (!AllocateSlot(fb, 0, slot)) return;
  bool written = false;
  bool heldBack = false;
  if (fb.SaveMode) {
    // A header record that cannot be written stops the operation with its own status; the
    // slot goes back (FirstFree and NumberFree, or NumRec) without a roll-back.
    if (!ext::LogHeader(fb, 0, image, d.Reused ? d.FirstFree : -2)) {
      if (d.Reused) {
        d.FirstFree = oldFree;
        ++d.NumberFree;
      } else {
        --d.NumRec;
      }
      return;
    }
    if (!fb.Shared && !ext::CommitLog(fb)) goto undo;
  }
  // A new slot at the end of the file may be held back with the ones before it; the mapping
  // does not count it until a read that goes to the file has written it.
  heldBack = !d.Reused && fb.DataFile.writeBehind;
  {
    const int64_t at = SlotOffset(fb, 0, slot);
    const size_t len = static_cast<size_t>(d.SectionLen);
    written = heldBack   ? FAppend(fb.DataFile, at, buffer, len)
              : d.Reused ? JournaledDataWrite(fb, at, buffer, len)
                         : AppendSlot(fb, at, buffer, len);
  }
  if (written) {
    refNr = slot;
    if (!heldBack) NoteDataWrite(fb, SlotOffset(fb, 0, slot) + d.SectionLen);
    if (fb.SaveMode && WriteDataHeader(fb) && !fb.Shared) FCommit(fb.DataFile);
  }
undo:
  if (!written) {
    if (d.Reused) {
      // The failed write may already have reached the slot's link field. The link goes back
      // first; a slot whose link cannot be written stays out of the free chain rather than
      // heading a chain that ends at a zero link. The status stays that of the failed write.
      const bool ok = NetIsamOK;
      const uint16_t failure = NetIsamStatus;
      uint8_t link[kSlotLinkSize];
      SetSlotLink(link, d.FirstFree);
      if (FWriteAt(fb.DataFile, SlotOffset(fb, 0, slot), link, sizeof link)) {
        d.FirstFree = oldFree;
        ++d.NumberFree;
      }
      NetIsamOK = ok;
      NetIsamStatus = failure;
    } else {
      --d.NumRec;
    }
  }
  if (fb.SaveMode) FinishSaveOp(fb, status::kAddRecRolledBack);
}

void GetRec(FileBlockHandle h, RefNr refNr, void* buffer, bool noTempLock) {
  OpScope op(h, noTempLock ? kNeedNothing : kNeedReadLock);
  if (!op.Ok()) return;
  FileBlock& fb = *op.Block();
  const int64_t off = SlotOffset(fb, 0, refNr);
  const auto len = static_cast<size_t>(fb.Data().SectionLen);
  // The common case, a record the mapping reaches inside the file as known with no room grown
  // ahead: one guarded copy (a failed one is the read through DataRead, which gives the
  // mapping up and asks the file).
  const FileMapping& map = fb.DataMapping;
  const int64_t end = off + static_cast<int64_t>(len);
  if (!fb.DataGrown && map.Reaches(off, end) &&
      platform::CopyFromMapping(buffer, map.addr + off, len))
    return;
  if (!BeyondRecords(fb, off, len)) DataRead(fb, off, buffer, len);
}

void GetRecNoLock(FileBlockHandle h, RefNr refNr, void* buffer) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock& fb = *op.Block();
  size_t len = static_cast<size_t>(fb.Data().SectionLen);
  int64_t off = SlotOffset(fb, 0, refNr);
  if (BeyondRecords(fb, off, len)) return;
  if (FReadAt(fb.DataFile, off, buffer, len)) return;
  if (NetIsamStatus != status::kDosFailure) return;
  ClearStatus();
  // The record head (the link field) is what a record lock covers: the rest is still read.
  if (FReadAt(fb.DataFile, off + kSlotLinkSize, static_cast<uint8_t*>(buffer) + kSlotLinkSize,
              len - kSlotLinkSize))
    SetStatus(status::kRecordHeadLocked);
}

void PutRec(FileBlockHandle h, RefNr refNr, const void* buffer, bool noLockCheck) {
  OpScope op(h, noLockCheck ? kNeedNothing : kNeedWriteLock);
  if (!op.Ok()) return;
  FileBlock& fb = *op.Block();
  if (refNr == 0) {
    SetStatus(status::kPutRecZero);
    return;
  }
  int64_t off = SlotOffset(fb, 0, refNr);
  if (!JournaledDataWrite(fb, off, buffer, static_cast<size_t>(fb.Data().SectionLen))) return;
  if (fb.SaveMode && !fb.Shared) FCommit(fb.DataFile);
}

void DeleteRec(FileBlockHandle h, RefNr refNr) {
  OpScope op(h, kNeedWriteLock);
  if (!op.Ok()) return;
  FileBlock& fb = *op.Block();
  SectionInfo& d = fb.Data();
  if (refNr < 1 || refNr > d.NumRec) {
    SetStatus(status::kBadRefNr);
    return;
  }
  // A slot whose link field is not zero is already free: deleting it again would link it into
  // the chain twice.
  uint8_t link[kSlotLinkSize];
  if (!DataRead(fb, SlotOffset(fb, 0, refNr), link, kSlotLinkSize)) return;
  if (SlotLink(link) != 0) {
    SetStatus(status::kBadRefNr);
    return;
  }
  if (!MarkUpdate(fb)) return;
  if (fb.SaveMode) {
    ext::BeginLogOp(fb);
    uint8_t image[kKeyHeaderSize];
    DataImage(fb, image);
    // Replaying this writes 0 into the record's link field again and restores the header
    // (re-linking the old head, as a plain header record would, makes that slot point at
    // itself).
    if (!ext::LogRecordRelease(fb, image, refNr) || (!fb.Shared && !ext::CommitLog(fb))) {
      FinishSaveOp(fb, status::kDeleteRecRolledBack);
      return;
    }
  }
  if (ReleaseSlot(fb, 0, refNr) && fb.SaveMode && WriteDataHeader(fb) && !fb.Shared)
    FCommit(fb.DataFile);
  if (fb.SaveMode) FinishSaveOp(fb, status::kDeleteRecRolledBack);
}

int32_t UsedRecs(FileBlockHandle h) {
  OpScope op(h, kNeedReadLock);
  if (!op.Ok()) return 0;
  FileBlock* fbp = op.Block();
  // 32-bit wrap-around, as the counters themselves have on disk: a damaged header gives a
  // meaningless count, not undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(fbp->Data().NumRec) -
                              static_cast<uint32_t>(fbp->Data().NumberFree));
}

int32_t FreeRecs(FileBlockHandle h) {
  OpScope op(h, kNeedReadLock);
  if (!op.Ok()) return 0;
  FileBlock* fbp = op.Block();
  return fbp->Data().NumberFree;
}

int32_t RecLength(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return 0;
  FileBlock* fbp = op.Block();
  return fbp->Data().SectionLen;
}

}  // namespace tres::engine
