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

// Bytes of the old data file read at a time; the records in use of a run go to the new data
// file in one write.
constexpr size_t kReadRun = 1 << 20;

bool InUse(const uint8_t* record) {
  return SlotLink(record) == 0;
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
      if (sav && !CopyRecords(sav_, dat)) return;
      if (dat && !CopyRecords(dat_, false)) return;
      if (!AppendGiven()) return;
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

  // Copies every record in use of one old data file into the new one. The old file is read
  // strictly in order, a run of slots at a time; a last slot shorter than a record is the end
  // of the file like any other. With remember, the records are kept so that a second file
  // can skip its copies of them.
  bool CopyRecords(const std::string& name, bool remember) {
    FileEntry& src = src_;
    src.name = name;
    if (!FOpen(src, true)) return Fail(NetIsamStatus);
    const int64_t size = FSize(src);
    if (size < 0) return Fail(NetIsamStatus);
    const int64_t slots = size / recLen_;  // slot 0, the old DataHeader, included
    // Room for a key of every slot, so that the lists are not moved while they grow.
    for (auto& keys : keysOf_) keys.reserve(keys.size() + static_cast<size_t>(slots));
    const int64_t perRun = static_cast<int64_t>(readBuf_.size() / recLen_);
    for (int64_t next = 1; next < slots;) {
      int64_t n = std::min(perRun, slots - next);
      if (!FReadAt(src, next * recLen_, readBuf_.data(), n * recLen_)) {
        // A run that cannot be read is taken one slot at a time, so that every record in front
        // of an unreadable slot is copied before the failure, as reading slot by slot does.
        n = 1;
        if (!FReadAt(src, next * recLen_, readBuf_.data(), recLen_)) {
          if (NetIsamStatus == status::kShortRead) break;  // the file ends here
          return Fail(NetIsamStatus);
        }
        ResetStatus();  // the run's failure is not the progress call's
      }
      // The records to copy are gathered at the front of the run and go out in one write.
      int32_t gathered = 0;
      for (int64_t k = 0; k < n; ++k) {
        const uint8_t* record = readBuf_.data() + k * recLen_;
        ++read_;
        if (InUse(record) && Fresh(record, remember)) {
          if (transform_) transform_(readBuf_.data() + k * recLen_);
          if (gathered != k)
            std::memmove(readBuf_.data() + static_cast<size_t>(gathered) * recLen_, record,
                         recLen_);
          ++gathered;
          TakeKeys(record);
        }
        if (!Progress(0, read_, written_, record)) return false;
        ResetStatus();
      }
      if (gathered > 0) {
        AppendRecords(fb_, readBuf_.data(), gathered);
        if (!NetIsamOK) return Fail(NetIsamStatus);
      }
      next += n;
    }
    if (!FClose(src)) return Fail(NetIsamStatus);
    return true;
  }

  // One more record for the new data file: its keys, with its RefNr there (the file is
  // filled densely from slot 1).
  void TakeKeys(const uint8_t* record) {
    ++written_;
    for (int j = 1; j <= numKeys_; ++j)
      keysOf_[static_cast<size_t>(j - 1)].push_back({buildKey_(record, j), written_});
  }

  // The records the caller hands in (an import) follow the old file's, so that they reach
  // N.DAT and N.IX only with the switch-over: all of them or, before it, none.
  bool AppendGiven() {
    const size_t count = appended_.size() / recLen_;
    if (count == 0) return true;
    for (auto& keys : keysOf_) keys.reserve(keys.size() + count);
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* record = appended_.data() + k * recLen_;
      ++read_;
      TakeKeys(record);
      if (!Progress(0, read_, written_, record)) return false;
      ResetStatus();
    }
    AppendRecords(fb_, appended_.data(), static_cast<int32_t>(count));
    if (!NetIsamOK) return Fail(NetIsamStatus);
    return true;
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

  // Enters every key of every copied record; a record whose unique key is taken already is
  // written to N.MSG and removed.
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
      // Of equal keys the one first in file order comes first.
      SortEntries(entries, dups);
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
    if (src_.IsOpen()) FClose(src_);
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
  FileEntry src_;
  FileBlockHandle fb_{};
  std::vector<uint8_t> readBuf_, writeBuf_;
  // Per key, the key of every record copied, in file order.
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
