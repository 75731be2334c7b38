// Making and opening a FileBlock: the new files of MakeFileBlock, and the steps of
// OpenFileBlock (DiaFile, data and index files, headers checked against the files).
#include <new>

#include "engine/internal/extension.h"
#include "engine/internal/fileblock.h"
#include "engine/internal/journal.h"
#include "engine/internal/page_stack.h"

namespace tres::engine {

// --- MakeFileBlock ------------------------------------------------------------------------------

namespace {

void Make(std::string_view name, int32_t recLen, uint16_t numKeys,
          std::span<const KeyDescription> keys, bool commit) {
  OpScope op;
  if (!op.Ok()) return;
  if (recLen < kMinRecLen) SetStatus(status::kRecLenTooSmall);
  if (numKeys > kMaxKeys) SetStatus(status::kTooManyKeys);
  if (!HeapAvailable(225)) SetStatus(status::kMakeNoMemory);
  if (!NetIsamOK) return;

  // The committed make builds the pair under names of its own and puts it in place name by
  // name, the data file last: a start never finds N.DAT before both files are complete and
  // durable, and one that finds no N.DAT makes the pair again.
  const std::string dataName = FileBlockFileName(name, "DAT");
  const std::string indexName = FileBlockFileName(name, "IX");
  FileEntry data(commit ? dataName + "$" : dataName);
  FileEntry index(commit ? indexName + "$" : indexName);
  std::string dia = FileBlockFileName(name, "DIA");
  // A journal of an earlier file of the name would be replayed into the new one.
  FDelete(FileBlockFileName(name, "JNL"));
  FDelete(FileBlockFileName(name, "UND"));
  FDelete(indexName);
  FDelete(dia);
  FDelete(dataName);
  if (commit) {
    FDelete(data.name);
    FDelete(index.name);
  }
  ResetStatus();

  // The key layout is worked out first; a bad key length is reported when the index file
  // would be made, after the data file, which is then removed again.
  std::vector<KeyHeader> headers;
  std::vector<int32_t> offsets;
  int32_t rowSize = 0;
  bool badKey = false;
  try {
    for (int i = 0; i < numKeys; ++i) {
      KeyDescription kd =
          static_cast<size_t>(i) < keys.size() ? keys[static_cast<size_t>(i)] : KeyDescription{};
      if (kd.KeyLen < 1 || kd.KeyLen > kMaxKeyLen) badKey = true;
      KeyHeader h;
      h.PageLen = PageLenFor(kd.KeyLen);
      h.AllowDups = kd.AllowDups ? 1 : 0;
      headers.push_back(h);
      offsets.push_back(rowSize);
      rowSize += h.PageLen;
    }
  } catch (const std::bad_alloc&) {
    SetStatus(status::kNoMemorySections);
    return;
  }

  auto cleanup = [&]() {
    uint16_t st = NetIsamStatus;
    if (index.IsOpen()) FClose(index);
    if (data.IsOpen()) FClose(data);
    FDelete(index.name);
    FDelete(data.name);
    if (commit) FDelete(indexName);
    NetIsamOK = false;
    NetIsamStatus = st;
  };

  if (!FCreate(data)) return cleanup();
  {
    DataHeader h;
    h.RecLen = recLen;
    h.NumKeys = numKeys;
    uint8_t hb[kDataHeaderSize];
    h.Encode(hb);
    if (!FZeroFill(data, 0, recLen) || !FWriteAt(data, 0, hb, sizeof hb)) return cleanup();
  }
  if ((commit && !FCommit(data)) || !FClose(data)) return cleanup();
  if (numKeys > 0) {
    if (badKey) {
      SetStatus(status::kBadKeyLen);
      return cleanup();
    }
    if (!FCreate(index)) return cleanup();
    if (!FZeroFill(index, 0, rowSize)) return cleanup();
    for (int i = 0; i < numKeys; ++i) {
      uint8_t kb[kKeyHeaderSize];
      headers[static_cast<size_t>(i)].Encode(kb);
      if (!FWriteAt(index, offsets[static_cast<size_t>(i)], kb, sizeof kb)) return cleanup();
    }
    if ((commit && !FCommit(index)) || !FClose(index)) return cleanup();
  }
  if (!commit) return;
  // Contents durable; the index takes its name (committed) before the data file takes its own.
  if (numKeys > 0 && (!FRename(index.name, indexName) || !FCommitDirectoryOf(dataName)))
    return cleanup();
  if (!FRename(data.name, dataName) || !FCommitDirectoryOf(dataName)) {
    const uint16_t st = NetIsamStatus;
    FDelete(data.name);
    FDelete(indexName);
    SetStatus(st);
    return;
  }
}

}  // namespace

void MakeFileBlock(std::string_view name, int32_t recLen, uint16_t numKeys,
                   std::span<const KeyDescription> keys) {
  Make(name, recLen, numKeys, keys, true);
}

void MakeUncommittedFileBlock(std::string_view name, int32_t recLen, uint16_t numKeys,
                              std::span<const KeyDescription> keys) {
  Make(name, recLen, numKeys, keys, false);
}

// --- OpenFileBlock ------------------------------------------------------------------------------

namespace {

// The headers must be consistent, and the slots and pages they count must exist in the files:
// the allocator appends behind them, and a header claiming more would make it write far
// beyond the end. Also notes the sizes for the mappings.
bool FilesHoldHeaders(FileBlock& fb) {
  int64_t dataSize = FSize(fb.DataFile);
  if (dataSize < 0) return false;
  int64_t indexSize = fb.NumKeys > 0 ? FSize(fb.IndexFile) : 0;
  if (indexSize < 0) return false;
  // The counters of every section must fit each other (a free chain cannot hold more slots
  // than exist).
  for (const SectionInfo& sec : fb.Sections) {
    if (sec.NumRec < 0 || sec.NumberFree < 0 || sec.NumberFree > sec.NumRec) {
      SetStatus(status::kRebuildNeeded);
      return false;
    }
  }
  const SectionInfo& d = fb.Data();
  if (dataSize < (static_cast<int64_t>(d.NumRec) + 1) * d.SectionLen ||
      (fb.NumKeys > 0 && indexSize < (static_cast<int64_t>(fb.Rows) + 1) * fb.RowSize)) {
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  if (fb.DataMapping.allowed) fb.DataMapping.size = dataSize;
  if (fb.IndexMapping.allowed) fb.IndexMapping.size = indexSize;
  return true;
}

// After a log was replayed: the head of every free chain must be a free slot (its link field
// not 0). A replay cut short by a full disk could leave a header whose chain starts at a
// record in use, which the next allocation would hand out over that record; such files are
// refused as a failed roll-back (10180), so that the application rebuilds them.
bool FreeChainHeadsHold(FileBlock& fb) {
  for (int s = 0; s <= fb.NumKeys; ++s) {
    const SectionInfo& sec = fb.Sections[static_cast<size_t>(s)];
    if (sec.FirstFree == -1) continue;
    uint8_t link[kSlotLinkSize];
    if (sec.FirstFree < 1 || sec.FirstFree > sec.NumRec ||
        !FReadAt(s == 0 ? fb.DataFile : fb.IndexFile, SlotOffset(fb, s, sec.FirstFree), link,
                 sizeof link) ||
        Get32(link) == 0) {
      SetStatus(status::kRollBackFailed);
      return false;
    }
  }
  return true;
}

// Opens the data and index files and reads the headers (step 4 of the open).
bool OpenFiles(FileBlock& fb, std::string_view name, const ext::OpenContext& ctx) {
  fb.DataFile.name = FileBlockFileName(name, "DAT");
  Sharing sharing = (ctx.readOnly || ctx.shared) ? Sharing::kShared : Sharing::kExclusive;
  if (!FOpen(fb.DataFile, ctx.readOnly, sharing)) return false;
  // Record writes a crash cut short are completed before anything reads the file. Stations
  // that share the files write in place (a journal of one station's writes is not the
  // others').
  if (!ctx.shared && !JournalRecover(fb.DataFile, fb.JournalFile, ctx.readOnly)) return false;
  fb.Journaling = !ctx.shared && !ctx.readOnly;
  uint8_t hb[kDataHeaderSize];
  if (!FReadAt(fb.DataFile, 0, hb, sizeof hb)) {
    // A data file too short for its header (cut by a crash right after it was made) holds no
    // record: it is rebuilt like a damaged one.
    if (NetIsamStatus == status::kShortRead) SetStatus(status::kRebuildNeeded);
    return false;
  }
  DataHeader h = DataHeader::Decode(hb);
  if (h.NumKeys > kMaxKeys) {
    SetStatus(status::kHeaderTooManyKeys);
    return false;
  }
  if (h.RecLen < kMinRecLen) {
    // No record can be addressed with such a length: the header is damaged.
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  if (!HeapAvailable(static_cast<int64_t>(h.NumKeys + 1) * sizeof(SectionInfo))) {
    SetStatus(status::kNoMemorySections);
    return false;
  }
  fb.NumKeys = h.NumKeys;
  fb.Sections.assign(static_cast<size_t>(h.NumKeys + 1), SectionInfo{});
  if (fb.NumKeys > 0) {
    fb.IndexFile.name = FileBlockFileName(name, "IX");
    if (!FOpen(fb.IndexFile, ctx.readOnly)) {
      if (NetIsamStatus != status::kTooManyOpenFiles && NetIsamStatus != status::kDriveNotReady)
        SetStatus(status::kRebuildNeeded);
      return false;
    }
  }
  fb.Rows = 0;
  fb.RowSize = 0;
  SectionInfo& d = fb.Data();
  d.FirstFree = h.FirstFree;
  d.NumberFree = h.NumberFree;
  d.NumRec = h.NumRec;
  d.SectionLen = h.RecLen;
  int32_t offset = 0;
  for (int k = 1; k <= fb.NumKeys; ++k) {
    uint8_t kb[kKeyHeaderSize];
    if (!FReadAt(fb.IndexFile, offset, kb, sizeof kb)) {
      // An index too short for its key headers is rebuilt from the data file.
      if (NetIsamStatus == status::kShortRead) SetStatus(status::kRebuildNeeded);
      return false;
    }
    KeyHeader kh = KeyHeader::Decode(kb);
    if (kh.PageLen < kPageHeaderSize || (kh.PageLen - kPageHeaderSize) % kMaxEntries != 0) {
      SetStatus(status::kBadPageLen);
      return false;
    }
    int keyLen = (kh.PageLen - kPageHeaderSize) / kMaxEntries - kEntryFixed;
    if (keyLen < 1 || keyLen > kMaxKeyLen) {
      SetStatus(status::kBadDerivedKeyLen);
      return false;
    }
    SectionInfo& s = fb.Key(k);
    LoadKeyHeader(s, kh);
    s.KeyLen = static_cast<uint8_t>(keyLen);
    s.SectionOffset = offset;
    s.Refind = Engine().DefaultRefind;
    s.PathValid = false;
    s.Depth = 0;
    fb.Rows = std::max(fb.Rows, kh.NumPages);
    offset += kh.PageLen;
  }
  fb.RowSize = offset;
  fb.DataMapping.allowed = !ctx.netMode;
  fb.IndexMapping.allowed = !ctx.netMode && !ctx.saveMode && fb.NumKeys > 0;
  // Stores through the mappings only for one station without the log: the log's before-images
  // and the other stations' view of the files go by the write calls.
  fb.DataMapping.writeAllowed = fb.IndexMapping.writeAllowed =
      !ctx.netMode && !ctx.saveMode && !ctx.readOnly && !ctx.allReadOnly;
  if (!FilesHoldHeaders(fb)) return false;
  if (h.UpdateMark != 0) {
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  fb.Updating = false;
  return true;
}

}  // namespace

void OpenFileBlock(FileBlockHandle& out, std::string_view name, bool readOnlyMode,
                   bool allReadOnlyMode, bool saveMode, bool netMode) {
  OpScope op;
  if (!op.Ok()) return;
  ext::OpenContext ctx;
  ctx.allReadOnly = allReadOnlyMode;
  ctx.readOnly = readOnlyMode || allReadOnlyMode;
  ctx.saveMode = saveMode && !ctx.readOnly;
  ctx.netMode = netMode;
  ctx.shared = netMode && !Engine().SingleUser;
  ctx.lockDuringOpen = ctx.shared && !ctx.allReadOnly;
  ctx.needDia = netMode ? !ctx.allReadOnly : ctx.saveMode;
  ctx.dia.name = FileBlockFileName(name, "DIA");
  if (!ext::OpenDia(ctx)) {
    ext::AbortDia(ctx, nullptr);
    return;
  }

  FileBlock* fb = nullptr;
  auto fail = [&]() {
    uint16_t st = NetIsamStatus;
    if (fb != nullptr) {
      RemoveFromOpenList(fb);
      DropPages(*fb);
      CloseFiles(*fb);
      // Held by the FileBlock once the DiaFile steps have finished.
      if (fb->DiaFile.IsOpen()) FClose(fb->DiaFile);
    }
    ext::AbortDia(ctx, fb);
    if (fb != nullptr) ReleaseFileBlock(fb);
    if (ctx.shared && st == status::kDosFailure) st = status::kInUseByOthers;
    NetIsamOK = false;
    NetIsamStatus = st;
  };

  if (!HeapAvailable(225)) {
    SetStatus(status::kOpenNoMemory);
    return fail();
  }
  try {
    fb = NewFileBlock();
  } catch (const std::bad_alloc&) {
    SetStatus(status::kOpenNoMemory);
    return fail();
  }
  fb->Serial = Engine().NextSerial++;
  fb->ReadOnly = ctx.readOnly;
  fb->AllReadOnly = ctx.allReadOnly;
  fb->SaveMode = ctx.saveMode;
  fb->NetMode = ctx.netMode;
  fb->Shared = ctx.shared;
  try {
    if (!OpenFiles(*fb, name, ctx)) return fail();
    Engine().OpenList.push_back(fb);
  } catch (const std::bad_alloc&) {
    SetStatus(status::kOpenNoMemory);
    return fail();
  }
  if (!ext::FinishDia(*fb, ctx)) return fail();
  if (!ctx.shared && !ctx.readOnly && !UndoDeadSpanAtOpen(*fb)) return fail();
  // Again after a roll-back of a leftover log, which may have rewritten files and headers.
  if (!FilesHoldHeaders(*fb)) return fail();
  if (ctx.diaExisted && !fb->Shared && !FreeChainHeadsHold(*fb)) return fail();
  fb->ValidMark = kValidMark;
  out = fb->Handle;
}

}  // namespace tres::engine
