// The engine as a whole and the life of a FileBlock: start and shutdown, names, flushing and
// closing, and the checks around every public operation. Making and opening a FileBlock are in
// fileblock_open.cc.
#include "engine/internal/fileblock.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "engine/internal/extension.h"
#include "engine/internal/journal.h"
#include "engine/internal/net_driver.h"
#include "engine/internal/page_stack.h"

namespace tres::engine {

RebuildProgressProc RebuildProgress;

namespace {
EngineState gEngine;
// Closed FileBlocks are kept (emptied, ValidMark 0) so that a stale handle is recognised
// instead of being read after it was freed.
std::deque<std::unique_ptr<FileBlock>> gClosed;
std::deque<std::unique_ptr<FileBlock>> gLive;
}  // namespace

FileBlock* NewFileBlock() {
  gLive.push_back(std::make_unique<FileBlock>());
  return gLive.back().get();
}

void ReleaseFileBlock(FileBlock* fb) {
  auto it = std::find_if(gLive.begin(), gLive.end(), [fb](auto& p) { return p.get() == fb; });
  if (it == gLive.end()) return;
  fb->ValidMark = 0;
  // Whatever a path left open is closed here: a kept FileBlock holds no descriptor.
  fb->DataFile = FileEntry{};
  fb->IndexFile = FileEntry{};
  fb->DiaFile = FileEntry{};
  fb->JournalFile = FileEntry{};
  fb->SpanUndoFile = FileEntry{};
  fb->Sections.clear();
  fb->Sections.shrink_to_fit();
  gClosed.push_back(std::move(*it));
  gLive.erase(it);
}

void RemoveFromOpenList(FileBlock* fb) {
  auto& l = gEngine.OpenList;
  l.erase(std::remove(l.begin(), l.end(), fb), l.end());
}

void CloseFiles(FileBlock& fb) {
  Unmap(fb.DataMapping);
  Unmap(fb.IndexMapping);
  Unmap(fb.JournalMapping);
  if (fb.IndexFile.IsOpen()) FClose(fb.IndexFile);
  if (fb.DataFile.IsOpen()) FClose(fb.DataFile);
  if (fb.JournalFile.IsOpen()) FClose(fb.JournalFile);
  if (fb.SpanUndoFile.IsOpen()) FClose(fb.SpanUndoFile);
}

EngineState& Engine() {
  return gEngine;
}

bool HeapAvailable(int64_t bytes) {
  return gEngine.HeapLimit < 0 || gEngine.HeapLimit >= bytes;
}
bool HeapTake(int64_t bytes) {
  if (gEngine.HeapLimit < 0) return true;
  if (gEngine.HeapLimit < bytes) return false;
  gEngine.HeapLimit -= bytes;
  return true;
}
void HeapGive(int64_t bytes) {
  if (gEngine.HeapLimit >= 0) gEngine.HeapLimit += bytes;
}

bool InOpenList(FileBlock* fb) {
  auto& l = gEngine.OpenList;
  return std::find(l.begin(), l.end(), fb) != l.end();
}

// --- Entry and exit checks ---------------------------------------------------------------------

OpScope::OpScope() {
  ResetStatus();
  if (!gEngine.Initialised) {
    SetStatus(status::kNotInitialised);
    return;
  }
  ok_ = true;
}

OpScope::OpScope(FileBlock* fb, unsigned needs, int keyNr) {
  ResetStatus();
  if (!gEngine.Initialised) {
    SetStatus(status::kNotInitialised);
    return;
  }
  if (fb == nullptr || fb->ValidMark != kValidMark) {
    SetStatus(status::kNoFileBlock);
    return;
  }
  fb_ = fb;
  // The lock steps concern only FileBlocks with network state.
  if (fb->netInfo != nullptr && !ext::EntryNet(*fb, needs & kNeedWriteLock)) return;
  if (keyNr >= 0 && (keyNr < 1 || keyNr > fb->NrKeys)) {
    SetStatus(status::kBadKeyNr);
    return;
  }
  if (fb->netInfo != nullptr && !ext::EntryNet(*fb, needs & kNeedReadLock)) return;
  ok_ = true;
}

OpScope::~OpScope() {
  if (!gEngine.Initialised || NetIsamStatus == status::kNoFileBlock) return;
  // Without network state the exit check only turns a DOS failure into a sharing conflict.
  if (fb_ != nullptr && fb_->ValidMark == kValidMark &&
      (fb_->netInfo != nullptr || NetIsamStatus == status::kDosFailure))
    ext::ExitNet(*fb_);
}

void OpScope::Forget() {
  fb_ = nullptr;
}

// --- Names ------------------------------------------------------------------------------------

std::string FileBlockFileName(std::string_view name, std::string_view ext) {
  // The name is a string of at most 192 characters before its blanks are removed.
  name = name.substr(0, 192);
  std::string n;
  for (char c : name)
    if (c != ' ') n.push_back(c);
  size_t semi = n.find(';');
  if (semi != std::string::npos) {
    bool index = ext == "IX" || ext == "ix";
    n = index ? n.substr(semi + 1) : n.substr(0, semi);
  }
  // An extension is a "." after which no directory separator follows.
  size_t dot = n.rfind('.');
  if (dot != std::string::npos && n.find_first_of("\\/", dot) == std::string::npos) {
    n.resize(dot + 1);
  } else {
    n.push_back('.');
  }
  n.append(ext);
  if (n.size() > 64) n.resize(64);
  return n;
}

// --- The engine -------------------------------------------------------------------------------

uint32_t InitializeNetIsam(uint8_t networkType, int32_t heapSpec, uint16_t) {
  ResetStatus();
  if (gEngine.Initialised) {
    SetStatus(status::kInitTwice);
    return 0;
  }
  gEngine.OpenList.clear();
  gEngine.CommitAfterMark = false;
  RebuildProgress = nullptr;
  if (!net::SelectDriver(networkType)) {
    if (NetIsamOK) SetStatus(status::kNetworkNotAvailable);
    return 0;
  }
  gEngine.NetworkType = networkType;
  gEngine.SingleUser = networkType == 0;
  uint32_t n = BuildPageStack(heapSpec);
  if (n < 8) {
    net::ShutdownDriver();
    return 0;
  }
  gEngine.Initialised = true;
  return n;
}

void ShutdownNetIsam() {
  OpScope op;
  if (!op.Ok()) return;
  CloseAllFileBlocks();
  if (!NetIsamOK) return;
  gEngine.Initialised = false;
  FreePageStack();
  net::ShutdownDriver();
}

void SetCommitAfterMark(bool on) {
  OpScope op;
  if (!op.Ok()) return;
  gEngine.CommitAfterMark = on;
}

bool IsNetFileBlock(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
  return op.Ok() && fb->netInfo != nullptr;
}

uint16_t StationNumber(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok() || fb->netInfo == nullptr) return 0;
  return ext::StationOf(*fb);
}

// --- Flush and close ----------------------------------------------------------------------------

void FlushFileBlock(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  if (!fb->Updating || fb->SaveMode) return;
  if (fb->NetMode) {
    if (!ext::FlushNet(*fb)) return;
    if (fb->NrKeys > 0 && !FCommit(fb->IndexFile)) return;
  } else {
    // Records held back first: the index that points at them is committed next. A failure
    // leaves behindLost, which keeps the UpdateMark in every later header.
    if (!FWriteHeld(fb->DataFile)) return;
    if (!FlushFileBlockPages(*fb, false)) return;
    // The index reaches the disk before the header that declares the files consistent.
    if (fb->NrKeys > 0 && !FCommit(fb->IndexFile)) return;
    if (!WriteCleanHeader(*fb)) return;
  }
  fb->Updating = false;
}

void SetWriteBehind(FileBlock* fb, bool on) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  if (!on) {
    fb->DataFile.writeBehind = false;
    FWriteHeld(fb->DataFile);
    return;
  }
  fb->DataFile.writeBehind = !fb->Shared && !fb->SaveMode && !fb->ReadOnly && !fb->NetMode;
}

namespace {

// CloseFileBlock without the entry check. Returns with the status set on failure.
void CloseOne(FileBlock*& fbp, OpScope& op) {
  FileBlock* fb = fbp;
  if (!InOpenList(fb)) {
    SetStatus(status::kNotInOpenList);
    return;
  }
  if (!ext::CloseNetRelease(*fb)) return;
  // With the log the journal is emptied alone: the log's own order makes the rest durable.
  if (fb->SaveMode && !JournalClear(*fb)) return;
  if (!fb->Shared && !fb->SaveMode && !fb->ReadOnly) {
    if (fb->NrKeys > 0) {
      if (!FlushFileBlockPages(*fb, true)) return;
      if (!FCommit(fb->IndexFile)) return;
    }
    if (!WriteCleanHeader(*fb)) return;
  }
  bool finished = ext::CloseNetFinish(*fb);
  uint16_t st = NetIsamStatus;
  DropPages(*fb);
  CloseFiles(*fb);
  RemoveFromOpenList(fb);
  op.Forget();
  ReleaseFileBlock(fb);
  fbp = nullptr;
  ResetStatus();
  if (!finished) {
    (void)st;
    SetStatus(status::kCloseFailed);
  }
}

}  // namespace

void AbandonFileBlock(FileBlock*& fb) {
  if (fb == nullptr || !InOpenList(fb)) return;
  // Nothing is written back: neither the changed pages nor the records held back.
  DropPages(*fb);
  fb->DataFile.behind.clear();
  if (fb->DiaFile.IsOpen()) FClose(fb->DiaFile);
  CloseFiles(*fb);
  RemoveFromOpenList(fb);
  ReleaseFileBlock(fb);
  fb = nullptr;
}

void BeginUpdate(FileBlock* fb) {
  OpScope op(fb, kNeedWriteLock);
  if (!op.Ok()) return;
  MarkUpdate(*fb);
}

void KeepUpdateMark(FileBlock* fb) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  fb->KeepMark = true;
  if (fb->ReadOnly) return;
  const uint8_t one = 1;
  if (FWriteAt(fb->DataFile, kUpdateMarkOffset, &one, 1)) FCommit(fb->DataFile);
}

void SetJournaling(FileBlock* fb, bool on) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  fb->Journaling = on && !fb->ReadOnly && !fb->Shared;
}

void CloseFileBlock(FileBlock*& fb) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  CloseOne(fb, op);
}

void CloseAllFileBlocks() {
  OpScope op;
  if (!op.Ok()) return;
  uint16_t first = 0;
  std::vector<FileBlock*> list = gEngine.OpenList;
  for (FileBlock* fb : list) {
    ResetStatus();
    OpScope inner(fb, kNeedNothing);
    if (inner.Ok()) CloseOne(fb, inner);
    if (!NetIsamOK && first == 0) first = NetIsamStatus;
  }
  ResetStatus();
  if (first != 0) SetStatus(first);
}

void AbandonAllFileBlocks() {
  for (FileBlock* fb : std::vector(gEngine.OpenList)) AbandonFileBlock(fb);
}

int OpenFileBlockCount() {
  return static_cast<int>(gEngine.OpenList.size());
}

}  // namespace tres::engine
