// The setup screen: the six settings of the ConfigRecord (F6 on the main screen).
//
// Screen (screen coordinates; interior of a single-line frame, entry-screen colours):
//   interior columns 9..71, rows 13..21; " TRESORIUM Setup " centred in the top border,
//   " <F5>Save   <ESC>Cancel " centred in the bottom border; fields between [ and ].
//
//   field     prompt (row,col)   field (row,col)   kind       topic  help line
//   ShowPswd  "Show Pswd" (3,4)  (3,19)            Y/N        810    "Enter <Y> to show
//                                                                    passwords during SignOn."
//   Timeout   "Timeout" (5,4)    (5,19)            0..99 "99" 820    "Enter minutes before
//                                                                    inactivity timeout (0=none)."
//   Retries   "Retries" (5,26)   (5,35)            0..9 "9"   830    "Enter number of retries
//                                                                    allowed on login (0=none)."
//   NoBoot    "No boot" (5,40)   (5,50)            Y/N        840    "Enter <Y> to prevent reboot
//                                                                    during program operation
//                                                                    (WIN=N)."
//   PrintCmd  "Print Cmd" (7,4)  (7,19), 40 wide   as typed   850    "Command for compressed
//                                                                    print (tilde~ for absolute
//                                                                    values ~027)."
//   Capitals  "Capitals" (9,4)   (9,19)            Y/N        1010   "Enter <N> to keep every
//                                                                    letter as typed (Y
//                                                                    capitalises words)."
// The cursor wraps at the ends; field errors only beep. A saved Capitals takes effect at once.
//
// The record is reloaded from ArcaCF.DAT when the screen opens; F5 saves it, Esc writes
// nothing (values changed before Esc stay in memory until the next reload).
#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "security/security_state.h"

namespace tres::security {

inline constexpr uint16_t kCapitalsHelp = 1010;

// On the state's settings, read and saved through the machine's files, on the machine's screen;
// F1 shows the help from the state's help source.
void SetupScreen(platform::Platform& machine, SecurityState& state);

}  // namespace tres::security
