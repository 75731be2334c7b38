#include "access/record_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "access/rebuild.h"
#include "engine/layout.h"
#include "engine/rebuild.h"
#include "platform/platform.h"
#include "ui/message_line.h"
#include "ui/region.h"

namespace tres::access {

namespace st = engine::status;
using engine::NetIsamStatus;

namespace {

std::string WithKeyNr(std::string_view text, int keyNr) {
  return std::string(text) + std::to_string(keyNr);
}

// NextKey (direction > 0) or PrevKey, their end of the index and their name.
void StepKey(engine::FileBlockHandle fb, int keyNr, int direction, engine::RefNr& ref,
             std::string& key) {
  if (direction > 0) {
    engine::NextKey(fb, keyNr, ref, key);
  } else {
    engine::PrevKey(fb, keyNr, ref, key);
  }
}
uint16_t EndOf(int direction) {
  return direction > 0 ? engine::status::kNoNextKey : engine::status::kNoPrevKey;
}
std::string_view StepName(int direction) {
  return direction > 0 ? "NextKey" : "PrevKey";
}

std::string_view Cut30(std::string_view key) {
  return key.substr(0, engine::kMaxKeyLen);
}

// Every RecordFile alive, so that the system-error shutdown can detach them.
std::vector<RecordFile*>& LiveFiles() {
  static std::vector<RecordFile*> files;
  return files;
}

}  // namespace

void DetachAllRecordFiles() {
  for (RecordFile* f : LiveFiles()) {
    f->IsOpen_ = false;
    f->Block = {};
  }
}

RecordFile::RecordFile(platform::Platform& machine) : machine_(machine) {
  LiveFiles().push_back(this);
}

RecordFile::~RecordFile() {
  std::erase(LiveFiles(), this);
  // A normal end closes through Done; here the program is already on its way out (a system
  // error or another ProgramExit unwinding), and the engine's own shutdown writes back.
  if (IsOpen_ && Block) engine::CloseFileBlock(Block);
}

// --- the retry loop ---------------------------------------------------------------------------

template <typename Call>
bool RecordFile::Retry(Call call) {
  gaveUp_ = false;
  LastError_ = 0;
  for (;;) {
    call();
    LastError_ = 0;
    RetryPending_ = engine::ClassOf(engine::NetIsamStatus) == engine::StatusClass::kConflict;
    if (!RetryPending_) {
      RetryCount_ = 0;
      break;
    }
    ++RetryCount_;
    if (RetryCount_ <= MaxRetries_) {
      machine_.clock->DelayMs(RetryDelay_);
      continue;
    }
    const bool again = LockPrompt();
    LastError_ = NetIsamStatus;
    RetryCount_ = 0;
    if (!again) {
      gaveUp_ = true;
      return false;
    }
  }
  KeepStatus();
  return true;
}

void RecordFile::KeepStatus() {
  if (LastError_ == 0) LastError_ = NetIsamStatus;
}

bool RecordFile::Checked(bool ok, SystemErrorCode code, std::string_view text) {
  if (!ok) return false;
  if (LastError_ != 0) ReportError(code, text);
  return true;
}

bool RecordFile::LockPrompt() {
  ui::ShowMessage(ui::Context(machine_),
                  " " + DataFileName_ + "  File Is Locked By Another User. Press ESC");
  return machine_.keyboard->ReadKey() != platform::key::kEsc;
}

void RecordFile::ReportFailure(uint16_t status, SystemErrorCode code,
                               std::string_view operationText) {
  LastError_ = status;
  ReportError(code, operationText);
  std::abort();  // not reached: every ReportError ends the program
}

// Statuses by which a read shows the index damaged: a page or page reference that cannot be
// (10010), an entry naming a slot beyond the data file (10070) or a slot outside 1..NumRec or
// already free (10135), a broken free chain (10170). A lock refusal, a disk that does not
// answer or any other failure says nothing about the files and leaves them as they are.
static bool ShowsDamage(uint16_t status) {
  switch (status) {
    case st::kRebuildNeeded:
    case st::kShortRead:
    case st::kBadRefNr:
    case st::kFreeChainDamaged:
      return true;
    default:
      return false;
  }
}

void RecordFile::ReportError(SystemErrorCode code, std::string_view operationText) {
  const uint16_t status = LastError_;
  // A write that failed may have left a change half done (a record without its key, a key of
  // a record whose code changed), and a read that found the index damaged leaves it so for
  // every later start: in both cases the files stay marked through the shutdown, and the next
  // start rebuilds the index from the data file.
  const bool rebuildNext = code == system_error::kWritingFile ||
                           (code == system_error::kReadingFile && ShowsDamage(status));
  if (rebuildNext && IsOpen_ && Block) engine::KeepUpdateMark(Block);
  engine::UnlockFileBlock(Block);
  ShowSystemError(
      machine_,
      DataFileName_ + ", " + std::string(operationText) + ",  Error: " + std::to_string(status),
      code);
}

// --- engine-call operations -------------------------------------------------------------------

bool RecordFile::Open() {
  bool ok = Retry([&] { engine::OpenFileBlock(Block, BlockName_); });
  if (ok && LastError_ == 0 && engine::RecLength(Block) != RecLen_) {
    // Every record call moves RecLength bytes through RecBuf: a file whose header gives
    // another length is refused before any. It is not rebuilt either, as a rebuild would cut
    // its slots at the wrong length and then erase the old file.
    const int32_t found = engine::RecLength(Block);
    engine::CloseFileBlock(Block);
    Block = {};
    LastError_ = st::kRebuildNeeded;
    ReportError(system_error::kOpeningFile, "Open RecLen = " + std::to_string(found));
  }
  if (ok && LastError_ == 0) {
    for (int i = 1; i <= NumKeys_ && LastError_ == 0; ++i) {
      engine::SetRefind(Block, i, true);
      KeepStatus();
    }
    if (LastError_ == 0) {
      engine::SetCommitAfterMark(true);
      KeepStatus();
    }
  }
  if (!ok) return false;
  if (LastError_ != 0) {
    const bool tolerated = (RebuildIfDamaged_ && (LastError_ == st::kRebuildNeeded ||
                                                  LastError_ == st::kRollBackFailed)) ||
                           (CreateIfMissing_ && LastError_ == st::kFileNotFound);
    if (!tolerated) ReportError(system_error::kOpeningFile, "Open");
    // The FileBlock may have been opened before a later step failed.
    if (Block) engine::CloseFileBlock(Block);
    Block = {};
    IsOpen_ = false;
    return true;
  }
  IsOpen_ = true;
  return true;
}

bool RecordFile::Close() {
  if (!IsOpen_) return true;
  if (!Checked(Retry([&] { engine::CloseFileBlock(Block); }), system_error::kClosingFile, "Close"))
    return false;
  IsOpen_ = false;
  return !IsOpen_;
}

void RecordFile::Done() {
  Close();
}

bool RecordFile::NextKey(int keyNr) {
  if (!Retry([&] { engine::NextKey(Block, keyNr, RefNr, CurKey); })) return false;
  if (LastError_ == st::kNoNextKey) return false;
  if (LastError_ != 0)
    ReportError(system_error::kReadingFile, WithKeyNr("NextKey KeyNr = ", keyNr));
  if (CurKey.size() > engine::kMaxKeyLen) CurKey.resize(engine::kMaxKeyLen);
  return true;
}

bool RecordFile::ClearKey(int keyNr) {
  if (!Checked(Retry([&] { engine::ClearKey(Block, keyNr); }), system_error::kReadingFile,
               WithKeyNr("ClearKey KeyNr = ", keyNr)))
    return false;
  CurKey.clear();
  return true;
}

bool RecordFile::FileKeyExists(int keyNr, std::string_view key) {
  bool exists = false;
  if (!Checked(Retry([&] { exists = engine::KeyExists(Block, keyNr, RefNr, Cut30(key)); }),
               system_error::kReadingFile, WithKeyNr("FileKeyExists KeyNr = ", keyNr)))
    return false;
  return exists;
}

bool RecordFile::GetRec(uint8_t* buffer) {
  // Slots are numbered from 1, and a record in use has a zero link field (a freed slot holds
  // the free chain there): an index entry that names slot 0 or below, or a free slot, names
  // no record, which is damage like an entry beyond the end of the data file.
  if (RefNr <= 0) ReportFailure(st::kBadRefNr, system_error::kReadingFile, "GetRec");
  if (!Checked(Retry([&] { engine::GetRec(Block, RefNr, buffer, false); }),
               system_error::kReadingFile, "GetRec"))
    return false;
  if (engine::SlotLink(buffer) != 0)
    ReportFailure(st::kRebuildNeeded, system_error::kReadingFile, "GetRec");
  return true;
}

bool RecordFile::PutRec(const uint8_t* buffer) {
  return Checked(Retry([&] { engine::PutRec(Block, RefNr, buffer, false); }),
                 system_error::kWritingFile, "PutRec");
}

bool RecordFile::AddRec(const uint8_t* buffer) {
  return Checked(Retry([&] { engine::AddRec(Block, RefNr, buffer); }), system_error::kWritingFile,
                 "AddRec");
}

bool RecordFile::DeleteRec() {
  return Checked(Retry([&] { engine::DeleteRec(Block, RefNr); }), system_error::kWritingFile,
                 "DeleteRec");
}

bool RecordFile::FileEraseKey(int keyNr, std::string_view key) {
  return Checked(Retry([&] { engine::EraseKey(Block, keyNr, RefNr, Cut30(key)); }),
                 system_error::kWritingFile, WithKeyNr("FileEraseKey KeyNr ", keyNr));
}

bool RecordFile::LockFile() {
  return Checked(Retry([&] { engine::LockFileBlock(Block); }), system_error::kWritingFile,
                 "LockFile");
}

bool RecordFile::UnLockFile() {
  return Checked(Retry([&] { engine::UnlockFileBlock(Block); }), system_error::kWritingFile,
                 "UnLockFile");
}

int32_t RecordFile::FileUsedRecs() {
  int32_t n = 0;
  Checked(Retry([&] { n = engine::UsedRecs(Block); }), system_error::kReadingFile, "FileUsedRecs");
  return n;
}

int32_t RecordFile::FileFreeRecs() {
  int32_t n = 0;
  Checked(Retry([&] { n = engine::FreeRecs(Block); }), system_error::kReadingFile, "FileFreeRecs");
  return n;
}

// Each try starts from the caller's entry again: a try cut short by a conflict may have
// changed it.
template <typename Call>
RecordFile::Browse RecordFile::Browsed(engine::RefNr& ref, std::string& key, Call call,
                                       uint16_t endStatus, std::string_view operation, int keyNr) {
  const engine::RefNr fromRef = ref;
  const std::string fromKey = key;
  if (!Retry([&] {
        ref = fromRef;
        key = fromKey;
        call();
      }))
    return Browse::kGaveUp;
  if (LastError_ == 0) return Browse::kFound;
  if (LastError_ == endStatus) return Browse::kEnd;
  ReportFailure(LastError_, system_error::kReadingFile,
                WithKeyNr(std::string(operation) + " KeyNr = ", keyNr));
}

RecordFile::Browse RecordFile::BrowseEdge(int keyNr, int direction, engine::RefNr& ref,
                                          std::string& key) {
  ref = 0;
  key.clear();
  return Browsed(
      ref, key,
      [&] {
        engine::ClearKey(Block, keyNr);
        StepKey(Block, keyNr, direction, ref, key);
      },
      EndOf(direction), StepName(direction), keyNr);
}

RecordFile::Browse RecordFile::BrowseStep(int keyNr, int direction, engine::RefNr& ref,
                                          std::string& key) {
  return Browsed(
      ref, key, [&] { StepKey(Block, keyNr, direction, ref, key); }, EndOf(direction),
      StepName(direction), keyNr);
}

RecordFile::Browse RecordFile::BrowseSeek(int keyNr, engine::RefNr& ref, std::string& key) {
  ref = 0;
  return Browsed(
      ref, key, [&] { engine::SeekKey(Block, keyNr, ref, key); }, st::kSeekNotFound, "SeekKey",
      keyNr);
}

RecordFile::Browse RecordFile::BrowseFind(int keyNr, int direction, engine::RefNr& ref,
                                          std::string& key) {
  return Browsed(
      ref, key, [&] { engine::FindEntry(Block, keyNr, ref, key, direction); }, EndOf(direction),
      "FindEntry", keyNr);
}

bool RecordFile::FileAddKey(int keyNr, std::string_view key) {
  return Retry([&] { engine::AddKey(Block, keyNr, RefNr, Cut30(key)); }) && LastError_ == 0;
}

bool RecordFile::ChangeKey(int keyNr, std::string_view oldKey, std::string_view newKey) {
  return FileEraseKey(keyNr, oldKey) && FileAddKey(keyNr, newKey);
}

bool RecordFile::NextRecord(int keyNr, uint8_t* buffer) {
  return NextKey(keyNr) && GetRec(buffer);
}

// --- record-level operations ------------------------------------------------------------------

bool RecordFile::KeysExist(const uint8_t* record) {
  for (int i = 1; i <= NumKeys_; ++i) {
    if (DupKeys_[i]) continue;
    if (FileKeyExists(i, BuildKey(record, i))) return true;
    if (GaveUp()) return false;
  }
  return false;
}

bool RecordFile::ModifyWouldDuplicate() {
  std::vector<uint8_t> stored(RecLen_);
  if (!GetRec(stored.data())) return false;
  for (int i = 1; i <= NumKeys_; ++i) {
    if (DupKeys_[i]) continue;
    const std::string newKey = BuildKey(RecBuf, i);
    if (BuildKey(stored.data(), i) != newKey && FileKeyExists(i, newKey)) return true;
  }
  return false;
}

std::string RecordFile::KeyTooLongMessage() const {
  return "Key Too Long - Record Not Added";
}

// A step the user gave up on at the lock prompt ends the operation: the lock is released and
// nothing further is written.
bool RecordFile::ReleaseAndFail() {
  const uint16_t status = LastError_;
  UnLockFile();
  LastError_ = status;
  gaveUp_ = true;
  return false;
}

// An AddKey that fails inside AddRecord or ModifyRecord is a system error. The UpdateMark stays
// set on disk, so the next start rebuilds the index and the record written is kept.
bool RecordFile::AddKeyFailed(int keyNr) {
  if (GaveUp()) return ReleaseAndFail();
  ReportError(system_error::kWritingFile, WithKeyNr("FileAddKey KeyNr ", keyNr));
  return false;
}

bool RecordFile::AddRecord() {
  LastError_ = 0;
  gaveUp_ = false;
  const KeyDescriptorTable table = BuildKeyTable();
  for (int i = 1; i <= NumKeys_; ++i) {
    if (BuildKey(RecBuf, i).size() > table[i - 1].KeyLen) {
      ui::ShowMessageWait(ui::Context(machine_), KeyTooLongMessage());
      return false;
    }
  }
  if (KeysExist(RecBuf) || GaveUp()) return false;
  if (!LockFile()) return false;
  if (!AddRec(RecBuf)) return ReleaseAndFail();
  for (int i = 1; i <= NumKeys_; ++i) {
    if (!FileAddKey(i, BuildKey(RecBuf, i))) return AddKeyFailed(i);
  }
  UnLockFile();
  return true;
}

bool RecordFile::ModifyRecord() {
  LastError_ = 0;
  gaveUp_ = false;
  std::vector<uint8_t> stored(RecLen_);
  if (!GetRec(stored.data())) return false;
  if (std::memcmp(stored.data(), RecBuf, RecLen_) == 0) return true;
  if (!LockFile()) return false;
  // A record about to change its key leaves the index stale until the key is changed: the
  // UpdateMark goes to the disk first, so that a program killed in between is rebuilt.
  bool keyChanges = false;
  for (int i = 1; i <= NumKeys_; ++i)
    keyChanges |= BuildKey(stored.data(), i) != BuildKey(RecBuf, i);
  if (keyChanges &&
      !Checked(Retry([&] { engine::BeginUpdate(Block); }), system_error::kWritingFile, "PutRec"))
    return ReleaseAndFail();
  if (!Retry([&] { engine::PutRec(Block, RefNr, RecBuf, false); })) return ReleaseAndFail();
  if (LastError_ != 0) {
    // A write that failed part way leaves the record half old and half new, and its key
    // would no longer match it: the stored version is written back while the disk still
    // takes writes inside the file.
    const uint16_t failed = LastError_;
    engine::PutRec(Block, RefNr, stored.data(), false);
    LastError_ = failed;
    ReportError(system_error::kWritingFile, "PutRec");
  }
  for (int i = 1; i <= NumKeys_; ++i) {
    const std::string oldKey = BuildKey(stored.data(), i);
    const std::string newKey = BuildKey(RecBuf, i);
    if (oldKey == newKey) continue;
    if (!FileEraseKey(i, oldKey)) return ReleaseAndFail();
    if (!FileAddKey(i, newKey)) return AddKeyFailed(i);
  }
  UnLockFile();
  return true;
}

bool RecordFile::DeleteRecord() {
  LastError_ = 0;
  gaveUp_ = false;
  std::vector<uint8_t> stored(RecLen_);
  if (!GetRec(stored.data())) return false;
  if (!LockFile()) return false;
  if (!DeleteRec()) return ReleaseAndFail();
  for (int i = 1; i <= NumKeys_; ++i) {
    if (!FileEraseKey(i, BuildKey(stored.data(), i))) return ReleaseAndFail();
  }
  UnLockFile();
  return true;
}

// --- open, create, rebuild --------------------------------------------------------------------

void RecordFile::BaseInit(std::string_view blockName, uint16_t numKeys) {
  LastError_ = 0;
  RetryCount_ = 0;
  RetryPending_ = IsOpen_ = CreateIfMissing_ = RebuildIfDamaged_ = Rebuilding_ = false;
  BlockName_ = std::string(blockName.substr(0, 255));
  NumKeys_ = numKeys;
  MaxRetries_ = 10;
  RetryDelay_ = 10;
  ShowProgress_ = true;
  DupKeys_.assign(NumKeys_ + 1, false);
}

KeyDescriptorTable RecordFile::BuildKeyTable() {
  KeyDescriptorTable table{};
  const std::vector<uint8_t> zero(RecLen_, 0);
  for (int i = 1; i <= NumKeys_ && i <= engine::kMaxKeys; ++i) {
    table[i - 1].KeyLen = static_cast<uint8_t>(BuildKey(zero.data(), i).size());
    table[i - 1].AllowDups = DupKeys_[i];
  }
  return table;
}

bool RecordFile::Init(std::string_view blockName, uint16_t numKeys, uint16_t recLen,
                      uint8_t* recBuf, const std::vector<int>& dupKeyNumbers) {
  RecBuf = recBuf;
  RecLen_ = recLen;
  CurKeyNr = 1;
  BaseInit(blockName, numKeys);
  for (int i : dupKeyNumbers) {
    if (i >= 1 && i <= NumKeys_) DupKeys_[i] = true;
  }
  RebuildIfDamaged_ = true;
  CreateIfMissing_ = true;
  // An interrupted rebuild of an earlier release moved the data file aside: its records are
  // taken back in before anything trusts (or makes afresh) the data file.
  if (engine::RebuildLeftover(BlockName_)) {
    Rebuilding_ = true;
    if (!Rebuild(RecBuf)) return false;
    Rebuilding_ = false;
    return true;
  }
  if (!Open()) return false;
  if (LastError_ == st::kRebuildNeeded || LastError_ == st::kRollBackFailed) {
    Rebuilding_ = true;
    if (!Rebuild(RecBuf)) return false;
    Rebuilding_ = false;
    return true;
  }
  if (LastError_ == st::kFileNotFound) {
    LastError_ = 0;
    return MakenetFileBlock();
  }
  if (LastError_ != 0 || !IsOpen_) return false;
  engine::DiscardBesideLeftovers(BlockName_);
  return true;
}

bool RecordFile::MakenetFileBlock() {
  std::fill_n(RecBuf, RecLen_, 0);
  const std::vector<bool> dupKeys = DupKeys_;
  BaseInit(BlockName_, NumKeys_);
  DupKeys_ = dupKeys;
  const KeyDescriptorTable table = BuildKeyTable();
  const bool ok = Retry([&] {
    engine::MakeFileBlock(BlockName_, RecLen_, NumKeys_,
                          std::span<const engine::KeyDescription>(table.data(), NumKeys_));
    if (engine::NetIsamOK) engine::OpenFileBlock(Block, BlockName_);
    // As after every other open: re-find on for every key, the UpdateMark committed at once.
    for (int i = 1; i <= NumKeys_ && engine::NetIsamOK; ++i) engine::SetRefind(Block, i, true);
    if (engine::NetIsamOK) engine::SetCommitAfterMark(true);
  });
  if (!Checked(ok, system_error::kWritingFile, "MakenetFileBlock")) return false;
  IsOpen_ = true;
  return true;
}

bool RecordFile::Rebuild(uint8_t* workBuffer, const RebuildTransform& transform,
                         std::span<const uint8_t> appended) {
  LastError_ = 0;
  bool result = false;
  const ui::Context ctx(machine_);
  ui::SavedRegion bottom(ctx);
  if (ShowProgress_) {
    const int rows = ctx.Screen().Rows();
    bottom.Save(rows - 1, 1, rows, ctx.Screen().Cols());
  }
  if (!IsOpen_ || Close()) {
    std::fill_n(workBuffer, RecLen_, 0);
    const KeyDescriptorTable table = BuildKeyTable();
    if (ShowProgress_) {
      engine::RebuildProgress = RebuildProgressDisplay(ctx);
    }
    RebuildFileBlock(
        *machine_.files, BlockName_, RecLen_, NumKeys_, table,
        [this](const uint8_t* record, int keyNr) { return BuildKey(record, keyNr); }, transform,
        appended);
    if (ShowProgress_) ShowLastRebuildProgress(ctx);
    LastError_ = NetIsamStatus;
    if (LastError_ != 0) ReportError(system_error::kWritingFile, "RebuildFileBlock");
    // The rebuild made the files afresh: a reopen that still finds them missing or damaged is
    // a failure to report, not one to tolerate (that would end the program quietly, as if
    // nothing were wrong, or go on with a closed file).
    const bool rebuildIfDamaged = RebuildIfDamaged_, createIfMissing = CreateIfMissing_;
    RebuildIfDamaged_ = CreateIfMissing_ = false;
    result = Open();
    RebuildIfDamaged_ = rebuildIfDamaged;
    CreateIfMissing_ = createIfMissing;
  }
  if (ShowProgress_) bottom.Restore();
  return result;
}

// --- ArcaFile ---------------------------------------------------------------------------------

std::unique_ptr<ArcaFile> ArcaFile::Create(platform::Platform& machine) {
  std::unique_ptr<ArcaFile> file(new ArcaFile(machine));
  file->DataFileName_ = "AR.DAT";
  if (!file->Init("AR", 1, kVaultRecLen, file->Rec.Bytes(), {})) return nullptr;
  return file;
}

std::string ArcaFile::BuildKey(const uint8_t* record, int keyNr) {
  return keyNr == 1 ? CodeKey(record) : std::string();
}

std::string ArcaFile::KeyTooLongMessage() const {
  return "Too Many Records With This Code - Record Not Added";
}

bool ChooseSeqNo(RecordFile& file, VaultRecord& rec) {
  while (file.KeysExist(rec.Bytes()) && rec.SeqNo() <= kMaxSeqNo) rec.SetSeqNo(rec.SeqNo() + 1);
  return !file.GaveUp();
}

}  // namespace tres::access
