// The command loop: lets the main list read keys until it returns a command, carries the
// command out, and goes on until the user leaves.
//
//   Enter  edit the highlighted record      F6   setup screen, then the page re-read
//   Esc, Ctrl-Break, F10  leave              F7   "Records Active:N, Records Deleted:M" and
//                                                 whether the vault is sealed
//   F2     add a record                      F8   report of all records (screen / printer)
//   F3     delete the highlighted record     F9   pack the file (nothing asked first),
//                                                 then a line with what it wrote and removed
//   F4     sign-on questions editor          F11  About window
//   F5     next key order (one key: nothing) F12  25 <-> 43/50 lines, the list rebuilt
//
// Empty file: the first pass that finds no record shows "Nothing Found" (waiting for a key);
// the next asks "No records exist. Add a record?" [Y]: No, or leaving that add screen, ends the
// loop; a saved record is added and listed.
//
// While the list waits for a key the clock in its top border is refreshed and the idle limit
// runs (IdleKeyWait); only a command returned to the loop resets the idle count.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "access/record_file.h"
#include "shell/idle_key_wait.h"
#include "shell/record_browser.h"
#include "shell/session.h"
#include "ui/context.h"

namespace tres::shell {

// The running vault: the file, the list over it and the key wait that feeds the list.
class Vault {
 public:
  // The list and its key wait run on the machine's display, keyboard and clock; the
  // session's state is the run's.
  Vault(access::ArcaFile& file, platform::Platform& machine, Session& session);

  // Builds the list for the current screen; false when it cannot be built.
  bool BuildList();
  // Screen rows the list was built for (0 before the first build).
  int ListRows() const { return listRows_; }
  void DestroyList() { list_.reset(); }
  RecordBrowser* List() { return list_.get(); }
  access::ArcaFile& File() { return file_; }
  platform::Platform& Machine() { return machine_; }
  // The machine as the screen toolkit sees it (display, keyboard, sound).
  const ui::Context& Ctx() const { return ctx_; }
  Session& RunSession() { return session_; }
  IdleKeyWait& KeyWait() { return keyWait_; }

  // The list whose top border receives the clock (none while a record is edited).
  void SetCurrentList(RecordBrowser* list) { current_ = list; }

 private:
  access::ArcaFile& file_;
  platform::Platform& machine_;
  ui::Context ctx_;
  Session& session_;
  IdleKeyWait keyWait_;
  std::unique_ptr<RecordBrowser> list_;
  RecordBrowser* current_ = nullptr;
  int listRows_ = 0;
};

// Runs until the user leaves. Expects the list built and ordered by key 1.
void CommandLoop(Vault& vault);

// F7: the record counts and whether the vault is sealed on the message line, waiting for a
// key: "Records Active:N, Records Deleted:M" + ", Vault Sealed" or ", Vault Not Sealed".
void ShowFileStatistics(const ui::Context& ctx, access::ArcaFile& file, bool sealed);
std::string FileStatisticsText(int32_t usedRecs, int32_t freeRecs);
// The line F9 ends with (on the message line, until the next message): " Pack done: W records
// written, F deleted slots removed", and ", D duplicates removed to AR.MSG" when the rebuild
// took records out for duplicate codes.
std::string PackDoneText(int32_t written, int32_t freeSlots, int32_t duplicates);
std::string SealStateText(bool sealed);

// F12: the list destroyed, the line mode switched (EGA class and better), the screen filled
// with the background and the list built again for the new height. When the screen's height
// already differs from the list's (the display fell back to 25 lines because the terminal
// shrank), the list is only built again for it. False when the list could not be built
// again.
bool ToggleScreenLines(Vault& vault);

}  // namespace tres::shell
