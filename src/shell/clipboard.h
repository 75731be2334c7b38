// Alt-C in the record list and in the record screen: the record's Data, in clear, goes to the
// terminal's clipboard (through the display, OSC 52 on a terminal), which is emptied again
// after kClipboardClearMs. The message line says which: kCopiedText, or the notice
// kNoClipboardText (waiting for a key, with a beep) where the terminal does not take it.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/keys.h"
#include "platform/platform.h"
#include "ui/context.h"

namespace tres::shell {

inline constexpr uint32_t kClipboardClearMs = 30000;
inline constexpr platform::KeyWord kCopyKey = 0x2E00;  // Alt-C
// tmux, where it passes copies on, keeps each one as a paste buffer that no later copy
// empties: the line does not promise those.
inline constexpr char kCopiedText[] =
    "Data copied to the clipboard; emptied after 30 s (not tmux's paste buffers).";
inline constexpr char kNoClipboardText[] = "This terminal takes no clipboard copies (OSC 52)";

// Copies the text (CP437) and shows the outcome; true when the terminal took it. The success
// text is shown with ShowMessage (a blank before it) and stays until the next message. The
// terminal is the context's display.
bool CopyDataToClipboard(const ui::Context& ctx, std::string_view data);

}  // namespace tres::shell
