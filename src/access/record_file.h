// RecordFile: the application's object for one keyed data file of the record engine, and
// ArcaFile, the RecordFile bound to AR.DAT.
//
// Every engine call goes through one pattern (the retry loop):
//   1. clear LastError and call the engine;
//   2. if the engine's status is of error class 2 (a lock or sharing conflict), retry silently
//      up to MaxRetries (10) times, RetryDelay (10 ms) apart;
//   3. then ask the user with LockPrompt: on the MessageLine
//        " " + DataFileName + "  File Is Locked By Another User. Press ESC"
//      any key but Esc starts another run of silent retries, Esc gives up: the operation then
//      answers false without any report;
//   4. any other failure goes to ReportError, which shows the system-error window with the text
//        DataFileName + ", " + operation text + ",  Error: " + status
//      and ends the program with exit code 1 (it never returns).
// Tolerated without a report: NextKey at the end of the index (10250), Open under
// CreateIfMissing (9903) and RebuildIfDamaged (10010, 10180), FileAddKey always. A data file
// whose header gives a record length other than RecLen is refused by Open before any record
// call (system error 1, "Open RecLen = " + the length found, status 10010), and not rebuilt.
//
// Operation   engine call                     code  operation text
// Open        OpenFileBlock, SetRefind, SetCommitAfterMark   1  "Open"
// Close       CloseFileBlock                     2  "Close"
// NextKey     NextKey                           13  "NextKey KeyNr = " + key number
// ClearKey    ClearKey                          13  "ClearKey KeyNr = " + key number
// FileKeyExists KeyExists                       13  "FileKeyExists KeyNr = " + key number
// GetRec      GetRec                            13  "GetRec"
// PutRec      PutRec                            14  "PutRec"
// AddRec      AddRec                            14  "AddRec"
// DeleteRec   DeleteRec                         14  "DeleteRec"
// FileEraseKey EraseKey                         14  "FileEraseKey KeyNr " + key number
// FileAddKey  AddKey (inside AddRecord/ModifyRecord only) 14  "FileAddKey KeyNr " + key number
// LockFile    LockFileBlock                     14  "LockFile"
// UnLockFile  UnlockFileBlock                   14  "UnLockFile"
// FileUsedRecs UsedRecs                         13  "FileUsedRecs"
// FileFreeRecs FreeRecs                         13  "FileFreeRecs"
// MakenetFileBlock MakeFileBlock, OpenFileBlock 14  "MakenetFileBlock"
// Rebuild     RebuildFileBlock                  14  "RebuildFileBlock"
// Browse calls (the main list's walk over one key; each answers found, end or gave up):
// BrowseEdge  ClearKey, then NextKey or PrevKey 13  "NextKey KeyNr = " / "PrevKey KeyNr = "
// BrowseStep  NextKey or PrevKey                13  "NextKey KeyNr = " / "PrevKey KeyNr = "
// BrowseSeek  SeekKey                           13  "SeekKey KeyNr = " + key number
// BrowseFind  FindEntry                         13  "FindEntry KeyNr = " + key number
// where the end is NextKey's 10250, PrevKey's 10260, SeekKey's 10210 and FindEntry's 10250
// or 10260 by its direction.
//
// Record-level operations keep the data file and every index consistent: the data file is
// changed before the keys, and keys that change or disappear are built from the stored
// version of the record. AddRecord, ModifyRecord and DeleteRecord stop at the first step the
// user gave up on at the lock prompt, release the lock and answer false: no key is added or
// erased for a record that was not written. A failing AddKey inside them is a system error. Every
// failed write (code 14) keeps the UpdateMark set through the system-error shutdown, so the next
// start rebuilds the index from the data file: a record whose key could not be written gets it
// then, and a change left half done is made whole from the record as stored. So does a failed
// read (code 13) whose status shows the index damaged (10010, 10070, 10135, 10170), which
// would otherwise fail the same way at every start; a lock refusal or another read failure
// leaves the mark as it is.
//
// Calling order expected of the callers:
//   add:    RecBuf zero-filled, RefNr := 0, user fills RecBuf, ChooseSeqNo, AddRecord;
//   edit:   RefNr := selected, ReadRecord, user edits RecBuf, refuse if ModifyWouldDuplicate,
//           else ModifyRecord;
//   delete: RefNr := selected, ReadRecord, confirm, DeleteRecord;
//   browse: ClearKey(CurKeyNr), then NextRecord(CurKeyNr, RecBuf) until it answers false.
// After a Rebuild the FileBlock handle is a new one: holders of Block take it again.
//
// A RecordFile works on the machine it is made with: the retry loop waits on its clock, the
// lock prompt reads its keyboard, the system-error window and a rebuild's report of removed
// duplicates use it too. It must outlive the file.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/system_error.h"
#include "access/vault_record.h"
#include "engine/netisam.h"
#include "platform/platform.h"

namespace tres::access {

// Applied by a rebuild to every record in use as it is copied into the new data file, before
// its keys are built (--seal and --unseal change every record's texts this way, inside the
// crash-safe switch-over). It must leave the bytes the keys are built from as they are.
using RebuildTransform = std::function<void(uint8_t* record)>;

// 100 pairs of key length and duplicates flag; entry i - 1 describes key i.
using KeyDescriptorTable = std::array<engine::KeyDescription, engine::kMaxKeys>;

class RecordFile {
 public:
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // Closes quietly if still open (the normal end goes through Done, which reports).
  virtual ~RecordFile();

  // What callers read and set: the open FileBlock, the current record and key, the shared
  // record buffer, the key the list walks.
  engine::FileBlockHandle Block{};  // meaningful only while Opened()
  int32_t RefNr = 0;                // current record; 0 = none
  std::string CurKey;               // key found by the last NextKey
  uint8_t* RecBuf = nullptr;
  uint16_t CurKeyNr = 1;

  // The state behind the operations, read only.
  const std::string& BlockName() const { return BlockName_; }        // FileBlock name ("AR")
  const std::string& DataFileName() const { return DataFileName_; }  // shown in messages
  uint16_t LastError() const { return LastError_; }    // engine status kept from the last operation
  uint16_t RetryCount() const { return RetryCount_; }  // silent retries of the current conflict
  bool Rebuilding() const { return Rebuilding_; }
  bool IsOpen() const { return IsOpen_; }
  uint16_t NumKeys() const { return NumKeys_; }
  uint16_t RecLen() const { return RecLen_; }

  // Virtual operations.
  // Lock prompt on the MessageLine; true = try again, false = give up (Esc).
  virtual bool LockPrompt();
  // Releases the lock and raises the system error; never returns.
  [[noreturn]] virtual void ReportError(SystemErrorCode code, std::string_view operationText);
  // The same for an engine call made outside the operations here (status: its outcome).
  [[noreturn]] void ReportFailure(uint16_t status, SystemErrorCode code,
                                  std::string_view operationText);
  // Key keyNr (1..NumKeys) of a record of RecLen bytes; at most 30 characters.
  virtual std::string BuildKey(const uint8_t* record, int keyNr) = 0;

  // Done: Close if open (a failure is a system error).
  void Done();

  // Engine-call operations (see the table above). Each answers false when the user gave up
  // at the lock prompt.
  bool Open();
  bool Close();
  bool NextKey(int keyNr);  // sets RefNr and CurKey; false silently at the end
  bool ClearKey(int keyNr);
  bool FileKeyExists(int keyNr, std::string_view key);
  bool GetRec(uint8_t* buffer);
  bool PutRec(const uint8_t* buffer);
  bool AddRec(const uint8_t* buffer);  // sets RefNr
  bool DeleteRec();
  bool FileEraseKey(int keyNr, std::string_view key);
  bool LockFile();
  bool UnLockFile();
  int32_t FileUsedRecs();
  int32_t FileFreeRecs();

  // The browse calls (see the table above): key keyNr's entries one at a time, ref and key
  // the entry in and out; direction > 0 forward, < 0 backward. The engine's position is left
  // on the entry found; at the end of the index ref and key are as the engine left them.
  enum class Browse { kFound, kEnd, kGaveUp };
  // The first (direction > 0) or the last entry.
  Browse BrowseEdge(int keyNr, int direction, engine::RefNr& ref, std::string& key);
  // The entry after or before the engine's position.
  Browse BrowseStep(int keyNr, int direction, engine::RefNr& ref, std::string& key);
  // The first entry with a key at or after key.
  Browse BrowseSeek(int keyNr, engine::RefNr& ref, std::string& key);
  // The entry (key, ref), or, when it is missing, its neighbour in the direction.
  Browse BrowseFind(int keyNr, int direction, engine::RefNr& ref, std::string& key);

  // Without a report of their own.
  bool FileAddKey(int keyNr, std::string_view key);
  bool ChangeKey(int keyNr, std::string_view oldKey, std::string_view newKey);
  bool ReadRecord() { return GetRec(RecBuf); }
  bool NextRecord(int keyNr, uint8_t* buffer);

  // True when a unique key of the record is already in its index.
  bool KeysExist(const uint8_t* record);
  // True when the edit in RecBuf changes a unique key to one that exists already.
  bool ModifyWouldDuplicate();
  bool AddRecord();
  bool ModifyRecord();
  bool DeleteRecord();
  // Packs the file and rebuilds every index, with progress on the MessageLine; ends open.
  // transform, when given, changes every record on its way into the new file (rebuild.h);
  // appended: whole records added in the same rebuild (see RebuildFileBlock), all or none.
  bool Rebuild(uint8_t* workBuffer, const RebuildTransform& transform = {},
               std::span<const uint8_t> appended = {});
  bool MakenetFileBlock();

  // True when the last engine-call operation ended because the user gave up at the prompt.
  bool GaveUp() const { return gaveUp_; }

  // The machine the file was made with.
  platform::Platform& Machine() const { return machine_; }

 protected:
  explicit RecordFile(platform::Platform& machine);
  // The message shown when a record's key would be longer than its index admits.
  virtual std::string KeyTooLongMessage() const;
  // Open, create or rebuild; false = construction failed (without a report).
  bool Init(std::string_view blockName, uint16_t numKeys, uint16_t recLen, uint8_t* recBuf,
            const std::vector<int>& dupKeyNumbers);

  std::string DataFileName_;  // set by the derived file ("AR.DAT")

 private:
  void BaseInit(std::string_view blockName, uint16_t numKeys);
  KeyDescriptorTable BuildKeyTable();
  template <typename Call>
  bool Retry(Call call);
  bool Checked(bool ok, SystemErrorCode code, std::string_view text);
  void KeepStatus();
  bool ReleaseAndFail();
  bool AddKeyFailed(int keyNr);
  template <typename Call>
  Browse Browsed(engine::RefNr& ref, std::string& key, Call call, uint16_t endStatus,
                 std::string_view operation, int keyNr);

  platform::Platform& machine_;
  std::string BlockName_;  // FileBlock name without extension
  uint16_t NumKeys_ = 0;
  bool IsOpen_ = false;
  uint16_t RecLen_ = 0;
  uint16_t LastError_ = 0;
  bool RetryPending_ = false;
  uint16_t RetryCount_ = 0;
  uint16_t MaxRetries_ = 10;
  uint16_t RetryDelay_ = 10;  // milliseconds
  bool CreateIfMissing_ = false;
  bool RebuildIfDamaged_ = false;
  bool Rebuilding_ = false;
  bool ShowProgress_ = true;
  std::vector<bool> DupKeys_;  // index 0 unused; DupKeys[i]: index i admits duplicates
  bool gaveUp_ = false;

  friend void DetachAllRecordFiles();
};

// The RecordFile bound to AR.DAT: FileBlock "AR", one key (CodeKey, no duplicates), record
// length 239, with its own VaultRecord as RecBuf.
class ArcaFile : public RecordFile {
 public:
  // Opens AR.DAT, creating it or rebuilding its index as needed; nullptr when that did not
  // succeed (the caller ends the program quietly).
  static std::unique_ptr<ArcaFile> Create(platform::Platform& machine);

  std::string BuildKey(const uint8_t* record, int keyNr) override;

  // The shared record buffer; RecBuf points at its bytes.
  VaultRecord Rec;

 protected:
  std::string KeyTooLongMessage() const override;

 private:
  explicit ArcaFile(platform::Platform& machine) : RecordFile(machine) {}
};

// Forgets the FileBlock of every RecordFile: the system-error shutdown closes them all in the
// engine, after which no RecordFile may touch its old handle.
void DetachAllRecordFiles();

// Raises Rec's SeqNo while its CodeKey is in the index (the add screen runs this after the
// fields are scrambled). False when the user gave up at the lock prompt.
bool ChooseSeqNo(RecordFile& file, VaultRecord& rec);

}  // namespace tres::access
