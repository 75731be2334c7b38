/*
 * Hands text to the display's clipboard with a clearing time, and shows a confirmation or a
 * waiting notice by the result.
 */
#include "shell/clipboard.h"

#include <string>

#include "platform/platform.h"
#include "ui/message_line.h"

namespace tres::shell {

bool CopyDataToClipboard(const ui::Context& ctx, std::string_view data) {
  if (!ctx.Display().CopyToClipboard(data, kClipboardClearMs)) {
    ui::ShowMessageWait(ctx, kNoClipboardText, true, true);
    return false;
  }
  ui::ShowMessage(ctx, std::string(" ") + kCopiedText);
  return true;
}

}  // namespace tres::shell
