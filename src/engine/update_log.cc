#include "engine/internal/update_log.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/internal/dia_format.h"
#include "engine/internal/extension.h"
#include "engine/internal/journal.h"
#include "engine/internal/page_stack.h"

namespace tres::engine {

namespace {

struct HeaderLog {
  std::vector<uint8_t> image0;  // the header as it was when the operation started
  int32_t chainHead = -1;       // the free-chain head the next allocation takes
};

// What the current operation has logged. The engine runs one operation at a time, so one
// record serves every FileBlock; it belongs to the FileBlock (and its open) named in it.
struct OpLog {
  const FileBlock* fb = nullptr;
  uint32_t serial = 0;
  std::map<int, HeaderLog> headers;
  std::set<std::pair<int, int32_t>> pages;
  int64_t appendAt = -1;  // end of the log, -1 until the first append of the operation
};
OpLog gOp;

OpLog& For(FileBlock& fb) {
  if (gOp.fb != &fb || gOp.serial != fb.Serial) {
    gOp = OpLog{};
    gOp.fb = &fb;
    gOp.serial = fb.Serial;
  }
  return gOp;
}

bool Append(FileBlock& fb, const std::vector<uint8_t>& rec) {
  OpLog& op = For(fb);
  if (op.appendAt < 0) {
    // The log of an operation starts right after the first byte; whatever else the DiaFile
    // holds now (a station area) is not a log and gives way.
    int64_t size = FSize(fb.DiaFile);
    if (size < 0) return false;
    if (size != 1 && !FTruncate(fb.DiaFile, 1)) return false;
    op.appendAt = 1;
  }
  if (!FWriteAt(fb.DiaFile, op.appendAt, rec.data(), rec.size())) return false;
  op.appendAt += static_cast<int64_t>(rec.size());
  return true;
}

// Replays one header record: re-links the slot the operation took from the free chain, then
// writes the image as the section's header and reads it back into the section. An image that
// does not fit the open files (another record length, page length or key count) is refused.
// The highest slot of a section that the file holds (-1 when its size cannot be had).
int64_t SlotsInFile(FileBlock& fb, int section) {
  FileEntry& f = section == 0 ? fb.DataFile : fb.IndexFile;
  int64_t size = FSize(f);
  int64_t slot = section == 0 ? fb.Data().SectionLen : fb.RowSize;
  return size < 0 || slot <= 0 ? -1 : size / slot - 1;
}

bool ReplayHeader(FileBlock& fb, int section, const uint8_t* image, int32_t relink) {
  SectionInfo& s = fb.Sections[static_cast<size_t>(section)];
  if (section == 0) {
    DataHeader h = DataHeader::Decode(image);
    if (h.RecLen != s.SectionLen || (h.NumKeys & 0xFF) != fb.NumKeys) return false;
  } else if (KeyHeader::Decode(image).PageLen != s.SectionLen) {
    return false;
  }
  if (relink != dia::kRelinkNone) {
    // Only slots that existed before the operation can be linked (the image's count, which
    // the section's present count never falls below); anything else is a damaged log, and
    // would write far beyond the end of the file.
    int32_t taken = dia::ImageFirstFree(image);
    int64_t limit =
        std::min<int64_t>({dia::ImageHighestSlot(image), s.NumRec, SlotsInFile(fb, section)});
    bool relinkOk = relink == -1 || (relink >= 0 && relink <= limit);
    if (taken < 1 || taken > limit || !relinkOk) return false;
    s.FirstFree = relink;
    if (!ReleaseSlot(fb, section, taken)) return false;
  }
  bool ok = section == 0
                ? FWriteAt(fb.DataFile, 0, image, kDataHeaderSize) && ReadDataHeaderInto(fb)
                : FWriteAt(fb.IndexFile, s.SectionOffset, image, kKeyHeaderSize) &&
                      ReadKeyHeader(fb, section);
  s.Modified = false;
  return ok;
}

// Writes a page record's page to its place: Count, P0 and the entries; the rest of the slot
// stays as it is on disk.
bool ReplayPage(FileBlock& fb, int keyNr, int count, const uint8_t* entries, int32_t pageNr,
                int32_t p0) {
  int es = fb.Key(keyNr).KeyLen + kEntryFixed;
  std::vector<uint8_t> page(static_cast<size_t>(kPageHeaderSize + count * es));
  PageView view(page.data(), fb.Key(keyNr).KeyLen);
  view.SetCount(count);
  view.SetP0(p0);
  std::copy_n(entries, count * es, view.Entry(1));
  return FWriteAt(fb.IndexFile, SlotOffset(fb, keyNr, pageNr), page.data(), page.size());
}

// Reads the log from offset 1 and replays it. Sets *marker when it ended with 2000.
bool Replay(FileBlock& fb, bool* marker) {
  FileEntry& d = fb.DiaFile;
  int64_t size = FSize(d);
  if (size < 0) return false;
  uint8_t first = 0;
  if (size >= 1 && !FReadAt(d, 0, &first, 1)) return false;
  if (!FWriteAt(d, 0, &first, 1)) return false;
  if (size < 1) size = 1;
  int64_t pos = 1;
  std::vector<uint8_t> rec;
  *marker = false;
  while (pos + 2 <= size) {
    uint8_t t[dia::kRecordPrefix];
    if (!FReadAt(d, pos, t, 2)) return false;
    uint16_t tag = dia::RecordTag(t);
    if (tag == dia::kMarker) {
      *marker = true;
      return true;
    }
    if (tag >= 1 && tag <= dia::kMaxPageTag) {
      if (pos + static_cast<int64_t>(dia::kRecordPrefix) > size) return true;  // cut short
      if (!FReadAt(d, pos + 2, t + 2, 2)) return false;
      int keyNr = dia::PageRecordKeyNr(t);
      if (keyNr < 1 || keyNr > fb.NumKeys) return false;
      int es = fb.Key(keyNr).KeyLen + kEntryFixed;
      size_t len = dia::PageRecordSize(tag, es);
      if (pos + static_cast<int64_t>(len) > size) return true;
      rec.resize(len);
      if (!FReadAt(d, pos, rec.data(), len)) return false;
      const dia::PageRecord page = dia::DecodePageRecord(rec.data(), es);
      // A logged page existed before the operation: it lies within the rows of the file.
      if (page.pageNr < 1 || page.pageNr > SlotsInFile(fb, keyNr)) return false;
      if (!ReplayPage(fb, keyNr, page.count, page.entries, page.pageNr, page.p0)) return false;
      pos += static_cast<int64_t>(len);
    } else if (tag == dia::kHeaderTag) {
      if (pos + static_cast<int64_t>(dia::kHeaderRecordSize) > size) return true;
      rec.resize(dia::kHeaderRecordSize);
      if (!FReadAt(d, pos, rec.data(), rec.size())) return false;
      const dia::HeaderRecord header = dia::DecodeHeaderRecord(rec.data());
      if (header.section > fb.NumKeys) return false;
      if (!ReplayHeader(fb, header.section, header.image, header.relink)) return false;
      pos += static_cast<int64_t>(dia::kHeaderRecordSize);
    } else {
      return false;
    }
  }
  return true;
}

// After the replay the headers on disk are the ones from before the operation: every header an
// operation changes is logged before it is written. The copies in memory may hold changes
// the operation made before it failed (a slot counted, a row appended), so they are read again.
bool ReloadHeaders(FileBlock& fb) {
  if (!ReadDataHeaderInto(fb)) return false;
  fb.Data().Modified = false;
  for (int k = 1; k <= fb.NumKeys; ++k) {
    if (!ReadKeyHeader(fb, k)) return false;
    fb.Key(k).Modified = false;
    fb.Rows = std::max(fb.Rows, fb.Key(k).NumRec);
  }
  return true;
}

// A record that re-links the slot named in its image, followed by the operation's first image,
// written with one call: the first record alone would leave the header pointing at that slot.
std::vector<uint8_t> RelinkPair(uint16_t section, const std::vector<uint8_t>& named, int32_t relink,
                                const std::vector<uint8_t>& image0) {
  std::vector<uint8_t> pair = dia::EncodeHeaderRecord(section, named, relink);
  std::vector<uint8_t> second = dia::EncodeHeaderRecord(section, image0, dia::kRelinkNone);
  pair.insert(pair.end(), second.begin(), second.end());
  return pair;
}

bool CommitFiles(FileBlock& fb) {
  if (!FCommit(fb.DataFile)) return false;
  return fb.NumKeys == 0 || FCommit(fb.IndexFile);
}

}  // namespace

namespace ext {

void BeginLogOp(FileBlock& fb) {
  gOp = OpLog{};
  gOp.fb = &fb;
  gOp.serial = fb.Serial;
}

bool LogHeader(FileBlock& fb, int section, const uint8_t* image, int32_t relink) {
  OpLog& op = For(fb);
  auto it = op.headers.find(section);
  if (it == op.headers.end()) {
    std::vector<uint8_t> img(image, image + dia::kHeaderImageSize);
    if (!Append(fb, dia::EncodeHeaderRecord(static_cast<uint16_t>(section), img, relink)))
      return false;
    HeaderLog h;
    h.image0 = std::move(img);
    h.chainHead = relink != dia::kRelinkNone ? relink : dia::ImageFirstFree(image);
    op.headers.emplace(section, std::move(h));
    return true;
  }
  if (relink == dia::kRelinkNone) return true;
  // A further slot taken from the free chain: the replay must link it back (its link field
  // was overwritten) and then restore the first image once more.
  HeaderLog& h = it->second;
  if (h.chainHead >= 1) {
    std::vector<uint8_t> img = h.image0;
    dia::SetImageFirstFree(img.data(), h.chainHead);
    if (!Append(fb, RelinkPair(static_cast<uint16_t>(section), img, relink, h.image0)))
      return false;
  }
  h.chainHead = relink;
  return true;
}

bool LogRecordRelease(FileBlock& fb, const uint8_t* image, int32_t refNr) {
  OpLog& op = For(fb);
  if (op.headers.count(0) != 0) return true;
  std::vector<uint8_t> img(image, image + dia::kHeaderImageSize);
  std::vector<uint8_t> named = img;
  dia::SetImageFirstFree(named.data(), refNr);
  if (!Append(fb, RelinkPair(0, named, 0, img))) return false;
  HeaderLog h;
  h.image0 = std::move(img);
  h.chainHead = dia::ImageFirstFree(image);
  op.headers.emplace(0, std::move(h));
  return true;
}

bool LogPage(FileBlock& fb, PageBuffer& buf) {
  OpLog& op = For(fb);
  if (!op.pages.insert({buf.KeyNr, buf.PageNr}).second) return true;
  PageView v = buf.View();
  int count = v.Count();
  // A page without entries cannot be a page record; an operation only meets one after it has
  // emptied it itself, and then its before-image is in the log already.
  if (count < 1 || count > dia::kMaxPageTag) return true;
  std::span<const uint8_t> entries(v.Entry(1), static_cast<size_t>(count * v.EntrySize()));
  if (!Append(fb, dia::EncodePageRecord(
                      static_cast<uint16_t>(buf.KeyNr), static_cast<uint16_t>(count), entries,
                      static_cast<uint32_t>(buf.PageNr), static_cast<uint32_t>(v.P0()))))
    return false;
  buf.Logged = true;
  return true;
}

bool CommitLog(FileBlock& fb) {
  if (!fb.Shared && !FCommit(fb.DiaFile)) return false;
  ClearLoggedFlags();
  return true;
}

bool ClearLog(FileBlock& fb) {
  BeginLogOp(fb);
  if (!FTruncate(fb.DiaFile, 1)) return false;
  gOp.appendAt = 1;
  // The operation's own changes are committed by now. Should the emptied log not reach the
  // disk, a crash can only bring back a log that rolls the operation back as a whole, so a
  // failing commit here does not make the operation fail.
  if (!fb.Shared && !FCommit(fb.DiaFile)) ClearStatus();
  return true;
}

bool RollBack(FileBlock& fb) {
  if (fb.ReadOnly) {
    SetStatus(status::kRollBackReadOnly);
    return false;
  }
  // The journal's entries are in place and durable before the roll-back rewrites places;
  // else the next open would replay them over what the roll-back restored.
  if (!JournalClear(fb)) {
    fb.LogBroken = true;
    SetStatus(status::kRollBackFailed);
    return false;
  }
  DropPages(fb);
  for (int k = 1; k <= fb.NumKeys; ++k) fb.Key(k).PathValid = false;
  bool marker = false;
  bool ok = Replay(fb, &marker) && ReloadHeaders(fb);
  if (ok) {
    // The restored headers and pages reach the disk before the log disappears.
    if (marker && !fb.Shared) ok = WriteDataHeader(fb) && CommitFiles(fb);
    if (!marker && !fb.Shared) ok = CommitFiles(fb);
  }
  if (ok) ok = ClearLog(fb);
  ClearLoggedFlags();
  if (!ok) {
    fb.LogBroken = true;
    SetStatus(status::kRollBackFailed);
    return false;
  }
  ClearStatus();
  return true;
}

}  // namespace ext

namespace ulog {

void Forget(const FileBlock& fb) {
  if (gOp.fb == &fb) gOp = OpLog{};
}

}  // namespace ulog

}  // namespace tres::engine
