/*
 * Passes the data to the display's clipboard and returns whether it was taken, waiting for a key
 * only when it was refused.
 */
#include "shell/clipboard.h"

#include <string>

#include "platform/platform.h"
#include "ui/message_line.h"

namespace tres::shell {

bool CopyDataToClipboard(platform::Display& display, std::string_view data) {
  if (!display.CopyToClipboard(data, kClipboardClearMs)) {
    ui::ShowMessageWait(kNoClipboardText, true, true);
    return false;
  }
  ui::ShowMessage(std::string(" ") + kCopiedText);
  return true;
}

}  // namespace tres::shell
