// Temporary bodies so that callers link while the engine is being written.
#include "engine/netisam.h"

namespace tres::engine {

// Satisfies the linker for callers of the engine without touching a file. Operations that would
// need a running engine go through Fail(), which records the outcome in the global status, and
// those with a result also return 0 or false. Nothing here sets NetIsamOK back to true, so after
// the first failure it stays false until a caller resets it.
bool NetIsamOK = true;
uint16_t NetIsamStatus = 0;
uint16_t DosErrorCode = 0;
uint16_t DosCallCode = 0;
RebuildProgressProc RebuildProgress;

namespace {
// kNotInitialised is 10455, which ErrorClassOf() maps to 4 (fatal), so callers that retry on class
// 2 do not loop.
void Fail() {
  NetIsamOK = false;
  NetIsamStatus = status::kNotInitialised;
}
}  // namespace

// Statuses not listed fall through to 4: 10270 gives 1, 10306 gives 2, 10003 gives 3, but 10010
// lies just past the rolled-back range and gives 4.
int ErrorClassOf(uint16_t s) {
  if (s == 0) return 0;
  if (s == 9903 || (s >= 10200 && s <= 10299) || s == 10410) return 1;
  if (s == 9900 || s == 10110 || s == 10306 || s == 10330 || s == 10332 || s == 10335 ||
      s == 10355 || s == 10397 || s == 10399)
    return 2;
  if (s >= 10001 && s <= 10009) return 3;
  return 4;
}
int ErrorClass() {
  return ErrorClassOf(NetIsamStatus);
}
uint32_t InitializeNetIsam(uint8_t, int32_t, uint16_t) {
  Fail();
  return 0;
}
void ShutdownNetIsam() {
  Fail();
}
void SetCommitAfterMark(bool) {}
void MakeFileBlock(std::string_view, int32_t, uint16_t, std::span<const KeyDescription>) {
  Fail();
}
// The handle is cleared before failing, so the caller is not left with an indeterminate pointer.
void OpenFileBlock(FileBlock*& fb, std::string_view, bool, bool, bool, bool) {
  fb = nullptr;
  Fail();
}
void FlushFileBlock(FileBlock*) {
  Fail();
}
void CloseFileBlock(FileBlock*&) {
  Fail();
}
void CloseAllFileBlocks() {
  Fail();
}
// Answers without Fail(), so the status of the preceding operation survives the query.
bool IsNetFileBlock(FileBlock*) {
  return false;
}
uint16_t StationNumber(FileBlock*) {
  return 0;
}
void AddRec(FileBlock*, RefNr&, const void*) {
  Fail();
}
void GetRec(FileBlock*, RefNr, void*, bool) {
  Fail();
}
void GetRecNoLock(FileBlock*, RefNr, void*) {
  Fail();
}
void PutRec(FileBlock*, RefNr, const void*, bool) {
  Fail();
}
void DeleteRec(FileBlock*, RefNr) {
  Fail();
}
// The 0 is not a record count; only NetIsamOK tells a failure from an empty file.
int32_t UsedRecs(FileBlock*) {
  Fail();
  return 0;
}
int32_t FreeRecs(FileBlock*) {
  Fail();
  return 0;
}
int32_t RecLength(FileBlock*) {
  Fail();
  return 0;
}
void AddKey(FileBlock*, int, RefNr, std::string_view) {
  Fail();
}
void EraseKey(FileBlock*, int, RefNr, std::string_view) {
  Fail();
}
void ClearKey(FileBlock*, int) {
  Fail();
}
void NextKey(FileBlock*, int, RefNr&, std::string&) {
  Fail();
}
void PrevKey(FileBlock*, int, RefNr&, std::string&) {
  Fail();
}
void SeekKey(FileBlock*, int, RefNr&, std::string&) {
  Fail();
}
void FindEntry(FileBlock*, int, RefNr&, std::string&, int) {
  Fail();
}
// False here comes with status 10455, not a class 1 "not found" status.
bool KeyExists(FileBlock*, int, RefNr, std::string_view) {
  Fail();
  return false;
}
uint16_t KeyPosition(FileBlock*, int, uint16_t, std::string_view, RefNr) {
  Fail();
  return 0;
}
void SetRefind(FileBlock*, int, bool) {
  Fail();
}
bool GetRefind(FileBlock*, int) {
  Fail();
  return false;
}
void LockFileBlock(FileBlock*) {
  Fail();
}
void ReadLockFileBlock(FileBlock*) {
  Fail();
}
void UnlockFileBlock(FileBlock*) {
  Fail();
}
void UnlockAllFileBlocks() {
  Fail();
}
std::string FileBlockFileName(std::string_view name, std::string_view) {
  return std::string(name);
}

}  // namespace tres::engine
