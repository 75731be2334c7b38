#include "engine/rebuild.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/internal/bulk_load.h"
#include "engine/internal/fileblock.h"
#include "engine/internal/journal.h"
#include "engine/internal/status.h"
#include "engine/layout.h"

namespace tres::engine {

namespace {

// Bytes of the old data file read at a time while the records are taken in, and of records
// gathered for one write to the new data file.
constexpr size_t kReadRun = 1 << 20;

bool InUse(const uint8_t* record) {
  return SlotLink(record) == 0;
}

// A slot of the room grown ahead (layout.h): no record was ever written into it.
bool Grown(const uint8_t* slot, int64_t len) {
  return SlotLink(slot) == kGrownSlotLink &&
         std::all_of(slot + kSlotLinkSize, slot + len, [](uint8_t b) { return b == 0; });
}

// The name of the FileBlock built beside name: "$" after the stem of each file name, so that
// N.DAT is built as N$.DAT and N.IX as N$.IX (a name of two parts keeps both parts).
std::string BesideName(const std::string& dat, const std::string& ix) {
  auto stem = [](const std::string& file) { return file.substr(0, file.rfind('.')) + "$"; };
  return stem(dat) + ";" + stem(ix);
}

// Removes N$.IX and N$.DAT of the FileBlock built beside, where they exist; a file that cannot
// be removed stays. The status is left as it was.
void RemoveLeftovers(const std::string& beside) {
  const bool ok = NetIsamOK;
  const uint16_t status = NetIsamStatus;
  for (const char* extension : {"IX", "DAT"}) {
    const std::string file = FileBlockFileName(beside, extension);
    if (FExists(file)) FDelete(file);
  }
  NetIsamOK = ok;
  NetIsamStatus = status;
}

// One run of the rebuild; the members are what the failure path has to release.
class Rebuilder {
 public:
  Rebuilder(std::string_view name, uint32_t recLen, uint16_t numKeys,
            std::span<const KeyDescription> keys, const RebuildCalls& calls,
            RebuildDuplicates& report)
      : appended_(calls.appended),
        recLen_(recLen),
        numKeys_(numKeys),
        keys_(keys),
        buildKey_(calls.buildKey),
        transform_(calls.transform),
        report_(report),
        dat_(FileBlockFileName(name, "DAT")),
        ix_(FileBlockFileName(name, "IX")),
        sav_(FileBlockFileName(name, "SAV")),
        dia_(FileBlockFileName(name, "DIA")),
        newName_(BesideName(dat_, ix_)),
        newDat_(FileBlockFileName(newName_, "DAT")),
        newIx_(FileBlockFileName(newName_, "IX")) {}

  void Run() {
    ResetStatus();
    if (recLen_ >= 65536) return SetStatus(status::kRebuildRecLenTooLarge);
    const bool sav = FExists(sav_), dat = FExists(dat_);
    if (!sav && !dat) return SetStatus(status::kRebuildDuplicates);
    // Record writes a crash cut short are completed first: the copy reads the old file as
    // the journal leaves it.
    if (dat && !RecoverJournalOf(dat_)) return;
    // A dead station's run is rebuilt as it stands; its saved bytes are not for the new pair.
    FDelete(dia_.substr(0, dia_.size() - 3) + "UND");
    ResetStatus();
    if (dat && !MarkOldData()) return;
    MakeUncommittedFileBlock(newName_, static_cast<int32_t>(recLen_), numKeys_,
                             keys_.first(numKeys_));
    if (!NetIsamOK) return Discard();
    OpenFileBlock(fb_, newName_);
    if (!NetIsamOK) return Discard();
    // Nothing reads the new pair before it is complete and committed.
    SetJournaling(fb_, false);
    try {
      // The read buffer holds a run of whole slots of the old file (at least one).
      readBuf_.assign(std::max<size_t>(1, kReadRun / recLen_) * recLen_, 0);
      writeBuf_.assign(recLen_, 0);
      keysOf_.assign(numKeys_, {});
    } catch (const std::bad_alloc&) {
      Fail(status::kRebuildNoMemory);
      return;
    }
    // An earlier release's N.SAV holds the whole old file, N.DAT at most a part of it copied
    // since, or records added to an empty copy: both are read, N.SAV first.
    try {
      if (sav && !GatherRecords(0, dat)) return;
      if (dat && !GatherRecords(1, false)) return;
      if (!TakeGiven()) return;
      Arrange();
      if (!WriteRecords() || !ReportDropped() || !CloseSources()) return;
      if (!BuildKeys()) return;
    } catch (const std::bad_alloc&) {
      // The keys of every record are held until their tree is built.
      Fail(status::kRebuildNoMemory);
      return;
    }
    SwitchOver(sav);
  }

 private:
  // Step 1: N.DAT says "rebuild me" until its successor has replaced it. A file too short to
  // hold the mark has no record either. A mark that was clear (a Pack of a pair closed
  // cleanly) is remembered, so that a rebuild that fails before the switch-over gives the
  // pair back as it was instead of one that every start must rebuild (which a disk too full
  // for a second copy would refuse at every start).
  bool MarkOldData() {
    uint8_t mark = 1;
    const bool ok = WriteOldMark(1, &mark);
    markWasClear_ = ok && mark == 0 && !FExists(sav_);
    return ok;
  }

  // Writes the UpdateMark of N.DAT and commits it; *before (when given) gets the byte that
  // was there.
  bool WriteOldMark(uint8_t value, uint8_t* before = nullptr) {
    FileEntry old;
    old.name = dat_;
    if (!FOpen(old, false)) return false;
    const int64_t size = FSize(old);
    const bool ok =
        size >= 0 && (size <= kUpdateMarkOffset ||
                      ((before == nullptr || FReadAt(old, kUpdateMarkOffset, before, 1)) &&
                       FWriteAt(old, kUpdateMarkOffset, &value, 1) && FCommit(old)));
    const uint16_t status = NetIsamStatus;
    FClose(old);
    if (!ok) SetStatus(status);
    return ok;
  }

  // Takes in every record in use of one old data file (source 0: N.SAV, 1: N.DAT): its keys
  // and where it lies. The old file is read strictly in order, a run of slots at a time; a
  // last slot shorter than a record is the end of the file like any other. With remember, the
  // records are kept so that a second file can skip its copies of them.
  bool GatherRecords(int source, bool remember) {
    FileEntry& src = src_[source];
    src.name = source == 0 ? sav_ : dat_;
    if (!FOpen(src, true)) return Fail(NetIsamStatus);
    const int64_t size = FSize(src);
    if (size < 0) return Fail(NetIsamStatus);
    maps_[source].allowed = true;
    maps_[source].size = size;
    const int64_t slots = size / recLen_;  // slot 0, the old DataHeader, included
    // Room for a key of every slot, so that the lists are not moved while they grow.
    for (auto& keys : keysOf_) keys.reserve(keys.size() + static_cast<size_t>(slots));
    origin_.reserve(origin_.size() + static_cast<size_t>(slots));
    const int64_t perRun = static_cast<int64_t>(readBuf_.size() / recLen_);
    for (int64_t next = 1; next < slots;) {
      int64_t n = std::min(perRun, slots - next);
      if (!FReadAt(src, next * recLen_, readBuf_.data(), n * recLen_)) {
        // A run that cannot be read is taken one slot at a time, so that every record in front
        // of an unreadable slot is taken before the failure, as reading slot by slot does.
        n = 1;
        if (!FReadAt(src, next * recLen_, readBuf_.data(), recLen_)) {
          if (NetIsamStatus == status::kShortRead) break;  // the file ends here
          return Fail(NetIsamStatus);
        }
        ResetStatus();  // the run's failure is not the progress call's
      }
      for (int64_t k = 0; k < n; ++k) {
        const uint8_t* record = readBuf_.data() + k * recLen_;
        if (Grown(record, recLen_) && GrownToEnd(src, next + k, slots)) return true;
        ++read_;
        if (InUse(record) && Fresh(record, remember)) TakeRecord(record, source, next + k);
        if (!Progress(0, read_, written_, record)) return false;
        ResetStatus();
      }
      next += n;
    }
    return true;
  }

  // Whether slot first and every slot behind it, to the end of the file, is room grown ahead
  // of the adds (layout.h), which holds no record and is no slot of the file. Read only when a
  // slot of that form is met; a read that fails leaves them slots, which the gathering reads.
  bool GrownToEnd(FileEntry& src, int64_t first, int64_t slots) {
    if ((slots - first) * recLen_ >= kGrowBytes) return false;
    std::vector<uint8_t> rest(static_cast<size_t>((slots - first) * recLen_));
    if (!FReadAt(src, first * recLen_, rest.data(), rest.size())) {
      ResetStatus();
      return false;
    }
    for (size_t at = 0; at < rest.size(); at += static_cast<size_t>(recLen_))
      if (!Grown(rest.data() + at, recLen_)) return false;
    return true;
  }

  // One more record for the new data file: where it lies, and its keys with its place in the
  // order taken (1, 2, ...; RefNrs of the new file once Arrange has put them in key order).
  void TakeRecord(const uint8_t* record, int source, int64_t at) {
    ++written_;
    origin_.push_back(static_cast<uint64_t>(source) << kSourceShift | static_cast<uint64_t>(at));
    for (int j = 1; j <= numKeys_; ++j)
      keysOf_[static_cast<size_t>(j - 1)].push_back({buildKey_(record, j), written_});
  }

  // The records the caller hands in (an import) are taken after the old files' and reach N.DAT
  // and N.IX only with the switch-over: all of them or, before it, none.
  bool TakeGiven() {
    const size_t count = appended_.size() / recLen_;
    if (count == 0) return true;
    for (auto& keys : keysOf_) keys.reserve(keys.size() + count);
    origin_.reserve(origin_.size() + count);
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* record = appended_.data() + k * recLen_;
      ++read_;
      TakeRecord(record, kGiven, static_cast<int64_t>(k));
      if (!Progress(0, read_, written_, record)) return false;
      ResetStatus();
    }
    return true;
  }

  // Puts the records taken in the order of key 1 (records of equal keys in the order taken),
  // so that the new data file holds them as the list and the report walk them: slot i gets the
  // i-th. origin_ is rearranged to that order and every key's RefNrs follow; key 1's entries
  // are then sorted already. Of records with the same unique key 1 the first taken stays; the
  // others are set aside for the report (dropped_) and never reach the new data file, which so
  // has no free slot.
  void Arrange() {
    if (numKeys_ == 0) return;
    std::vector<KeyEntry>& first = keysOf_[0];
    const bool dups = keys_[0].AllowDups;
    SortEntries(first, dups);
    std::vector<uint64_t> arranged;
    arranged.reserve(origin_.size());
    std::vector<int32_t> newRef(origin_.size() + 1, 0);
    size_t kept = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      const auto taken = static_cast<size_t>(first[i].refNr);
      if (!dups && kept > 0 && CompareEntries(first[kept - 1], first[i], false) == 0) {
        dropped_.push_back({std::move(first[i].key), static_cast<RefNr>(taken)});
        continue;
      }
      arranged.push_back(origin_[taken - 1]);
      newRef[taken] = static_cast<int32_t>(kept + 1);
      if (kept != i) first[kept] = std::move(first[i]);
      first[kept].refNr = newRef[taken];
      ++kept;
    }
    first.resize(kept);
    std::sort(dropped_.begin(), dropped_.end(),
              [](const KeyEntry& x, const KeyEntry& y) { return x.refNr < y.refNr; });
    droppedAt_.reserve(dropped_.size());
    for (const KeyEntry& e : dropped_)
      droppedAt_.push_back(origin_[static_cast<size_t>(e.refNr) - 1]);
    origin_ = std::move(arranged);
    for (size_t j = 1; j < keysOf_.size(); ++j) {
      std::vector<KeyEntry>& entries = keysOf_[j];
      for (KeyEntry& e : entries) e.refNr = newRef[static_cast<size_t>(e.refNr)];
      std::erase_if(entries, [](const KeyEntry& e) { return e.refNr == 0; });
    }
  }

  // n records of one source lying side by side from the one at origin, into to, as the new
  // data file takes them (the caller's transform applied to those of an old file).
  bool Fetch(uint64_t origin, size_t n, uint8_t* to) {
    const int source = static_cast<int>(origin >> kSourceShift);
    const auto at = static_cast<int64_t>(origin & kSlotMask);
    const size_t bytes = n * recLen_;
    if (source == kGiven) {
      std::memcpy(to, appended_.data() + static_cast<size_t>(at) * recLen_, bytes);
      return true;
    }
    if (!MappedRead(src_[source], maps_[source], at * recLen_, to, bytes))
      return Fail(NetIsamStatus);
    // The old file was changed since it was read: its keys are no longer these records'.
    for (size_t k = 0; k < n; ++k)
      if (!InUse(to + k * recLen_)) return Fail(status::kRebuildStopped);
    if (transform_)
      for (size_t k = 0; k < n; ++k) transform_(to + k * recLen_);
    return true;
  }

  // Writes the records to the new data file in the arranged order, a run at a time. Records
  // that lay side by side in an old file are read in one go, so that a file already in key
  // order is read front to back once more; the others are fetched one by one (through a
  // mapping of the old file where there is one; the first reading left its pages in memory).
  bool WriteRecords() {
    const size_t perRun = readBuf_.size() / recLen_;
    size_t gathered = 0;
    for (size_t i = 0; i < origin_.size();) {
      size_t n = 1;
      while (i + n < origin_.size() && gathered + n < perRun && origin_[i + n] == origin_[i] + n)
        ++n;
      if (!Fetch(origin_[i], n, readBuf_.data() + gathered * recLen_)) return false;
      gathered += n;
      i += n;
      if (gathered == perRun || i == origin_.size()) {
        AppendRecords(fb_, readBuf_.data(), static_cast<int32_t>(gathered));
        if (!NetIsamOK) return Fail(NetIsamStatus);
        gathered = 0;
      }
    }
    origin_ = {};
    return true;
  }

  // The records Arrange set aside, in the order taken, to the report with their key 1.
  bool ReportDropped() {
    for (size_t k = 0; k < dropped_.size(); ++k) {
      if (!Fetch(droppedAt_[k], 1, writeBuf_.data())) return false;
      if (const uint16_t s = report_.Write(1, dropped_[k].key, writeBuf_.data(), recLen_); s != 0)
        return Fail(s);
    }
    dropped_ = {};
    droppedAt_ = {};
    return true;
  }

  bool CloseSources() {
    bool ok = true;
    for (int s = 0; s < 2; ++s) {
      Unmap(maps_[s]);
      maps_[s] = {};
      if (src_[s].IsOpen() && !FClose(src_[s])) ok = false;
    }
    return ok || Fail(NetIsamStatus);
  }

  // False for a record of the second old file that the first one holds already.
  bool Fresh(const uint8_t* record, bool remember) {
    if (!remember && seen_.empty()) return true;
    std::string bytes(reinterpret_cast<const char*>(record), recLen_);
    if (remember) {
      seen_.insert(std::move(bytes));
      return true;
    }
    return seen_.count(bytes) == 0;
  }

  // Enters every key of every record written; a record whose unique key (key 2 on: Arrange has
  // set key 1's aside) is taken already is written to N.MSG and removed.
  //
  // Each key is built in one go from the keys taken while the records were copied (the same
  // bytes the new data file holds): sorted, the duplicates removed, the tree loaded
  // bottom-up. The progress calls follow, one per record in file order with the count of keys
  // entered up to it, as entering the keys one by one in file order would have made them.
  bool BuildKeys() {
    const int32_t n = UsedRecs(fb_);
    if (!NetIsamOK) return Fail(NetIsamStatus);
    // By RefNr: 0 in use, else the key whose duplicate removed the record.
    std::vector<uint8_t> gone(static_cast<size_t>(n) + 1, 0);
    for (int j = 1; j <= numKeys_; ++j) {
      std::vector<KeyEntry> entries = std::move(keysOf_[static_cast<size_t>(j - 1)]);
      // Records removed while an earlier key was built have no entry here.
      std::erase_if(entries,
                    [&gone](const KeyEntry& e) { return gone[static_cast<size_t>(e.refNr)] != 0; });
      const bool dups = keys_[static_cast<size_t>(j - 1)].AllowDups;
      // Key 1's are in order already (Arrange). Of equal keys the one taken first comes first.
      if (j > 1) SortEntries(entries, dups);
      if (!dups && !RemoveDuplicates(j, entries, gone)) return false;
      LoadKey(fb_, j, entries);
      if (!NetIsamOK) return Fail(NetIsamStatus);
      int32_t written = 0;
      for (int32_t i = 1; i <= n; ++i) {
        const uint8_t g = gone[static_cast<size_t>(i)];
        if (g != 0 && g < j) continue;
        if (g == 0) ++written;
        if (!Progress(j, i, written, writeBuf_.data())) return false;
      }
    }
    return true;
  }

  // Of entries with equal keys the first in file order stays; every other one's record is
  // written to N.MSG and removed, in file order, and marked in gone with the key number.
  bool RemoveDuplicates(int keyNr, std::vector<KeyEntry>& entries, std::vector<uint8_t>& gone) {
    std::vector<KeyEntry> dropped;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (kept > 0 && CompareEntries(entries[kept - 1], entries[i], false) == 0) {
        dropped.push_back(std::move(entries[i]));
      } else {
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
      }
    }
    entries.resize(kept);
    std::sort(dropped.begin(), dropped.end(),
              [](const auto& a, const auto& b) { return a.refNr < b.refNr; });
    for (const KeyEntry& e : dropped) {
      gone[static_cast<size_t>(e.refNr)] = static_cast<uint8_t>(keyNr);
      GetRec(fb_, e.refNr, writeBuf_.data());
      if (!NetIsamOK) return Fail(NetIsamStatus);
      if (!RemoveDuplicate(keyNr, e.refNr, e.key)) return false;
    }
    return true;
  }

  bool RemoveDuplicate(int keyNr, RefNr refNr, const std::string& key) {
    if (const uint16_t s = report_.Write(keyNr, key, writeBuf_.data(), recLen_); s != 0)
      return Fail(s);
    // A key of an earlier index that cannot be erased would point at a removed record.
    for (int k = 1; k < keyNr; ++k) {
      EraseKey(fb_, k, refNr, buildKey_(writeBuf_.data(), k));
      if (!NetIsamOK) return Fail(NetIsamStatus);
    }
    // A record that cannot be removed stops the rebuild as the progress check after it would.
    DeleteRec(fb_, refNr);
    if (!NetIsamOK) return Fail(status::kRebuildStopped);
    return true;
  }

  bool Progress(int keyNr, int32_t read, int32_t written, const uint8_t* record) {
    if (!RebuildProgress) return true;
    RebuildProgress(keyNr, read, written, record, static_cast<int32_t>(recLen_));
    if (!NetIsamOK) return Fail(status::kRebuildStopped);
    return true;
  }

  // Steps 3 to 7: the new pair made durable, then put in place of the old one.
  void SwitchOver(bool sav) {
    readBuf_ = {};
    writeBuf_ = {};
    if (const uint16_t s = report_.Commit(); s != 0) return (void)Fail(s);
    CloseFileBlock(fb_);
    if (!NetIsamOK) return (void)Fail(NetIsamStatus);
    // A log of the old files must never be rolled back into the new ones.
    if (FExists(dia_) && (!FDelete(dia_) || !FCommitDirectoryOf(dia_)))
      return (void)Fail(NetIsamStatus);
    if (!FReplace(newIx_, ix_) || !FCommitDirectoryOf(ix_)) return;
    if (!FReplace(newDat_, dat_) || !FCommitDirectoryOf(dat_)) return;
    // The old files, where the swaps left them under the new ones' names, go only now, so that
    // the commits above do not wait for their space to be given back; one that a crash keeps
    // is removed by the next start.
    RemoveLeftovers(newName_);
    if (sav && (!FDelete(sav_) || !FCommitDirectoryOf(sav_))) return;
  }

  // The failure path: everything released and closed, the new files removed, the status set.
  // N.DAT (marked) and N.SAV stay as they were.
  bool Fail(uint16_t status) {
    for (int s = 0; s < 2; ++s) {
      Unmap(maps_[s]);
      maps_[s] = {};
      if (src_[s].IsOpen()) FClose(src_[s]);
    }
    readBuf_ = {};
    writeBuf_ = {};
    report_.Close();
    Discard();
    SetStatus(status);
    return false;
  }

  // Ends the new FileBlock without writing anything back and removes its files; a mark that
  // step 1 set on a clean N.DAT is cleared again (N.DAT and N.IX were not touched).
  void Discard() {
    const bool ok = NetIsamOK;
    const uint16_t status = NetIsamStatus;
    if (fb_) AbandonFileBlock(fb_);
    FDelete(newIx_);
    FDelete(newDat_);
    if (markWasClear_ && !FExists(newIx_) && !FExists(newDat_)) WriteOldMark(0);
    NetIsamOK = ok;
    NetIsamStatus = status;
  }

  std::span<const uint8_t> appended_;
  uint32_t recLen_;
  uint16_t numKeys_;
  std::span<const KeyDescription> keys_;
  const std::function<std::string(const uint8_t*, int)>& buildKey_;
  const std::function<void(uint8_t*)>& transform_;
  RebuildDuplicates& report_;
  std::string dat_, ix_, sav_, dia_, newName_, newDat_, newIx_;
  // Where a record taken lies: source << kSourceShift | slot (or index among the given).
  static constexpr int kSourceShift = 40;
  static constexpr uint64_t kSlotMask = (uint64_t{1} << kSourceShift) - 1;
  static constexpr int kGiven = 2;  // sources 0 and 1: N.SAV and N.DAT
  FileEntry src_[2];
  FileMapping maps_[2];
  // Per record taken, where it lies: in the order taken, then (Arrange) in the new file's.
  std::vector<uint64_t> origin_;
  // Records of a key 1 taken already: their keys with the place taken, and where they lie.
  std::vector<KeyEntry> dropped_;
  std::vector<uint64_t> droppedAt_;
  FileBlockHandle fb_{};
  std::vector<uint8_t> readBuf_, writeBuf_;
  // Per key, the key of every record taken, with its place in the order taken (after Arrange,
  // its RefNr in the new file).
  std::vector<std::vector<KeyEntry>> keysOf_;
  std::unordered_set<std::string> seen_;
  int32_t read_ = 0, written_ = 0;
  bool markWasClear_ = false;  // step 1 set the mark of a clean N.DAT
};

}  // namespace

uint16_t RebuildFileBlock(std::string_view name, uint32_t recLen, uint16_t numKeys,
                          std::span<const KeyDescription> keys, const RebuildCalls& calls,
                          RebuildDuplicates& duplicates) {
  Rebuilder(name, recLen, numKeys, keys, calls, duplicates).Run();
  return NetIsamStatus;
}

bool RebuildLeftover(std::string_view name) {
  return FExists(FileBlockFileName(name, "SAV"));
}

void DiscardBesideLeftovers(std::string_view name) {
  RemoveLeftovers(BesideName(FileBlockFileName(name, "DAT"), FileBlockFileName(name, "IX")));
}

}  // namespace tres::engine
