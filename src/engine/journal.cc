// The data file's redo journal (layout and order in journal.h).
#include "engine/internal/journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/internal/status.h"
#include "engine/layout.h"

namespace tres::engine {

namespace {

constexpr uint8_t kOldMagic[4] = {'T', 'R', 'J', '1'};
constexpr int kOldEntryHeader = 24;
constexpr uint8_t kHeadMagic[4] = {'T', 'R', 'J', '2'};
constexpr uint8_t kByteEntryMagic[4] = {'T', 'R', 'J', 'E'};
constexpr uint8_t kEntryMagic[4] = {'T', 'R', 'J', 'F'};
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

// The word check (journal.h): two lanes over the 64-bit little-endian words of 16-byte steps,
// each word xored in, multiplied by the FNV prime and its high half folded into its low half
// (a step that maps the lane one to one, so a change in any word stays in the lane to its end,
// and high bits reach the low ones), the bytes after the last step one at a time into the
// first lane, the lanes joined at the end.
// A little-endian word in one load (Get64's loop of bytes is not merged into one).
uint64_t Word(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

uint64_t Words(uint64_t h, const uint8_t* p, size_t n) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t a = h, b = ~h;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a = (a ^ Word(p + i)) * kPrime;
    a ^= a >> 32;
    b = (b ^ Word(p + i + 8)) * kPrime;
    b ^= b >> 32;
  }
  for (; i < n; ++i) a = (a ^ p[i]) * kPrime;
  return a ^ (b * 0x9E3779B97F4A7C15ull);
}

// The check of an entry: over its head (all but the check's own 8 bytes) and its bytes, byte
// by byte (the heads, the first layout and the entries of magic TRJE) or by words (TRJF).
uint64_t Check(const uint8_t* head, size_t headLen, const uint8_t* bytes, size_t n,
               bool words = false) {
  constexpr uint64_t kBasis = 14695981039346656037ull;
  if (words) return Words(Words(kBasis, head, headLen), bytes, n);
  return Fnv(Fnv(kBasis, head, headLen), bytes, n);
}

// The current round of a journal of the present layout (the higher head that checks); 0 when
// neither checks.
uint64_t CurrentRound(const uint8_t* p, int64_t size) {
  uint64_t round = 0;
  for (int64_t at = 0; at + kJournalHeadSize <= std::min(size, kJournalEntriesAt);
       at += kJournalHeadSize) {
    const uint8_t* h = p + at;
    if (std::memcmp(h, kHeadMagic, 4) != 0 || Get64(h + 16) != Check(h, 16, nullptr, 0)) continue;
    round = std::max(round, Get64(h + 8));
  }
  return round;
}

bool OldLayout(const std::string& all) {
  return all.size() >= 4 && std::memcmp(all.data(), kOldMagic, 4) == 0;
}

// Calls fn(offset, bytes, n) for every whole entry of the current round, in order; the offset
// where they end.
template <typename Fn>
int64_t ForEachEntry(const std::string& all, Fn&& fn) {
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  const int64_t size = static_cast<int64_t>(all.size());
  const bool old = OldLayout(all);
  const uint64_t round = old ? 0 : CurrentRound(p, size);
  if (!old && round == 0) return 0;
  const int head = old ? kOldEntryHeader : kJournalEntryHeader;
  int64_t at = old ? 0 : kJournalEntriesAt;
  while (at + head <= size) {
    const uint8_t* h = p + at;
    const bool words = !old && std::memcmp(h, kEntryMagic, 4) == 0;
    if (!words && std::memcmp(h, old ? kOldMagic : kByteEntryMagic, 4) != 0) break;
    const uint32_t n = static_cast<uint32_t>(Get32(h + 4));
    const int64_t offset = static_cast<int64_t>(Get64(h + 8));
    if (n == 0 || n > kMaxEntryBytes || offset <= 0) break;
    if (!old && Get64(h + 16) != round) break;
    if (at + head + n > size) break;
    const uint8_t* bytes = h + head;
    if (Get64(h + head - 8) != Check(h, static_cast<size_t>(head - 8), bytes, n, words)) break;
    fn(offset, bytes, static_cast<size_t>(n));
    at += head + n;
  }
  return at;
}

std::string JournalName(const std::string& dataName) {
  // N.DAT -> N.JNL (the data file's name always ends in its extension).
  const size_t dot = dataName.rfind('.');
  return (dot == std::string::npos ? dataName : dataName.substr(0, dot)) + ".JNL";
}

// Writes and commits the head of round into its place: from its commit on, the round's
// entries are the journal's.
bool StartRound(FileEntry& jnl, uint64_t round) {
  uint8_t h[24] = {};
  std::memcpy(h, kHeadMagic, 4);
  Put64(h + 8, round);
  Put64(h + 16, Check(h, 16, nullptr, 0));
  return FWriteAt(jnl, static_cast<int64_t>(round % 2) * kJournalHeadSize, h, sizeof h) &&
         FCommit(jnl);
}

// The journal of fb open for entries: made, or made again in the present layout, when it is
// missing, short or has no head that checks (its name committed when it was made).
bool OpenJournal(FileBlock& fb) {
  if (fb.JournalFile.IsOpen()) return true;
  // Kept in fb only once its round has started: a failure on the way leaves it closed, and the
  // next change tries again from the start.
  FileEntry jnl(JournalName(fb.DataFile.name));
  bool made = false;
  if (!FOpen(jnl, false)) {
    if (NetIsamStatus != status::kFileNotFound) return false;
    ResetStatus();
    if (!FCreate(jnl)) return false;
    made = true;
  }
  const auto fail = [&jnl] {
    const uint16_t st = NetIsamStatus;
    FClose(jnl);
    SetStatus(st);
    return false;
  };
  uint64_t round = 0;
  const int64_t size = FSize(jnl);
  if (size < 0) return fail();
  if (size >= kJournalSize) {
    uint8_t heads[kJournalEntriesAt];
    if (!FReadAt(jnl, 0, heads, sizeof heads)) return fail();
    round = CurrentRound(heads, kJournalEntriesAt);
  }
  if (round == 0) {
    // No entry of this layout is in the file (entries follow a head's commit, and a head
    // that checks is never overwritten but by the next round's): zeros over all of it, so
    // that nothing left there can pass for an entry and the entries' pages are allocated.
    static const std::vector<uint8_t> zeros(static_cast<size_t>(kJournalSize), 0);
    if (!FWriteAt(jnl, 0, zeros.data(), zeros.size())) return fail();
    if (!StartRound(jnl, 1) || (made && !FCommitDirectoryOf(jnl.name))) return fail();
    round = 1;
  }
  // Else the current round holds no entry: every round that got entries was ended after they
  // were durable in place, by JournalClear (at the close, or when the room was full) or by the
  // replay at open.
  // The mapping for the entries, made by a first read through it (a write never makes one).
  // Only where the commit that follows every entry is a no-op: where it waits for the disk,
  // the write call costs less than the store (the commit makes the stored page read-only
  // again, and the next entry's store faults it writable: 10 to 15 us more per entry,
  // measured at 10^4 records, against about 1 us for the call).
  FileMapping& map = fb.JournalMapping;
  Unmap(map);
  map = FileMapping{};
  map.allowed = map.writeAllowed = fb.DataMapping.writeAllowed && !FCommitWaits();
  NoteWrite(map, kJournalSize);
  uint8_t first = 0;
  if (map.allowed && !MappedRead(jnl, map, 0, &first, 1)) {
    Unmap(map);
    return fail();
  }
  fb.JournalFile = std::move(jnl);
  fb.JournalRound = round;
  fb.JournalEnd = kJournalEntriesAt;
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
  if (!fb.JournalFile.IsOpen() || fb.JournalEnd <= kJournalEntriesAt) return true;
  if (!FCommit(fb.DataFile) || !StartRound(fb.JournalFile, fb.JournalRound + 1)) return false;
  ++fb.JournalRound;
  fb.JournalEnd = kJournalEntriesAt;
  return true;
}

bool JournaledDataWrite(FileBlock& fb, int64_t offset, const void* buf, size_t n) {
  if (!fb.Journaling || offset <= 0 || n == 0 || n > kMaxEntryBytes)
    return DataWrite(fb, offset, buf, n);
  if (!OpenJournal(fb)) return false;
  const int64_t entry = kJournalEntryHeader + static_cast<int64_t>(n);
  if (fb.JournalEnd + entry > kJournalSize && !JournalClear(fb)) return false;
  // One buffer for every entry (the engine runs on one thread).
  static std::vector<uint8_t> e;
  e.resize(static_cast<size_t>(entry));
  std::memcpy(e.data(), kEntryMagic, 4);
  Put32(e.data() + 4, static_cast<int32_t>(n));
  Put64(e.data() + 8, static_cast<uint64_t>(offset));
  Put64(e.data() + 16, fb.JournalRound);
  std::memcpy(e.data() + kJournalEntryHeader, buf, n);
  Put64(e.data() + 24, Check(e.data(), 24, e.data() + kJournalEntryHeader, n, true));
  // The entry is durable before the place is touched: from here on a replay completes the
  // write, whatever part of it reaches the place.
  if (!MappedWrite(fb.JournalFile, fb.JournalMapping, fb.JournalEnd, e.data(), e.size()) ||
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
  // The journal is opened again for entries on the first change (OpenJournal).
  const auto done = [&jnl](bool ok) {
    const uint16_t st = NetIsamStatus;
    FClose(jnl);
    jnl = FileEntry{};
    if (!ok) SetStatus(st);
    return ok;
  };
  const int64_t size = FSize(jnl);
  if (size < 0) return done(false);
  std::string all(static_cast<size_t>(std::min(size, kJournalSize)), '\0');
  if (!FReadAt(jnl, 0, all.data(), all.size())) return done(false);
  // A torn first entry: its write in place never began.
  if (JournalEntries(all) == 0) return done(true);
  if (readOnly) {
    SetStatus(status::kRebuildNeeded);
    return done(false);
  }
  bool ok = true;
  ForEachEntry(all, [&](int64_t offset, const uint8_t* bytes, size_t n) {
    if (ok) ok = FWriteAt(data, offset, bytes, n);
  });
  if (!ok || !FCommit(data)) return done(false);
  // Every entry is durable in place: the next round (or, in the first layout, a cut) ends them.
  if (OldLayout(all)) return done(FTruncate(jnl, 0) && FCommit(jnl));
  const uint64_t round = CurrentRound(reinterpret_cast<const uint8_t*>(all.data()), size);
  return done(StartRound(jnl, round + 1));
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
    for (int k = 1; k <= fb.NumKeys; ++k)
      if (!ReadKeyHeader(fb, k)) return false;
    if (!FCommit(fb.DataFile) || (fb.NumKeys > 0 && !FCommit(fb.IndexFile))) return false;
  }
  FClose(fb.SpanUndoFile);
  return FDelete(undo);
}

}  // namespace tres::engine
