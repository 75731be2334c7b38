// The sign-on check: asks the three sign-on questions before anything else is opened.
//
// Screen (screen coordinates; interior of a single-line frame, main-list colours):
//   interior columns 6..74, rows 7..14; " TRESORIUM " centred in the top border.
//   window row 3, column 4: the current question, 60 wide, protected.
//   window row 4, column 4: "-->"; column 9: the answer, 50 wide on screen, up to 60 long;
//   any character, a letter right after a blank or hyphen becomes upper case; hidden with
//   the password character unless ShowPswd. Help topic 200 on both fields; field errors
//   only beep; leaving the answer field up or down ends the entry screen.
//
// Rules: an answer is right when it equals the stored one byte for byte. Every wrong answer
// shows "Answer is INVALID" waiting for a key. The attempt count starts at 1, is shared by all
// three questions and never reset; a wrong answer ends the check (failed) when Retries is 0 or
// the count is not below Retries, otherwise the count goes up and the same question is asked
// again. A right answer moves on to the next question; after the third the check passes.
//
// Sealed vault (a key block in the settings, security/seal.h): the three questions are asked
// as above, but no answer is checked on its own (none is stored): after the third, the three
// together must unwrap the record key. A wrong set shows "Answer is INVALID" once, counts as
// one wrong answer against Retries, and the questions start again from the first. A key block
// that no answers can open (another version, parameters out of range) says so and fails the
// check. The unlocked keys become the run's (SetVaultKeys).
//
// First start (KeySeed 0): the seed is taken from the BIOS tick counter (read again while it
// is 0), the record saved, firstRun set, and the check passes without showing anything.
#pragma once
#include "platform/platform.h"
#include "security/security_state.h"

namespace tres::security {

// True when the user may go on. Uses the state's settings as loaded at start; a new
// seed comes from the clock (and sets the state's firstRun).
bool SignOnCheck(platform::Platform& machine, SecurityState& state);

inline constexpr char kAnswerInvalid[] = "Answer is INVALID";
inline constexpr char kKeyBlockDamaged[] = "The key block of ArcaCF.DAT is damaged";

}  // namespace tres::security
