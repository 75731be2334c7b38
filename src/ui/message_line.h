// The message line: the screen's last row (row H of 25, 43 or 50), columns 1 to 80, always
// written in attribute 0x1E (yellow on blue) and always padded with blanks to the full width,
// so every message wipes the one before. Every one-line message, question and prompt of the
// program goes through here. Each call takes the context whose screen, keyboard and sound it
// uses.
//
//   ShowMessage(text)            the text padded to 80 columns; cursor at column length + 2
//   ShowMessageWait(text)        " " + text + "." (unless it ends with one) + " Press any
//                                key...", the error beep, one key read, then a blank line
//   AskYesNo(q, default)         q + " [Y]" or " [N]"; waiting keys discarded; Y, N, Enter
//   AskKey(prompt, allowed)      waiting keys discarded; the first allowed key (upper case)
//   EntryErrorHandler(code, msg) the record entry screen's error procedure
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "ui/region.h"

namespace tres::ui {

// The text padded on the right with blanks to the width, or cut to it.
std::string PadToWidth(std::string_view text, int width);
// PadToWidth, then upper-cased through the country table (ui::UpCase).
std::string PadUpper(std::string_view text, int width);

// Screen row of the message line (the last row of the context's screen).
int MessageRow(const Context& ctx);

void ShowMessage(const Context& ctx, std::string_view text);
// wait false: ShowMessage(" " + text) and return. wait true: as above, the beep when beep.
void ShowMessageWait(const Context& ctx, std::string_view text, bool wait = true, bool beep = true);
// Bell, the question with the default in brackets, waiting keys discarded, then keys until
// Y, N (any case) or Enter (the default). The last row is saved and restored around it.
// F1 shows the help topic (through the routine of SetPromptHelp) and the question waits on.
inline constexpr uint16_t kYesNoHelpTopic = 1030;
bool AskYesNo(const Context& ctx, std::string_view question, bool defaultYes,
              uint16_t helpTopic = kYesNoHelpTopic);
// Normal cursor, the prompt, waiting keys discarded, keys (upper-cased) until one is in
// `allowed` ('\r' stands for Enter); the cursor restored, the line cleared. Returns the
// character (upper case, '\r' for Enter).
// F1 shows the help topic (0: the topic index), as at AskYesNo.
char AskKey(const Context& ctx, std::string_view prompt, std::string_view allowed,
            uint16_t helpTopic = 0);
// The help routine F1 calls at AskYesNo and AskKey (the program's ShowHelp), with the prompt's
// context; none: F1 does nothing there.
void SetPromptHelp(std::function<void(const Context&, uint16_t)> help);
// The error procedure of the record entry screen: 8221 (mod 10000) becomes "No Help Available
// for Specified Topic", an empty message the code in decimal; ShowMessageWait with the beep;
// for codes 1 and 7004 (mod 10000) the keys Home and Ctrl-End are put into the keyboard buffer
// so the field is emptied. The last row is saved and restored around it.
void EntryErrorHandler(const Context& ctx, uint16_t code, std::string_view message);

// Saving the last row (80 cells) before a message over a screen that is kept.
ui::SavedRegion SaveLastRow(const Context& ctx);
inline void RestoreLastRow(const ui::SavedRegion& saved) {
  saved.Restore();
}

}  // namespace tres::ui
