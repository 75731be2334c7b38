// The engine as a whole and the life of a FileBlock: start and shutdown, names, flushing and
// closing, and the checks around every public operation. Making and opening a FileBlock are in
// fileblock_open.cc.
#include "engine/internal/fileblock.h"

#include <algorithm>
#include <memory>

#include "engine/internal/extension.h"
#include "engine/internal/journal.h"
#include "engine/internal/net_driver.h"
#include "engine/internal/page_stack.h"

namespace tres::engine {

RebuildProgressProc RebuildProgress;

namespace {
EngineState gEngine;

struct Slot {
  std::unique_ptr<FileBlock> fb;
  uint32_t generation = 1;
};
// Slot n of a handle is gSlots[n - 1]; gFree holds the free slots that are not retired, the one
// freed last at the back.
std::vector<Slot> gSlots;
std::vector<uint32_t> gFree;
}  // namespace

FileBlock* NewFileBlock() {
  auto fb = std::make_unique<FileBlock>();
  if (gFree.empty()) {
    gFree.reserve(gSlots.size() + 1);
    gSlots.emplace_back();
    gFree.push_back(static_cast<uint32_t>(gSlots.size()));
  }
  const uint32_t n = gFree.back();
  gFree.pop_back();
  Slot& slot = gSlots[n - 1];
  fb->Handle = FileBlockHandle{n, slot.generation};
  slot.fb = std::move(fb);
  return slot.fb.get();
}

void ReleaseFileBlock(FileBlock* fb) {
  const uint32_t n = fb->Handle.slot;
  if (n < 1 || n > gSlots.size() || gSlots[n - 1].fb.get() != fb) return;
  Slot& slot = gSlots[n - 1];
  // Whatever a path left open is closed with the FileBlock (its FileEntries own the files).
  slot.fb.reset();
  if (++slot.generation != kRetiredGeneration) gFree.push_back(n);
}

FileBlock* Resolve(FileBlockHandle h) {
  if (h.slot < 1 || h.slot > gSlots.size()) return nullptr;
  const Slot& slot = gSlots[h.slot - 1];
  if (slot.generation != h.generation || slot.fb == nullptr) return nullptr;
  return slot.fb->ValidMark == kValidMark ? slot.fb.get() : nullptr;
}

SlotTableSize FileBlockSlots() {
  SlotTableSize size;
  size.slots = gSlots.size();
  for (const Slot& slot : gSlots) size.retired += slot.generation == kRetiredGeneration;
  return size;
}

bool SetFreeSlotGeneration(uint32_t n, uint32_t generation) {
  if (n < 1 || n > gSlots.size() || gSlots[n - 1].fb != nullptr) return false;
  Slot& slot = gSlots[n - 1];
  const bool wasFree = slot.generation != kRetiredGeneration;
  slot.generation = generation;
  const bool isFree = generation != kRetiredGeneration;
  if (wasFree && !isFree) gFree.erase(std::remove(gFree.begin(), gFree.end(), n), gFree.end());
  if (!wasFree && isFree) gFree.push_back(n);
  return true;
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

OpScope::OpScope(FileBlockHandle h, unsigned needs, int keyNr) {
  ResetStatus();
  // The common case in a few tests: a FileBlock of this station alone (no lock steps) and a key
  // number in range, or none asked for. Anything else runs the whole entry check.
  FileBlock* fb = gEngine.Initialised ? Resolve(h) : nullptr;
  if (fb != nullptr && fb->netInfo == nullptr &&
      (keyNr < 0 || (keyNr >= 1 && keyNr <= fb->NumKeys))) [[likely]] {
    fb_ = fb;
    ok_ = true;
    single_ = true;
    return;
  }
  Enter(h, needs, keyNr);
}

void OpScope::Enter(FileBlockHandle h, unsigned needs, int keyNr) {
  if (!gEngine.Initialised) {
    SetStatus(status::kNotInitialised);
    return;
  }
  FileBlock* fb = Resolve(h);
  if (fb == nullptr) {
    SetStatus(status::kNoFileBlock);
    return;
  }
  fb_ = fb;
  // The lock steps concern only FileBlocks with network state.
  if (fb->netInfo != nullptr && !ext::EntryNet(*fb, needs & kNeedWriteLock)) return;
  if (keyNr >= 0 && (keyNr < 1 || keyNr > fb->NumKeys)) {
    SetStatus(status::kBadKeyNr);
    return;
  }
  if (fb->netInfo != nullptr && !ext::EntryNet(*fb, needs & kNeedReadLock)) return;
  ok_ = true;
}

void OpScope::Exit() {
  if (fb_ == nullptr || !gEngine.Initialised || NetIsamStatus == status::kNoFileBlock) return;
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

platform::FileSystem& EngineFiles() {
  return gEngine.Machine != nullptr ? platform::FilesOf(*gEngine.Machine) : platform::PosixFiles();
}

platform::Clock* EngineClock() {
  return gEngine.Machine != nullptr ? gEngine.Machine->clock : nullptr;
}

uint32_t InitializeNetIsam(platform::Platform& machine, uint8_t networkType, int32_t heapSpec,
                           uint16_t) {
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
  gEngine.Machine = &machine;
  gEngine.Initialised = true;
  return n;
}

void ShutdownNetIsam() {
  OpScope op;
  if (!op.Ok()) return;
  CloseAllFileBlocks();
  if (!NetIsamOK) return;
  gEngine.Initialised = false;
  gEngine.Machine = nullptr;
  FreePageStack();
  net::ShutdownDriver();
}

void SetCommitAfterMark(bool on) {
  OpScope op;
  if (!op.Ok()) return;
  gEngine.CommitAfterMark = on;
}

bool IsNetFileBlock(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  return op.Ok() && op.Block()->netInfo != nullptr;
}

uint16_t StationNumber(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok() || op.Block()->netInfo == nullptr) return 0;
  return ext::StationOf(*op.Block());
}

// --- Flush and close ----------------------------------------------------------------------------

void FlushFileBlock(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  if (!fb->Updating || fb->SaveMode) return;
  if (fb->NetMode) {
    if (!ext::FlushNet(*fb)) return;
    if (fb->NumKeys > 0 && !FCommit(fb->IndexFile)) return;
  } else {
    // Records held back first: the index that points at them is committed next. A failure
    // leaves behindLost, which keeps the UpdateMark in every later header.
    if (!FWriteHeld(fb->DataFile)) return;
    if (!FlushFileBlockPages(*fb, false)) return;
    // The index reaches the disk before the header that declares the files consistent.
    if (fb->NumKeys > 0 && !FCommit(fb->IndexFile)) return;
    if (!WriteCleanHeader(*fb)) return;
  }
  fb->Updating = false;
}

void SetWriteBehind(FileBlockHandle h, bool on) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  if (!on) {
    fb->DataFile.writeBehind = false;
    FWriteHeld(fb->DataFile);
    return;
  }
  fb->DataFile.writeBehind = !fb->Shared && !fb->SaveMode && !fb->ReadOnly && !fb->NetMode;
}

namespace {

// CloseFileBlock after the entry check. Returns with the status set on failure; true when the
// FileBlock was freed (also when its network state could not be released cleanly: 10160).
bool CloseOne(FileBlock& fb, OpScope& op) {
  if (!InOpenList(&fb)) {
    SetStatus(status::kNotInOpenList);
    return false;
  }
  if (!ext::CloseNetRelease(fb)) return false;
  // With the log the journal is emptied alone: the log's own order makes the rest durable.
  if (fb.SaveMode && !JournalClear(fb)) return false;
  if (!fb.Shared && !fb.SaveMode && !fb.ReadOnly) {
    if (fb.NumKeys > 0) {
      if (!FlushFileBlockPages(fb, true)) return false;
      if (!FCommit(fb.IndexFile)) return false;
    }
    if (!WriteCleanHeader(fb)) return false;
  }
  bool finished = ext::CloseNetFinish(fb);
  DropPages(fb);
  CloseFiles(fb);
  RemoveFromOpenList(&fb);
  op.Forget();
  ReleaseFileBlock(&fb);
  ResetStatus();
  if (!finished) SetStatus(status::kCloseFailed);
  return true;
}

// Ends an open FileBlock without writing anything back (neither the changed pages nor the
// records held back) and frees it.
void Abandon(FileBlock& fb) {
  DropPages(fb);
  fb.DataFile.behind.clear();
  if (fb.DiaFile.IsOpen()) FClose(fb.DiaFile);
  CloseFiles(fb);
  RemoveFromOpenList(&fb);
  ReleaseFileBlock(&fb);
}

}  // namespace

void AbandonFileBlock(FileBlockHandle& h) {
  FileBlock* fb = Resolve(h);
  if (fb == nullptr || !InOpenList(fb)) return;
  Abandon(*fb);
  h = FileBlockHandle{};
}

void BeginUpdate(FileBlockHandle h) {
  OpScope op(h, kNeedWriteLock);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  MarkUpdate(*fb);
}

void KeepUpdateMark(FileBlockHandle h) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  fb->KeepMark = true;
  if (fb->ReadOnly) return;
  const uint8_t one = 1;
  if (FWriteAt(fb->DataFile, kUpdateMarkOffset, &one, 1)) FCommit(fb->DataFile);
}

void SetJournaling(FileBlockHandle h, bool on) {
  OpScope op(h, kNeedNothing);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  fb->Journaling = on && !fb->ReadOnly && !fb->Shared;
}

void CloseFileBlock(FileBlockHandle& fb) {
  OpScope op(fb, kNeedNothing);
  if (!op.Ok()) return;
  if (CloseOne(*op.Block(), op)) fb = FileBlockHandle{};
}

void CloseAllFileBlocks() {
  OpScope op;
  if (!op.Ok()) return;
  uint16_t first = 0;
  std::vector<FileBlock*> list = gEngine.OpenList;
  for (FileBlock* fb : list) {
    ResetStatus();
    OpScope inner(fb->Handle, kNeedNothing);
    if (inner.Ok()) CloseOne(*fb, inner);
    if (!NetIsamOK && first == 0) first = NetIsamStatus;
  }
  ResetStatus();
  if (first != 0) SetStatus(first);
}

void AbandonAllFileBlocks() {
  for (FileBlock* fb : std::vector(gEngine.OpenList)) Abandon(*fb);
}

int OpenFileBlockCount() {
  return static_cast<int>(gEngine.OpenList.size());
}

}  // namespace tres::engine
