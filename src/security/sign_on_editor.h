// The sign-on questions editor: the user writes the three questions and their answers.
//
// Screen (screen coordinates; interior of a single-line frame, entry-screen colours):
//   interior columns 6..74, rows 10..21; " TRESORIUM Edit SignOn " centred in the top border,
//   " <F5>Save   <ESC>Cancel " centred in the bottom border; fields between [ and ].
//   row  prompt (col 4)  field (col 17, 45 wide, up to 60 long)   help line
//    3   "1.Question"    Question1   "Enter the first question for signon."
//    4   "  Answer"      Answer1     "Enter the answer to the first question."
//    6   "2.Question"    Question2   "Enter the second question for signon."
//    7   "  Answer"      Answer2     "Enter the answer to the second question."
//    9   "3.Question"    Question3   "Enter the third question for signon."
//   10   "  Answer"      Answer3     "Enter the answer to the third question."
//   All fields: help topic 300, any character, capital after a blank or hyphen, the first
//   character typed replaces the content (and is capitalised); the cursor wraps at the ends.
//
// The record is reloaded from ArcaCF.DAT when the screen opens and unscrambled for editing;
// F5 scrambles it again and saves it; Esc writes nothing. Uses the run's scrambling keys.
// On a sealed vault (a key block and the keys unlocked) the answer fields start empty, since
// no answer is stored; F5 wraps the record key under the new answers and replaces
// ArcaCF.DAT crash-safely (security/seal.h, security/config.h); the records stay as they are.
#pragma once
#include "platform/platform.h"
#include "security/security_state.h"

namespace tres::security {

// On the machine's screen; the settings are read and saved through the machine's files.
void SignOnEditor(platform::Platform& machine, SecurityState& state);

}  // namespace tres::security
