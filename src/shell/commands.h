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

namespace tres::shell {

inline constexpr int kCmdSelect = 3;
inline constexpr int kCmdQuit = 4;
inline constexpr int kCmdError = 5;
inline constexpr int kCmdDone = 47;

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

// Error codes the main list raises. Below 10000 they end the list's processing with
// kCmdError; those whose ten-thousands digit is 2 only beep and the list goes on.
inline constexpr int kErrFatalAccess = 6002;    // "Fatal error accessing data or index file"
inline constexpr int kErrNoRecords = 6003;      // "No records found in requested range"
inline constexpr int kErrRecordGone = 26004;    // "Selected record no longer exists"
inline constexpr int kErrRecordLocked = 26005;  // "Lock error while reading selected record"
inline constexpr int kErrFileLocked = 26006;    // "File is locked"

}  // namespace tres::shell
