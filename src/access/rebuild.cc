#include "access/rebuild.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/bulk_load.h"
#include "engine/fileblock.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "ui/message_line.h"

namespace tres::access {

namespace {

using engine::FileEntry;
using engine::NetIsamOK;
using engine::NetIsamStatus;
namespace st = engine::status;

// N.MSG is written like a text file of the run-time library: its I/O errors are reported as
// 9500 + the run-time I/O result.
constexpr uint16_t kMsgIoBase = 9500;

// Bytes of the old data file read at a time; the records in use of a run go to the new data
// file in one write.
constexpr size_t kReadRun = 1 << 20;

uint16_t IoNumberOf(int err, bool writing) {
  return static_cast<uint16_t>(platform::IoNumber(platform::IoResultOf(err, writing)));
}

bool InUse(const uint8_t* record) {
  return engine::SlotLink(record) == 0;
}

// The report of records removed for duplicate keys; created on the first one.
class DuplicateReport {
 public:
  explicit DuplicateReport(std::string name) : name_(std::move(name)) {}

  // Appends one block; 0 or the run-time I/O result of the failure.
  uint16_t Write(int keyNr, std::string_view key, const uint8_t* record, uint32_t recLen) {
    auto& fs = platform::Files();
    if (!file_.IsOpen()) {
      const int fd = fs.Open(
          name_, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate);
      if (fd < 0) return IoNumberOf(-fd, false);
      file_ = platform::FileHandle(fs, fd);
    }
    std::string block;
    block.reserve(recLen + 64);
    block.append("Key ").append(key).append("\r\n");
    block.append("with Number ").append(std::to_string(keyNr)).append(" duplicate!\r\n");
    block.append("Dump follows\r\n");
    block.append(reinterpret_cast<const char*>(record), recLen).append("\r\n");
    const int64_t n = platform::WriteFully(fs, file_.fd(), block.data(), block.size(), offset_);
    if (n < 0) return IoNumberOf(static_cast<int>(-n), true);
    if (static_cast<size_t>(n) != block.size()) {
      return static_cast<uint16_t>(platform::IoNumber(platform::IoResult::kWriteError));
    }
    offset_ += n;
    return 0;
  }
  // Makes the report and its name reach the disk; 0 or the run-time I/O result.
  uint16_t Commit() {
    if (!file_.IsOpen()) return 0;
    auto& fs = platform::Files();
    if (const int r = fs.Sync(file_.fd()); r < 0) return IoNumberOf(-r, true);
    if (const int r = fs.SyncDirectoryOf(name_); r < 0) return IoNumberOf(-r, true);
    Close();
    return 0;
  }
  void Close() { file_.Reset(); }

 private:
  std::string name_;
  platform::FileHandle file_;  // open from the first block on
  int64_t offset_ = 0;
};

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
    const std::string file = engine::FileBlockFileName(beside, extension);
    if (engine::FExists(file)) engine::FDelete(file);
  }
  NetIsamOK = ok;
  NetIsamStatus = status;
}

// One run of the rebuild; the members are what the failure path has to release.
class Rebuilder {
 public:
  Rebuilder(std::string_view name, uint32_t recLen, uint16_t numKeys,
            const KeyDescriptorTable& keys, const RebuildKeyCallback& buildKey,
            const RebuildTransform& transform, std::span<const uint8_t> appended)
      : appended_(appended),
        recLen_(recLen),
        numKeys_(numKeys),
        keys_(keys),
        buildKey_(buildKey),
        transform_(transform),
        dat_(engine::FileBlockFileName(name, "DAT")),
        ix_(engine::FileBlockFileName(name, "IX")),
        sav_(engine::FileBlockFileName(name, "SAV")),
        msg_(engine::FileBlockFileName(name, "MSG")),
        dia_(engine::FileBlockFileName(name, "DIA")),
        newName_(BesideName(dat_, ix_)),
        newDat_(engine::FileBlockFileName(newName_, "DAT")),
        newIx_(engine::FileBlockFileName(newName_, "IX")) {}

  void Run() {
    engine::ResetStatus();
    if (recLen_ >= 65536) return engine::SetStatus(st::kRebuildRecLenTooLarge);
    const bool sav = engine::FExists(sav_), dat = engine::FExists(dat_);
    if (!sav && !dat) return engine::SetStatus(st::kRebuildDuplicates);
    // Record writes a crash cut short are completed first: the copy reads the old file as
    // the journal leaves it.
    if (dat && !engine::RecoverJournalOf(dat_)) return;
    // A dead station's run is rebuilt as it stands; its saved bytes are not for the new pair.
    engine::FDelete(dia_.substr(0, dia_.size() - 3) + "UND");
    engine::ResetStatus();
    if (dat && !MarkOldData()) return;
    engine::MakeUncommittedFileBlock(
        newName_, static_cast<int32_t>(recLen_), numKeys_,
        std::span<const engine::KeyDescription>(keys_.data(), numKeys_));
    if (!NetIsamOK) return Discard();
    engine::OpenFileBlock(fb_, newName_);
    if (!NetIsamOK) return Discard();
    // Nothing reads the new pair before it is complete and committed.
    engine::SetJournaling(fb_, false);
    try {
      // The read buffer holds a run of whole slots of the old file (at least one).
      readBuf_.assign(std::max<size_t>(1, kReadRun / recLen_) * recLen_, 0);
      writeBuf_.assign(recLen_, 0);
      keysOf_.assign(numKeys_, {});
    } catch (const std::bad_alloc&) {
      Fail(st::kRebuildNoMemory);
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
      Fail(st::kRebuildNoMemory);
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
    markWasClear_ = ok && mark == 0 && !engine::FExists(sav_);
    return ok;
  }

  // Writes the UpdateMark of N.DAT and commits it; *before (when given) gets the byte that
  // was there.
  bool WriteOldMark(uint8_t value, uint8_t* before = nullptr) {
    FileEntry old;
    old.name = dat_;
    if (!engine::FOpen(old, false)) return false;
    const int64_t size = engine::FSize(old);
    const bool ok =
        size >= 0 &&
        (size <= engine::kUpdateMarkOffset ||
         ((before == nullptr || engine::FReadAt(old, engine::kUpdateMarkOffset, before, 1)) &&
          engine::FWriteAt(old, engine::kUpdateMarkOffset, &value, 1) && engine::FCommit(old)));
    const uint16_t status = NetIsamStatus;
    engine::FClose(old);
    if (!ok) engine::SetStatus(status);
    return ok;
  }

  // Copies every record in use of one old data file into the new one. The old file is read
  // strictly in order, a run of slots at a time; a last slot shorter than a record is the end
  // of the file like any other. With remember, the records are kept so that a second file
  // can skip its copies of them.
  bool CopyRecords(const std::string& name, bool remember) {
    FileEntry& src = src_;
    src.name = name;
    if (!engine::FOpen(src, true)) return Fail(NetIsamStatus);
    const int64_t size = engine::FSize(src);
    if (size < 0) return Fail(NetIsamStatus);
    const int64_t slots = size / recLen_;  // slot 0, the old DataHeader, included
    // Room for a key of every slot, so that the lists are not moved while they grow.
    for (auto& keys : keysOf_) keys.reserve(keys.size() + static_cast<size_t>(slots));
    const int64_t perRun = static_cast<int64_t>(readBuf_.size() / recLen_);
    for (int64_t next = 1; next < slots;) {
      int64_t n = std::min(perRun, slots - next);
      if (!engine::FReadAt(src, next * recLen_, readBuf_.data(), n * recLen_)) {
        // A run that cannot be read is taken one slot at a time, so that every record in front
        // of an unreadable slot is copied before the failure, as reading slot by slot does.
        n = 1;
        if (!engine::FReadAt(src, next * recLen_, readBuf_.data(), recLen_)) {
          if (NetIsamStatus == st::kShortRead) break;  // the file ends here
          return Fail(NetIsamStatus);
        }
        engine::ResetStatus();  // the run's failure is not the progress call's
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
        engine::ResetStatus();
      }
      if (gathered > 0) {
        engine::AppendRecords(fb_, readBuf_.data(), gathered);
        if (!NetIsamOK) return Fail(NetIsamStatus);
      }
      next += n;
    }
    if (!engine::FClose(src)) return Fail(NetIsamStatus);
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
      engine::ResetStatus();
    }
    engine::AppendRecords(fb_, appended_.data(), static_cast<int32_t>(count));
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
    const int32_t n = engine::UsedRecs(fb_);
    if (!NetIsamOK) return Fail(NetIsamStatus);
    // By RefNr: 0 in use, else the key whose duplicate removed the record.
    std::vector<uint8_t> gone(static_cast<size_t>(n) + 1, 0);
    for (int j = 1; j <= numKeys_; ++j) {
      std::vector<engine::KeyEntry> entries = std::move(keysOf_[static_cast<size_t>(j - 1)]);
      // Records removed while an earlier key was built have no entry here.
      std::erase_if(entries, [&gone](const engine::KeyEntry& e) {
        return gone[static_cast<size_t>(e.refNr)] != 0;
      });
      const bool dups = keys_[static_cast<size_t>(j - 1)].AllowDups;
      // Of equal keys the one first in file order comes first.
      engine::SortEntries(entries, dups);
      if (!dups && !RemoveDuplicates(j, entries, gone)) return false;
      engine::LoadKey(fb_, j, entries);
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
  bool RemoveDuplicates(int keyNr, std::vector<engine::KeyEntry>& entries,
                        std::vector<uint8_t>& gone) {
    std::vector<engine::KeyEntry> dropped;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (kept > 0 && engine::CompareEntries(entries[kept - 1], entries[i], false) == 0) {
        dropped.push_back(std::move(entries[i]));
      } else {
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
      }
    }
    entries.resize(kept);
    std::sort(dropped.begin(), dropped.end(),
              [](const auto& a, const auto& b) { return a.refNr < b.refNr; });
    for (const engine::KeyEntry& e : dropped) {
      gone[static_cast<size_t>(e.refNr)] = static_cast<uint8_t>(keyNr);
      engine::GetRec(fb_, e.refNr, writeBuf_.data());
      if (!NetIsamOK) return Fail(NetIsamStatus);
      if (!RemoveDuplicate(keyNr, e.refNr, e.key)) return false;
    }
    return true;
  }

  bool RemoveDuplicate(int keyNr, engine::RefNr refNr, const std::string& key) {
    if (const uint16_t io = report_.Write(keyNr, key, writeBuf_.data(), recLen_); io != 0)
      return Fail(kMsgIoBase + io);
    // A key of an earlier index that cannot be erased would point at a removed record.
    for (int k = 1; k < keyNr; ++k) {
      engine::EraseKey(fb_, k, refNr, buildKey_(writeBuf_.data(), k));
      if (!NetIsamOK) return Fail(NetIsamStatus);
    }
    // A record that cannot be removed stops the rebuild as the progress check after it would.
    engine::DeleteRec(fb_, refNr);
    if (!NetIsamOK) return Fail(st::kRebuildStopped);
    return true;
  }

  bool Progress(int keyNr, int32_t read, int32_t written, const uint8_t* record) {
    if (!engine::RebuildProgress) return true;
    engine::RebuildProgress(keyNr, read, written, record, static_cast<int32_t>(recLen_));
    if (!NetIsamOK) return Fail(st::kRebuildStopped);
    return true;
  }

  // Steps 3 to 7: the new pair made durable, then put in place of the old one.
  void SwitchOver(bool sav) {
    readBuf_ = {};
    writeBuf_ = {};
    if (const uint16_t io = report_.Commit(); io != 0) return (void)Fail(kMsgIoBase + io);
    engine::CloseFileBlock(fb_);
    if (!NetIsamOK) return (void)Fail(NetIsamStatus);
    // A log of the old files must never be rolled back into the new ones.
    if (engine::FExists(dia_) && (!engine::FDelete(dia_) || !engine::FCommitDirectoryOf(dia_)))
      return (void)Fail(NetIsamStatus);
    if (!engine::FReplace(newIx_, ix_) || !engine::FCommitDirectoryOf(ix_)) return;
    if (!engine::FReplace(newDat_, dat_) || !engine::FCommitDirectoryOf(dat_)) return;
    // The old files, where the swaps left them under the new ones' names, go only now, so that
    // the commits above do not wait for their space to be given back; one that a crash keeps
    // is removed by the next start.
    RemoveLeftovers(newName_);
    if (sav && (!engine::FDelete(sav_) || !engine::FCommitDirectoryOf(sav_))) return;
  }

  // The failure path: everything released and closed, the new files removed, the status set.
  // N.DAT (marked) and N.SAV stay as they were.
  bool Fail(uint16_t status) {
    if (src_.IsOpen()) engine::FClose(src_);
    readBuf_ = {};
    writeBuf_ = {};
    report_.Close();
    Discard();
    engine::SetStatus(status);
    return false;
  }

  // Ends the new FileBlock without writing anything back and removes its files; a mark that
  // step 1 set on a clean N.DAT is cleared again (N.DAT and N.IX were not touched).
  void Discard() {
    const bool ok = NetIsamOK;
    const uint16_t status = NetIsamStatus;
    if (fb_ != nullptr) engine::AbandonFileBlock(fb_);
    engine::FDelete(newIx_);
    engine::FDelete(newDat_);
    if (markWasClear_ && !engine::FExists(newIx_) && !engine::FExists(newDat_)) WriteOldMark(0);
    NetIsamOK = ok;
    NetIsamStatus = status;
  }

  std::span<const uint8_t> appended_;
  uint32_t recLen_;
  uint16_t numKeys_;
  const KeyDescriptorTable& keys_;
  const RebuildKeyCallback& buildKey_;
  const RebuildTransform& transform_;
  std::string dat_, ix_, sav_, msg_, dia_, newName_, newDat_, newIx_;
  FileEntry src_;
  engine::FileBlock* fb_ = nullptr;
  std::vector<uint8_t> readBuf_, writeBuf_;
  // Per key, the key of every record copied, in file order.
  std::vector<std::vector<engine::KeyEntry>> keysOf_;
  std::unordered_set<std::string> seen_;
  int32_t read_ = 0, written_ = 0;
  bool markWasClear_ = false;  // step 1 set the mark of a clean N.DAT
  DuplicateReport report_{msg_};
};

}  // namespace

void RebuildFileBlock(std::string_view name, uint32_t recLen, uint16_t numKeys,
                      const KeyDescriptorTable& keys, const RebuildKeyCallback& buildKey,
                      const RebuildTransform& transform, std::span<const uint8_t> appended) {
  Rebuilder(name, recLen, numKeys, keys, buildKey, transform, appended).Run();
}

bool RebuildLeftover(std::string_view name) {
  return engine::FExists(engine::FileBlockFileName(name, "SAV"));
}

void DiscardBesideLeftovers(std::string_view name) {
  RemoveLeftovers(
      BesideName(engine::FileBlockFileName(name, "DAT"), engine::FileBlockFileName(name, "IX")));
}

namespace {

// The display's state (one rebuild runs at a time): the last call, and whether the terminal
// has seen it.
struct ProgressState {
  int shownKey = -1;
  int keyNr = 0;
  int32_t read = 0, written = 0;
  bool unshown = false;
} gProgress;

void ShowProgressState() {
  ui::ShowMessage(RebuildProgressText(gProgress.keyNr, gProgress.read, gProgress.written));
  platform::ProgressShow();
  gProgress.shownKey = gProgress.keyNr;
  gProgress.unshown = false;
}

}  // namespace

engine::RebuildProgressProc RebuildProgressDisplay() {
  gProgress = ProgressState{};
  return [](int keyNr, int32_t read, int32_t written, const void*, int32_t) {
    if (keyNr != gProgress.shownKey && gProgress.unshown) ShowProgressState();
    const bool due = keyNr != gProgress.shownKey || platform::ProgressDue();
    gProgress.keyNr = keyNr;
    gProgress.read = read;
    gProgress.written = written;
    gProgress.unshown = true;
    if (due) ShowProgressState();
  };
}

void ShowLastRebuildProgress() {
  if (gProgress.unshown) ShowProgressState();
}

std::string RebuildProgressText(int keyNr, int32_t read, int32_t written) {
  // The fixed 68 columns filled in place:
  //   0: "Working on key --> "  19: key (2)  21: "   records read --> "  41: read (6)
  //  47: "   written --> "      62: written (6)
  std::string text(68, ' ');
  text.replace(0, 19, "Working on key --> ");
  text.replace(21, 20, "   records read --> ");
  text.replace(47, 15, "   written --> ");
  auto column = [&text](size_t at, size_t width, long long v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    std::copy(digits, std::min(end, digits + width), text.begin() + static_cast<ptrdiff_t>(at));
  };
  column(19, 2, keyNr);
  column(41, 6, read);
  column(62, 6, written);
  return text;
}

}  // namespace tres::access
