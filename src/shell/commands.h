// Command codes of the main list and of the record entry screen. Codes below 200 are the
// toolkit's; the program's function keys use codes from 200 up, and any of those ends the
// screen's processing and is handed to the caller.
//
//   main list                           record entry screen
//   Enter          3   edit             F5                       205 save
//   Esc, Ctrl-Brk  4   leave            Ctrl-Enter, ^K^D, ^K^Q    47 done (as F5)
//   F10          230   leave            F2                       202 (ignored)
//   F2           232   add              Esc, Ctrl-Break            4 quit
//   F3           233   delete
//   F4           234   sign-on questions
//   F5           235   next key order ("Future Use": one key, does nothing)
//   F6           236   setup
//   F7           237   file statistics
//   F8           238   print all records
//   F9           239   pack
//   F11          241   About
//   F12          242   25 / 43-50 lines             Alt-C                    243 copy the Data
//   Alt-C              copy the Data (the list handles it itself)
//   Alt-F, Alt-N       find text in any record                 Alt-G     244 new password
//                      (the list handles them itself)                        (Data field)
#pragma once

#include "ui/commands.h"
#include "ui/keyed_browser.h"

namespace tres::shell {

// The toolkit's codes under the names the shell uses (defined once, in ui/commands.h).
inline constexpr int kCmdSelect = ui::cmd::kSelect;
inline constexpr int kCmdQuit = ui::cmd::kQuit;
inline constexpr int kCmdError = ui::cmd::kError;
inline constexpr int kCmdDone = ui::cmd::kDone;

inline constexpr int kCmdEntryFuture = 202;
inline constexpr int kCmdEntrySave = 205;
inline constexpr int kCmdEntryCopy = 243;
inline constexpr int kCmdEntryGenerate = 244;

inline constexpr int kCmdExit = 230;
inline constexpr int kCmdAdd = 232;
inline constexpr int kCmdDelete = 233;
inline constexpr int kCmdSignOn = 234;
inline constexpr int kCmdNextKey = 235;
inline constexpr int kCmdSetup = 236;
inline constexpr int kCmdInfo = 237;
inline constexpr int kCmdPrint = 238;
inline constexpr int kCmdPack = 239;
inline constexpr int kCmdAbout = 241;
inline constexpr int kCmdLines = 242;

// Error codes the main list raises (the keyed browser's, ui/keyed_browser.h). Below 10000
// they end the list's processing with kCmdError; those whose ten-thousands digit is 2 only
// beep and the list goes on.
inline constexpr int kErrFatalAccess = ui::err::kFatalAccess;
inline constexpr int kErrNoRecords = ui::err::kNoRecords;
inline constexpr int kErrRecordGone = ui::err::kRecordGone;
inline constexpr int kErrRecordLocked = ui::err::kRecordLocked;
inline constexpr int kErrFileLocked = ui::err::kFileLocked;

}  // namespace tres::shell
