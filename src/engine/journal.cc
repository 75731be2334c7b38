// The data file's redo journal (layout and order in journal.h).
#include "engine/internal/journal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/internal/status.h"
#include "engine/layout.h"

namespace tres::engine {

namespace {

constexpr uint8_t kMagic[4] = {'T', 'R', 'J', '1'};
constexpr uint32_t kMaxEntryBytes = 65536;

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint64_t Check(const uint8_t* head, const uint8_t* bytes, size_t n) {
  return Fnv(Fnv(14695981039346656037ull, head, 16), bytes, n);
}

// Calls fn(offset, bytes, n) for every whole entry, in order; the bytes the entries take.
template <typename Fn>
int64_t ForEachEntry(const std::string& all, Fn&& fn) {
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  const int64_t size = static_cast<int64_t>(all.size());
  int64_t at = 0;
  while (at + kJournalEntryHeader <= size) {
    const uint8_t* h = p + at;
    if (std::memcmp(h, kMagic, 4) != 0) break;
    const uint32_t n = static_cast<uint32_t>(Get32(h + 4));
    const int64_t offset = static_cast<int64_t>(Get64(h + 8));
    if (n == 0 || n > kMaxEntryBytes || offset <= 0) break;
    if (at + kJournalEntryHeader + n > size) break;
    const uint8_t* bytes = h + kJournalEntryHeader;
    if (Get64(h + 16) != Check(h, bytes, n)) break;
    fn(offset, bytes, static_cast<size_t>(n));
    at += kJournalEntryHeader + n;
  }
  return at;
}

std::string JournalName(const std::string& dataName) {
  // N.DAT -> N.JNL (the data file's name always ends in its extension).
  const size_t dot = dataName.rfind('.');
  return (dot == std::string::npos ? dataName : dataName.substr(0, dot)) + ".JNL";
}

// The journal of fb open for appending: made (and its name committed) when missing.
bool OpenJournal(FileBlock& fb) {
  if (fb.JournalFile.IsOpen()) return true;
  fb.JournalFile = FileEntry(JournalName(fb.DataFile.name));
  if (FOpen(fb.JournalFile, false)) {
    const int64_t size = FSize(fb.JournalFile);
    if (size < 0) return false;
    // Left over by an open that ended without emptying it (the replay at open saw to its
    // entries): emptied before it is used again.
    fb.JournalEnd = size;
    return size == 0 || JournalClear(fb);
  }
  if (NetIsamStatus != status::kFileNotFound) return false;
  ResetStatus();
  if (!FCreate(fb.JournalFile) || !FCommitDirectoryOf(fb.JournalFile.name)) {
    fb.JournalFile = FileEntry{};
    return false;
  }
  fb.JournalEnd = 0;
  return true;
}

}  // namespace

int JournalEntries(const std::string& bytes, int64_t* used) {
  int n = 0;
  const int64_t u = ForEachEntry(bytes, [&](int64_t, const uint8_t*, size_t) { ++n; });
  if (used != nullptr) *used = u;
  return n;
}

bool JournalClear(FileBlock& fb) {
  if (!fb.JournalFile.IsOpen() || fb.JournalEnd == 0) return true;
  if (!FCommit(fb.DataFile)) return false;
  if (!FTruncate(fb.JournalFile, 0) || !FCommit(fb.JournalFile)) return false;
  fb.JournalEnd = 0;
  return true;
}

bool JournaledDataWrite(FileBlock& fb, int64_t offset, const void* buf, size_t n) {
  if (!fb.Journaling || offset <= 0 || n == 0 || n > kMaxEntryBytes)
    return DataWrite(fb, offset, buf, n);
  if (!OpenJournal(fb)) return false;
  const int64_t entry = kJournalEntryHeader + static_cast<int64_t>(n);
  if (fb.JournalEnd + entry > kJournalLimit && !JournalClear(fb)) return false;
  std::vector<uint8_t> e(static_cast<size_t>(entry));
  std::memcpy(e.data(), kMagic, 4);
  Put32(e.data() + 4, static_cast<int32_t>(n));
  Put64(e.data() + 8, static_cast<uint64_t>(offset));
  std::memcpy(e.data() + kJournalEntryHeader, buf, n);
  Put64(e.data() + 16, Check(e.data(), e.data() + kJournalEntryHeader, n));
  // The entry is durable before the place is touched: from here on a replay completes the
  // write, whatever part of it reaches the place.
  if (!FWriteAt(fb.JournalFile, fb.JournalEnd, e.data(), e.size()) || !FCommit(fb.JournalFile))
    return false;
  fb.JournalEnd += entry;
  return DataWrite(fb, offset, buf, n);
}

bool JournalRecover(FileEntry& data, FileEntry& jnl, bool readOnly) {
  jnl = FileEntry(JournalName(data.name));
  if (!FOpen(jnl, readOnly)) {
    const bool missing = NetIsamStatus == status::kFileNotFound;
    jnl = FileEntry{};
    if (!missing) return false;
    ResetStatus();
    return true;
  }
  const int64_t size = FSize(jnl);
  if (size < 0) return false;
  if (size == 0) return true;
  std::string all(static_cast<size_t>(size), '\0');
  if (!FReadAt(jnl, 0, all.data(), all.size())) return false;
  if (JournalEntries(all) == 0) {
    // A torn first entry: its write in place never began. A read-only open leaves it.
    return readOnly || (FTruncate(jnl, 0) && FCommit(jnl));
  }
  if (readOnly) {
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  bool ok = true;
  ForEachEntry(all, [&](int64_t offset, const uint8_t* bytes, size_t n) {
    if (ok) ok = FWriteAt(data, offset, bytes, n);
  });
  return ok && FCommit(data) && FTruncate(jnl, 0) && FCommit(jnl);
}

bool RecoverJournalOf(const std::string& dataName) {
  FileEntry data(dataName);
  if (!FOpen(data, false, Sharing::kExclusive)) {
    // No data file: nothing to replay into (the caller reports what it finds).
    if (NetIsamStatus == status::kFileNotFound) ResetStatus();
    return NetIsamOK;
  }
  FileEntry jnl;
  const bool ok = JournalRecover(data, jnl, false);
  const uint16_t st = NetIsamStatus;
  if (jnl.IsOpen()) FClose(jnl);
  FClose(data);
  if (!ok) SetStatus(st);
  return ok;
}

// --- span undo ------------------------------------------------------------------------------

namespace {
constexpr uint8_t kUndoMagic[4] = {'T', 'R', 'U', '1'};
constexpr int kUndoHeader = 20;

bool OpenSpanUndo(FileBlock& fb) {
  if (fb.SpanUndoFile.IsOpen()) return true;
  const std::string name = JournalName(fb.DataFile.name);
  FileEntry f(name.substr(0, name.size() - 3) + "UND");
  if (!FOpen(f, false)) {
    if (NetIsamStatus != status::kFileNotFound) return false;
    ResetStatus();
    // Made under the write lock, so no other station is in a run that it could cut.
    if (!FCreate(f)) return false;
  }
  fb.SpanUndoFile = std::move(f);
  return true;
}
}  // namespace

bool SaveBeforeImage(FileBlock& fb, bool index, int64_t offset, size_t n) {
  FileEntry& file = index ? fb.IndexFile : fb.DataFile;
  const int64_t size = FSize(file);
  if (size < 0) return false;
  if (offset >= size || n == 0) return true;  // nothing there yet to put back
  const size_t keep =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset));
  if (!OpenSpanUndo(fb)) return false;
  std::vector<uint8_t> rec(kUndoHeader + keep);
  std::memcpy(rec.data(), kUndoMagic, 4);
  Put32(rec.data() + 4, index ? 1 : 0);
  Put64(rec.data() + 8, static_cast<uint64_t>(offset));
  Put32(rec.data() + 16, static_cast<int32_t>(keep));
  if (!FReadAt(file, offset, rec.data() + kUndoHeader, keep)) return false;
  if (!FWriteAt(fb.SpanUndoFile, fb.SpanUndoEnd, rec.data(), rec.size())) return false;
  fb.SpanUndoEnd += static_cast<int64_t>(rec.size());
  return true;
}

bool UndoDeadSpan(FileBlock& fb, bool* undone) {
  *undone = false;
  if (!OpenSpanUndo(fb)) return false;
  const int64_t size = FSize(fb.SpanUndoFile);
  if (size < 0) return false;
  fb.SpanUndoEnd = 0;
  if (size == 0) return true;
  std::string all(static_cast<size_t>(size), '\0');
  if (!FReadAt(fb.SpanUndoFile, 0, all.data(), all.size())) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  struct Rec {
    bool index;
    int64_t offset;
    const uint8_t* bytes;
    size_t n;
  };
  std::vector<Rec> recs;
  for (int64_t at = 0; at + kUndoHeader <= size;) {
    const uint8_t* h = p + at;
    if (std::memcmp(h, kUndoMagic, 4) != 0) break;
    const int64_t n = static_cast<uint32_t>(Get32(h + 16));
    if (at + kUndoHeader + n > size) break;
    recs.push_back({Get32(h + 4) != 0, static_cast<int64_t>(Get64(h + 8)), h + kUndoHeader,
                    static_cast<size_t>(n)});
    at += kUndoHeader + n;
  }
  for (auto it = recs.rbegin(); it != recs.rend(); ++it)
    if (!FWriteAt(it->index ? fb.IndexFile : fb.DataFile, it->offset, it->bytes, it->n))
      return false;
  *undone = !recs.empty();
  return FTruncate(fb.SpanUndoFile, 0);
}

bool EndSpan(FileBlock& fb) {
  fb.SpanUndo = false;
  if (!fb.SpanUndoFile.IsOpen() || fb.SpanUndoEnd == 0) return true;
  fb.SpanUndoEnd = 0;
  return FTruncate(fb.SpanUndoFile, 0);
}

bool UndoDeadSpanAtOpen(FileBlock& fb) {
  const std::string name = JournalName(fb.DataFile.name);
  const std::string undo = name.substr(0, name.size() - 3) + "UND";
  if (!FExists(undo)) return true;
  bool undone = false;
  if (!UndoDeadSpan(fb, &undone)) return false;
  if (undone) {
    if (!ReadDataHeaderInto(fb)) return false;
    for (int k = 1; k <= fb.NrKeys; ++k)
      if (!ReadKeyHeader(fb, k)) return false;
    if (!FCommit(fb.DataFile) || (fb.NrKeys > 0 && !FCommit(fb.IndexFile))) return false;
  }
  FClose(fb.SpanUndoFile);
  return FDelete(undo);
}

}  // namespace tres::engine
