// The data file's redo journal (layout and order in journal.h).
#include "engine/journal.h"

#include <cstring>
#include <vector>

#include "engine/layout.h"
#include "engine/status.h"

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
  if (!FWriteAt(fb.JournalFile, fb.JournalEnd, e.data(), e.size()) ||
      !FCommit(fb.JournalFile))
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

}  // namespace tres::engine
