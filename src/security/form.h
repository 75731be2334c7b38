// What the questions editor and the setup screen share: an entry screen in the entry
// colours with a single frame, a centred title, " <F5>Save   <ESC>Cancel " at the bottom,
// fields between [ and ], the cursor wrapping at the ends, a help line per field on the
// message line (a blank, then the text) whenever a field is entered, F1 help by the field's
// topic and field errors that only beep.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "security/help.h"
#include "ui/entry_screen.h"

namespace tres::security {

inline constexpr char kSaveCancelHint[] = " <F5>Save   <ESC>Cancel ";

// A note that takes the place of a field's help line while it has something to say (empty:
// the help line is shown).
using FieldNote = std::function<std::string(ui::EntryScreen& screen, int field)>;

// Frame, headers, delimiters, wrapping and hooks; helpLines[i] belongs to field i; F1 shows
// the help from `help` (which must outlive the screen).
void DressForm(ui::EntryScreen& screen, const HelpSource& help, std::string_view title,
               std::vector<std::string_view> helpLines, FieldNote note = {});

// Lets the user edit until F5 (then save() runs and the form is left), Esc or the toolkit's
// error exit; any other ending shows the screen again. True when saved. The screen is drawn
// first and erased at the end.
bool RunForm(ui::EntryScreen& screen, const std::function<void()>& save);

}  // namespace tres::security
