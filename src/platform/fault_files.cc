/*
 * Passes file calls through to base_ while injecting failures and simulating a power loss. A call
 * is first checked against the rules by Next(), then, if it changes something, counted by Step(),
 * and only then reaches base_. With tracking on, each change adds to undo_ what is needed to take
 * it back; a successful sync drops the entries it makes durable. When Step() reaches the chosen
 * crash, PowerLoss() replays undo_ backwards on base_, leaving what a disk might hold after the
 * loss. TrackDurability(true) has to come before CrashAtStep(), because it resets the step counter
 * and the crash point.
 */
#include "platform/fault_files.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tres::platform {

// nth counts from now, not from the start: after 3 writes, nth 2 stores at = 5 and hits the second
// write from here. A sticky rule also fails every later call of that kind.
void FaultFileSystem::FailAt(FileOp op, int nth, int err, bool sticky) {
  rules_.push_back({op, calls_[static_cast<size_t>(op)] + nth, err, sticky, 0});
}

// An err of 0 is how PWrite tells a shortened write from a failed one.
void FaultFileSystem::ShortWriteAt(int nth, size_t bytes) {
  rules_.push_back(
      {FileOp::kWrite, calls_[static_cast<size_t>(FileOp::kWrite)] + nth, 0, false, bytes});
}

// Restarts the call counts as well, but leaves the durability tracking and its undo log as they
// are.
void FaultFileSystem::Clear() {
  rules_.clear();
  calls_.fill(0);
  injected_ = 0;
}

// Counts the call whether or not a rule matches. The earliest added matching rule wins. The result
// points into rules_, so it is valid only until rules_ is next changed.
const FaultFileSystem::Rule* FaultFileSystem::Next(FileOp op) {
  int n = ++calls_[static_cast<size_t>(op)];
  for (const Rule& r : rules_) {
    if (r.op == op && (r.at == n || (r.sticky && n > r.at))) {
      ++injected_;
      return &r;
    }
  }
  return nullptr;
}

// --- power loss ------------------------------------------------------------------------------

void FaultFileSystem::TrackDurability(bool on) {
  tracking_ = on;
  undo_.clear();
  steps_ = 0;
  // 0 means no crash planned: Step() increments before it compares, so it never sees step 0.
  crashAt_ = 0;
  crashed_ = false;
  lastWriteSectors_ = 0;
}

// n is relative to the steps already taken; n = 1 crashes at the next change.
void FaultFileSystem::CrashAtStep(int n, int tornSectors) {
  crashAt_ = steps_ + n;
  tornSectors_ = tornSectors;
  dieOnly_ = false;
}

// Called before the change is made, so the step that crashes is itself not carried out. From then
// on it keeps returning false, and callers answer -EIO.
bool FaultFileSystem::Step() {
  if (crashed_) return false;
  if (!tracking_) return true;
  if (++steps_ == crashAt_) {
    if (dieOnly_) {
      // Only the program dies here: what it has written so far stays in base_, synced or not, so
      // there is nothing to take back.
      undo_.clear();
    } else {
      PowerLoss();
    }
    crashed_ = true;
    return false;
  }
  return true;
}

// Returns an empty string for a handle not in paths_.
std::string FaultFileSystem::PathOf(int fd) const {
  for (const auto& [handle, path] : paths_)
    if (handle == fd) return path;
  return {};
}

std::string FaultFileSystem::DirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

// Goes straight to base_, so reading for the undo log neither counts as a call nor triggers a
// rule. An absent file gives empty bytes with *exists false, which tells it from an empty file.
std::string FaultFileSystem::ContentOf(std::string_view path, bool* exists) {
  std::string bytes;
  const int fd = base_.Open(path, kOpenRead);
  if (exists != nullptr) *exists = fd >= 0;
  if (fd < 0) return bytes;
  const int64_t size = base_.Size(fd);
  bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  const int64_t n = ReadFully(base_, fd, bytes.data(), bytes.size(), 0);
  bytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  base_.Close(fd);
  return bytes;
}

void FaultFileSystem::WriteContent(std::string_view path, const std::string& bytes) {
  const int fd = base_.Open(path, kOpenReadWrite | kOpenCreate | kOpenTruncate);
  if (fd < 0) return;
  WriteFully(base_, fd, bytes.data(), bytes.size(), 0);
  base_.Close(fd);
}

// Before a write of count bytes at offset (or a cut to offset, count 0): what it replaces.
void FaultFileSystem::NoteContent(int fd, int64_t offset, size_t count) {
  if (!tracking_) return;
  Undo u{Undo::kContent, PathOf(fd)};
  u.oldSize = base_.Size(fd);
  u.offset = offset;
  u.written = static_cast<int64_t>(count);
  // A write replaces the bytes it covers inside the file; a cut removes those behind it.
  const int64_t end = count > 0 ? std::min<int64_t>(offset + u.written, u.oldSize) : u.oldSize;
  if (end > offset) {
    u.old.resize(static_cast<size_t>(end - offset));
    const int64_t n = ReadFully(base_, fd, u.old.data(), u.old.size(), offset);
    u.old.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  }
  if (count > 0) {
    // Sectors touched, not bytes divided by the sector size: two bytes across a sector boundary
    // count as 2.
    lastWriteSectors_ = static_cast<int>((offset + u.written - 1) / kSector - offset / kSector + 1);
  }
  undo_.push_back(std::move(u));
}

// Puts back the old bytes of one entry in [from, to). Positions the entry has no old bytes for,
// such as those past the former end, become zero. This may lengthen the file; AdversarialLoss()
// sets the final size afterwards.
void FaultFileSystem::RevertRange(const Undo& u, int64_t from, int64_t to) {
  if (to <= from) return;
  std::string bytes(static_cast<size_t>(to - from), '\0');
  for (int64_t at = from; at < to; ++at) {
    const int64_t k = at - u.offset;
    if (k >= 0 && k < static_cast<int64_t>(u.old.size()))
      bytes[static_cast<size_t>(at - from)] = u.old[static_cast<size_t>(k)];
  }
  const int fd = base_.Open(u.path, kOpenReadWrite);
  if (fd < 0) return;
  WriteFully(base_, fd, bytes.data(), bytes.size(), from);
  base_.Close(fd);
}

// Models a disk that writes cached data in any order: each granule of a file keeps a random number
// of its oldest changes, independently of other granules, the file size is picked separately, and
// name changes survive as a prefix. All choices come from seed_, so a failing case can be
// repeated.
void FaultFileSystem::AdversarialLoss() {
  std::mt19937_64 rng(seed_);
  const auto pick = [&rng](size_t n) {  // 0..n
    return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n)(rng));
  };
  const int64_t g = granule_;
  // The range of bytes a content entry changed: a write's bytes, or what a cut removed (or a
  // growth added).
  const auto range = [](const Undo& u) {
    if (u.written > 0) return std::pair<int64_t, int64_t>{u.offset, u.offset + u.written};
    // With written 0 the entry is a change of size: a cut covers offset to oldSize, a growth
    // oldSize to offset.
    return std::pair<int64_t, int64_t>{std::min(u.offset, u.oldSize),
                                       std::max(u.offset, u.oldSize)};
  };
  // Per file: for every granule the number of its changes kept (its form), and the size kept.
  struct FileChoice {
    std::map<int64_t, std::vector<size_t>> granules;  // granule -> entries touching it
    std::map<int64_t, size_t> keep;                   // granule -> entries kept (oldest first)
    std::vector<size_t> entries;
    int64_t size = 0;
  };
  std::map<std::string, FileChoice> files;
  std::vector<size_t> names;
  for (size_t i = 0; i < undo_.size(); ++i) {
    const Undo& u = undo_[i];
    if (u.kind != Undo::kContent) {
      names.push_back(i);
      continue;
    }
    FileChoice& fc = files[u.path];
    fc.entries.push_back(i);
    const auto [from, to] = range(u);
    // With g = 512, a write of 1000 bytes at 500 covers 500 to 1500 and is listed under granules
    // 0, 1 and 2.
    for (int64_t k = from / g; k * g < to; ++k) fc.granules[k].push_back(i);
  }
  for (auto& [path, fc] : files) {
    // pick includes both ends, so a granule may lose all its changes or keep them all.
    for (const auto& [k, list] : fc.granules) fc.keep[k] = pick(list.size());
    // Sizes: before the first change, then after each.
    std::vector<int64_t> sizes{undo_[fc.entries.front()].oldSize};
    for (size_t i : fc.entries) {
      const Undo& u = undo_[i];
      sizes.push_back(u.written > 0 ? std::max(u.oldSize, u.offset + u.written) : u.offset);
    }
    // The size need not match the data kept: new bytes may survive under an old size, or a new
    // size over old bytes.
    fc.size = sizes[pick(sizes.size() - 1)];
  }
  // Name changes kept: the oldest ones, up to a random count.
  const size_t namesKept = pick(names.size());
  std::vector<bool> undoName(undo_.size(), false);
  for (size_t j = namesKept; j < names.size(); ++j) undoName[names[j]] = true;
  // Newest first: each content entry names its file as it is called now, and an undone name
  // change gives the older entries their earlier name back.
  const std::vector<std::string> fileKey = [&] {
    std::vector<std::string> k;
    for (const Undo& u : undo_) k.push_back(u.path);
    return k;
  }();
  for (size_t i = undo_.size(); i-- > 0;) {
    const Undo& u = undo_[i];
    if (u.kind == Undo::kContent) {
      if (u.path.empty()) continue;  // the file is gone
      FileChoice& fc = files[fileKey[i]];
      const auto [from, to] = range(u);
      for (int64_t k = from / g; k * g < to; ++k) {
        const std::vector<size_t>& list = fc.granules[k];
        const size_t rank =
            static_cast<size_t>(std::find(list.begin(), list.end(), i) - list.begin());
        // The newest changes are reverted first, each restoring what it overwrote. With three
        // changes in a granule and keep 1, ranks 2 and 1 are reverted, leaving the state after the
        // first.
        if (rank >= fc.keep[k]) RevertRange(u, std::max(from, k * g), std::min(to, (k + 1) * g));
      }
      // The file's oldest entry comes last in this loop, so no later revert can alter the size set
      // here.
      if (i == fc.entries.front()) {
        const int fd = base_.Open(u.path, kOpenReadWrite);
        if (fd >= 0) {
          base_.Truncate(fd, fc.size);
          base_.Close(fd);
        }
      }
      continue;
    }
    if (undoName[i]) UndoName(i);
  }
  undo_.clear();
}

// Lets the content entries older than index before follow their file to its new name. With swap,
// both names trade places; without it, the file that held the name to is gone and its entries get
// an empty path, which the undo loops skip.
void FaultFileSystem::MovePending(size_t before, const std::string& from, const std::string& to,
                                  bool swap) {
  for (size_t j = 0; j < before && j < undo_.size(); ++j) {
    Undo& u = undo_[j];
    if (u.kind != Undo::kContent) continue;
    if (u.path == from) {
      u.path = to;
    } else if (u.path == to) {
      u.path = swap ? from : std::string();  // replaced by the rename: gone
    }
  }
}

// Takes back one name change. Newer entries must be undone already, so that the names on disk are
// those this change left behind.
void FaultFileSystem::UndoName(size_t i) {
  const Undo u = undo_[i];
  switch (u.kind) {
    case Undo::kCreate:
      base_.Unlink(u.path);
      break;
    case Undo::kRename:
      // Moving the file back comes first: writing the replaced file's content before that would
      // overwrite the file that was renamed.
      base_.Rename(u.path, u.from, false);
      MovePending(i, u.path, u.from, false);
      if (u.replaced) WriteContent(u.path, u.old);
      break;
    case Undo::kExchange:
      // An exchange is its own inverse.
      base_.Exchange(u.path, u.from);
      MovePending(i, u.path, u.from, true);
      break;
    case Undo::kUnlink:
      WriteContent(u.path, u.old);
      break;
    case Undo::kContent:
      break;
  }
}

// In the plain form everything unsynced is lost, newest first, except the leading sectors of the
// last write when tornSectors_ is above 0.
void FaultFileSystem::PowerLoss() {
  if (granule_ > 0) return AdversarialLoss();
  // The last write, which may be torn.
  size_t last = undo_.size();
  for (size_t i = 0; i < undo_.size(); ++i)
    if (undo_[i].kind == Undo::kContent && undo_[i].written > 0) last = i;
  for (size_t i = undo_.size(); i-- > 0;) {
    const Undo& u = undo_[i];
    switch (u.kind) {
      case Undo::kContent: {
        if (u.path.empty()) break;  // the file is gone
        // Bytes of a torn write up to keepEnd stay; the rest goes back to what it was.
        int64_t keepEnd = u.offset;
        if (i == last && tornSectors_ > 0) {
          // Counted from the start of the sector the write begins in. With 512-byte sectors, a
          // write of 2000 bytes at 100 torn after 2 sectors keeps the bytes up to 1024, and the
          // old bytes return from there on.
          keepEnd = std::min(u.offset + u.written, (u.offset / kSector + tornSectors_) * kSector);
        }
        const int fd = base_.Open(u.path, kOpenReadWrite);
        if (fd < 0) break;
        const int64_t from = keepEnd - u.offset;
        if (from < static_cast<int64_t>(u.old.size())) {
          WriteFully(base_, fd, u.old.data() + from, u.old.size() - static_cast<size_t>(from),
                     keepEnd);
        }
        // When the torn part reaches past the old end, the file keeps that much of its growth.
        base_.Truncate(fd, std::max(u.oldSize, keepEnd));
        base_.Close(fd);
        break;
      }
      default:
        UndoName(i);
        break;
    }
  }
  undo_.clear();
}

// --- calls ---------------------------------------------------------------------------------------

int FaultFileSystem::Open(std::string_view path, unsigned flags) {
  if (const Rule* r = Next(FileOp::kOpen)) return -r->err;
  if (crashed_) return -EIO;
  const bool changing = (flags & (kOpenCreate | kOpenTruncate)) != 0;
  bool existed = true;
  std::string before;
  if (changing) {
    // Read before base_.Open(), which may create the file or empty it.
    if (tracking_) before = ContentOf(path, &existed);
    // Opening with create or truncate counts as a step even if the file exists and is empty.
    if (!Step()) return -EIO;
  }
  const int fd = base_.Open(path, flags);
  if (fd < 0) return fd;
  paths_.emplace_back(fd, std::string(path));
  if (changing && tracking_) {
    if (!existed) {
      undo_.emplace_back(Undo::kCreate, std::string(path));
    } else if ((flags & kOpenTruncate) && !before.empty()) {
      Undo u{Undo::kContent, std::string(path)};
      u.oldSize = static_cast<int64_t>(before.size());
      u.old = std::move(before);
      undo_.push_back(std::move(u));
    }
  }
  return fd;
}

// The handle is closed in base_ even when a failure is injected or after a crash, so none leaks.
// Its path is dropped because the number may be given to another file later.
int FaultFileSystem::Close(int fd) {
  std::erase_if(paths_, [fd](const auto& p) { return p.first == fd; });
  const Rule* r = Next(FileOp::kClose);
  const int closed = base_.Close(fd);
  return r != nullptr ? -r->err : closed;
}

int64_t FaultFileSystem::PRead(int fd, void* buf, size_t count, int64_t offset) {
  if (const Rule* r = Next(FileOp::kRead)) return -r->err;
  if (crashed_) return -EIO;
  return base_.PRead(fd, buf, count, offset);
}

int64_t FaultFileSystem::PWrite(int fd, const void* buf, size_t count, int64_t offset) {
  if (const Rule* r = Next(FileOp::kWrite)) {
    if (r->err != 0) return -r->err;
    // A short write transfers its first bytes and then stops, as a full disk does: later
    // attempts of the same call (a writer looping for the rest) get nothing.
    count = std::min(count, r->shortBytes);
    if (count == 0) return 0;
  }
  if (sizeLimit_ >= 0 && offset + static_cast<int64_t>(count) > sizeLimit_) {
    // Only growth needs space: a file already longer than the limit may be written inside.
    const int64_t room = std::max(sizeLimit_, base_.Size(fd));
    if (offset + static_cast<int64_t>(count) > room) {
      const int64_t fit = std::max<int64_t>(0, room - offset);
      if (fit == 0) return -ENOSPC;
      count = static_cast<size_t>(fit);
    }
  }
  // Refusals above take no step. The undo entry is made from the count already shortened.
  if (!Step()) return -EIO;
  NoteContent(fd, offset, count);
  return base_.PWrite(fd, buf, count, offset);
}

int FaultFileSystem::Sync(int fd) {
  if (const Rule* r = Next(FileOp::kSync)) return -r->err;
  if (!Step()) return -EIO;
  // Without passSyncs_ the real sync is skipped for speed of no consequence here: the call still
  // counts as successful and settles the log.
  const int r = passSyncs_ ? base_.Sync(fd) : 0;
  // With ignoreFileSyncs_ the caller is told of success while the entries stay open to loss, as
  // with a disk that does not honour a flush.
  if (r == 0 && tracking_ && !ignoreFileSyncs_) {
    const std::string path = PathOf(fd);
    // Only contents become durable; the creation or renaming of the file waits for
    // SyncDirectoryOf().
    std::erase_if(undo_, [&](const Undo& u) { return u.kind == Undo::kContent && u.path == path; });
  }
  return r;
}

// Shares the kSync count with Sync(), so nth in FailAt() runs over both. A rename is settled by
// syncing the directory of its new name, which is the path its entry holds.
int FaultFileSystem::SyncDirectoryOf(std::string_view path) {
  if (const Rule* r = Next(FileOp::kSync)) return -r->err;
  if (!Step()) return -EIO;
  const int r = passSyncs_ ? base_.SyncDirectoryOf(path) : 0;
  if (r == 0 && tracking_ && !ignoreDirSyncs_) {
    const std::string dir = DirOf(path);
    std::erase_if(undo_,
                  [&](const Undo& u) { return u.kind != Undo::kContent && DirOf(u.path) == dir; });
  }
  return r;
}

int FaultFileSystem::Truncate(int fd, int64_t size) {
  if (const Rule* r = Next(FileOp::kTruncate)) return -r->err;
  if (sizeLimit_ >= 0 && size > sizeLimit_ && size > base_.Size(fd)) return -ENOSPC;
  if (!Step()) return -EIO;
  // A count of 0 marks the entry as a change of size instead of a write.
  NoteContent(fd, size, 0);
  return base_.Truncate(fd, size);
}

int FaultFileSystem::Rename(std::string_view from, std::string_view to, bool noReplace) {
  if (const Rule* r = Next(FileOp::kRename)) return -r->err;
  if (!Step()) return -EIO;
  Undo u{Undo::kRename, std::string(to)};
  u.from = std::string(from);
  // The target's content has to be saved before the rename replaces it.
  if (tracking_) u.old = ContentOf(to, &u.replaced);
  const int r = base_.Rename(from, to, noReplace);
  if (r == 0) {
    if (tracking_) {
      MovePending(undo_.size(), u.from, u.path, false);
      undo_.push_back(std::move(u));
    }
    // Open handles follow the file, so that later writes and syncs through them are logged under
    // its new name.
    for (auto& [handle, path] : paths_)
      if (path == from) path = std::string(to);
  }
  return r;
}

// Counted as kRename, together with Rename().
int FaultFileSystem::Exchange(std::string_view a, std::string_view b) {
  if (const Rule* r = Next(FileOp::kRename)) return -r->err;
  if (!Step()) return -EIO;
  const int r = base_.Exchange(a, b);
  if (r == 0) {
    if (tracking_) {
      Undo u{Undo::kExchange, std::string(a)};
      u.from = std::string(b);
      MovePending(undo_.size(), u.path, u.from, true);
      undo_.push_back(std::move(u));
    }
    for (auto& [handle, path] : paths_) {
      if (path == a) {
        path = std::string(b);
      } else if (path == b) {
        path = std::string(a);
      }
    }
  }
  return r;
}

int FaultFileSystem::Unlink(std::string_view path) {
  if (const Rule* r = Next(FileOp::kUnlink)) return -r->err;
  if (!Step()) return -EIO;
  Undo u{Undo::kUnlink, std::string(path)};
  bool existed = false;
  if (tracking_) u.old = ContentOf(path, &existed);
  const int r = base_.Unlink(path);
  if (r == 0 && tracking_) {
    // The file's unsynced contents go with it; an undone unlink brings it back as it was.
    for (Undo& c : undo_)
      if (c.kind == Undo::kContent && c.path == u.path) c.path.clear();
    if (existed) undo_.push_back(std::move(u));
  }
  return r;
}

int FaultFileSystem::Stat(std::string_view path, FileStat* st) {
  if (crashed_) return -EIO;
  return base_.Stat(path, st);
}

int64_t FaultFileSystem::Size(int fd) {
  if (crashed_) return -EIO;
  return base_.Size(fd);
}

int FaultFileSystem::LockWhole(int fd, WholeLock kind) {
  if (const Rule* r = Next(FileOp::kLock)) return -r->err;
  return base_.LockWhole(fd, kind);
}

int FaultFileSystem::LockRegion(int fd, int64_t offset, int64_t length, RegionLock kind) {
  if (const Rule* r = Next(FileOp::kLock)) return -r->err;
  return base_.LockRegion(fd, offset, length, kind);
}

// -ENOTSUP stands for a system without file mapping, which forces callers onto the read and write
// calls.
int FaultFileSystem::MapRead(int fd, int64_t length, const uint8_t** addr) {
  if (!allowMapping_) return -ENOTSUP;
  return base_.MapRead(fd, length, addr);
}

// Stores through the mapping do not pass through PWrite, so they are neither counted as steps nor
// noted in undo_.
int FaultFileSystem::MapReadWrite(int fd, int64_t length, uint8_t** addr) {
  if (!allowMapping_ || !allowWritableMapping_) return -ENOTSUP;
  return base_.MapReadWrite(fd, length, addr);
}

}  // namespace tres::platform
