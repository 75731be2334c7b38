// A FileSystem that passes every call to another one, except the calls a test told it to
// break: the n-th read, write, fsync, rename (and open, unlink, truncate, lock, close) from now
// fails with a chosen errno (a close that fails still gives the descriptor up, as close(2)
// does: the errno is a write error the kernel reports late), and the n-th write can be cut short
// after a number of bytes. Counting starts at 1 with the next call of that kind after the rule was
// set. A directory sync counts as an fsync.
//
// A disk that fills: once a limit is set, a write or truncate that would make a file grow past
// the limit stores what fits below it and fails with ENOSPC (a short write when some of it
// fit), as a real disk does; shortening a file and writing inside it still work.
//
// Power loss: with TrackDurability on, the layer keeps an undo log of everything not yet made
// durable: file contents written (or cut) since that file's last fsync, and names created,
// renamed or removed since the last sync of their directory. CrashAtStep(n) lets n - 1 more
// changing calls (write, truncate, rename, unlink, creating or truncating open, fsync) happen
// and takes the power away at the n-th: that call and every later call fail with EIO and
// change nothing, and the files on disk are put back to their durable state: every undurable
// change undone, newest first. With tornSectors > 0 the last write before the loss is not
// undone entirely: the part of it in its first tornSectors 512-byte sectors (counted on the
// file's own sector grid) stays, as a disk that lost power in the middle of a write keeps the
// sectors it had finished. Restore() ends the dead state; the files are then those the next
// start finds.
//
// DieAtStep(n) is the same stop without the loss: a process killed at that instant.
//
// The adversarial disk (ReorderOnLoss): the loss no longer undoes writes whole and in order.
// For every file, each granule (4096-byte page or 512-byte sector, on the file's own grid)
// that a write or cut touched since the file's last fsync is found in any one of its forms
// since then, chosen at random: the durable one or the one after any of those writes; pages
// and sectors of one write are chosen independently, so one write may be kept in part (a
// record straddling two granules half old, half new). The file's size is any of its sizes
// since the fsync; bytes of a grown file whose granule fell back to a form from before they
// were written read as zeros (data=ordered never shows stale blocks). Per directory, the name
// changes (create, rename, exchange, unlink) since its last sync are kept as a random prefix
// in the order they were made (a metadata journal commits in order), whatever the files'
// contents did: no rename makes a content durable. A second loss during the recovery is a
// second CrashAtStep after Restore and TrackDurability(true) (the state the first one left
// counting as durable).
//
// IgnoreSyncs lets file syncs, directory syncs or both succeed without making anything
// durable: the check that a sweep of this model finds a program that relies on neither.
//
// Limits of the model: names and contents are tracked by path as seen through this layer
// (links are not followed; the unsynced contents of a file follow it through renames and
// exchanges, and go with it when it is removed); fsync makes one file's contents durable, not
// its name; a sync of a directory makes durable every name change in it; whatever changed
// outside the layer is not undone.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tres::platform {

enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kSync,
  kRename,
  kUnlink,
  kTruncate,
  kLock,
  kClose,
  kCount
};

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // The nth call of op from now fails with -err; sticky: that call and every later one.
  void FailAt(FileOp op, int nth, int err, bool sticky = false);
  // The nth write from now transfers only the first bytes bytes (it reports that count).
  void ShortWriteAt(int nth, size_t bytes);
  // Removes every rule; counters start again.
  void Clear();
  // With pass off, fsync and directory syncs are counted, broken and tracked as usual but not
  // handed to the file system beneath (tests that simulate the disk need no real flushes).
  void PassSyncs(bool pass) { passSyncs_ = pass; }
  // Writes beyond limit bytes of any file fail with ENOSPC; a negative limit removes the rule.
  void LimitFileSize(int64_t limit) { sizeLimit_ = limit; }

  // Power loss (see above).
  void TrackDurability(bool on);
  void CrashAtStep(int n, int tornSectors = 0);
  // The program dies at the n-th changing call from now: that call and every later one fail
  // with EIO and change nothing, and everything written before stays (the operating system
  // still has it). A kill at that instant.
  void DieAtStep(int n) {
    CrashAtStep(n);
    dieOnly_ = true;
  }
  // From the next loss on, the adversarial disk above with granules of granule bytes (512 or
  // 4096), the choices drawn from seed; granule 0 brings back the loss of whole writes.
  void ReorderOnLoss(uint64_t seed, int granule) {
    seed_ = seed;
    granule_ = granule;
  }
  void IgnoreSyncs(bool files, bool directories) {
    ignoreFileSyncs_ = files;
    ignoreDirSyncs_ = directories;
  }
  // The power goes now (between two calls): everything not durable is lost as above, and
  // every later call fails until Restore. A loss after an operation that said it was done.
  void PowerLossNow() {
    if (!tracking_ || crashed_) return;
    PowerLoss();
    crashed_ = true;
  }
  // Changing calls since TrackDurability was turned on.
  int Steps() const { return steps_; }
  bool Crashed() const { return crashed_; }
  // Sectors of 512 bytes the last write before the crash touched (what tornSectors can tear).
  int LastWriteSectors() const { return lastWriteSectors_; }
  void Restore() { crashed_ = false; }
  // Mappings are refused (-ENOTSUP) unless allowed, so that every read goes through PRead
  // where rules can reach it.
  void AllowMapping(bool on) { allowMapping_ = on; }
  // Writable mappings too (where mappings are allowed). Stores through them pass no rule and
  // no durability tracking: for tests of the mapped paths only.
  void AllowWritableMapping(bool on) { allowWritableMapping_ = on; }
  // Calls of op since construction or the last Clear.
  int Calls(FileOp op) const { return calls_[static_cast<size_t>(op)]; }
  // Failures injected since construction or the last Clear.
  int Injected() const { return injected_; }

  int Open(std::string_view path, unsigned flags) override;
  int Close(int fd) override;
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override;
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override;
  int Sync(int fd) override;
  // Syncs that are not handed on do not wait.
  bool SyncWaits() const override { return passSyncs_ && base_.SyncWaits(); }
  int SyncDirectoryOf(std::string_view path) override;
  int64_t Size(int fd) override;
  int Truncate(int fd, int64_t size) override;
  int Rename(std::string_view from, std::string_view to, bool noReplace) override;
  // Counts as a rename.
  int Exchange(std::string_view a, std::string_view b) override;
  int Unlink(std::string_view path) override;
  int Stat(std::string_view path, FileStat* st) override;
  int StatOpen(int fd, FileStat* st) override { return base_.StatOpen(fd, st); }
  int WholeLockHolder(int fd) override { return base_.WholeLockHolder(fd); }
  int MakeDirectory(std::string_view path) override { return base_.MakeDirectory(path); }
  int LockWhole(int fd, WholeLock kind) override;
  int LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) override;
  int MapRead(int fd, int64_t length, const uint8_t** addr) override;
  int MapReadWrite(int fd, int64_t length, uint8_t** addr) override;
  void Unmap(const uint8_t* addr, int64_t length) override { base_.Unmap(addr, length); }

 private:
  struct Rule {
    FileOp op;
    int at;  // absolute call number
    int err;
    bool sticky;
    size_t shortBytes;  // for a short write; err is 0 then
  };
  // Counts a call of op; returns the rule that applies to it, or nullptr.
  const Rule* Next(FileOp op);

  static constexpr int64_t kSector = 512;
  // One undurable change, as what it takes to undo it.
  struct Undo {
    enum Kind { kContent, kCreate, kRename, kExchange, kUnlink };
    Undo(Kind k, std::string p) : kind(k), path(std::move(p)) {}
    Kind kind;
    std::string path;       // the file (content, create, unlink) or the new name (rename)
    std::string from;       // rename: the old name; exchange: the other name
    int64_t offset = 0;     // content: where the old bytes go back
    std::string old;        // content: bytes overwritten; rename/unlink: replaced content
    int64_t oldSize = 0;    // content: the file's size before
    bool replaced = false;  // rename: the new name existed and is put back with `old`
    int64_t written = 0;    // content: bytes the write put there (for a torn write)
  };
  // Counts a changing call; false when the power is gone (the call must fail).
  bool Step();
  std::string PathOf(int fd) const;
  // The content of a file by name ("" when missing), through the base file system.
  std::string ContentOf(std::string_view path, bool* exists = nullptr);
  void WriteContent(std::string_view path, const std::string& bytes);
  void NoteContent(int fd, int64_t offset, size_t count);
  void PowerLoss();
  void AdversarialLoss();
  // Puts the name change undo_[i] back (a create, rename, exchange or unlink); older content
  // entries follow the file to its earlier name.
  void UndoName(size_t i);
  // Content entries before index before that name the file from now name it to (with swap,
  // those naming to name from; without, a file that to replaced is gone: empty name).
  void MovePending(size_t before, const std::string& from, const std::string& to, bool swap);
  // Puts back the bytes of the undo entry u inside [from, to) (zeros beyond its old size).
  void RevertRange(const Undo& u, int64_t from, int64_t to);
  // The directory part of a name, as SyncDirectoryOf sees it.
  static std::string DirOf(std::string_view path);

  FileSystem& base_;
  std::array<int, static_cast<size_t>(FileOp::kCount)> calls_{};
  std::vector<Rule> rules_;
  int injected_ = 0;
  bool allowMapping_ = false;
  bool allowWritableMapping_ = false;
  int64_t sizeLimit_ = -1;
  bool passSyncs_ = true;
  bool dieOnly_ = false;
  bool tracking_ = false;
  bool crashed_ = false;
  int steps_ = 0;
  int crashAt_ = 0;
  int tornSectors_ = 0;
  int lastWriteSectors_ = 0;
  uint64_t seed_ = 0;
  int granule_ = 0;
  bool ignoreFileSyncs_ = false;
  bool ignoreDirSyncs_ = false;
  std::vector<std::pair<int, std::string>> paths_;  // open handle, name
  std::vector<Undo> undo_;
};

}  // namespace tres::platform
