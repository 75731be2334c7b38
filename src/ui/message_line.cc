/*
 * Writes messages and one-key questions on the last screen row. The calls build on ShowMessage,
 * which pads to the full row so that no rest of an earlier message stays. Questions discard
 * waiting keys, then read keys in a loop until one fits, with F1 going to a help routine shared by
 * all contexts. AskYesNo and EntryErrorHandler put the row's former cells back, while AskKey and a
 * waiting message leave it blank.
 */
#include "ui/message_line.h"

#include <algorithm>

#include "ui/colours.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::ui {

namespace key = platform::key;

std::string PadToWidth(std::string_view text, int width) {
  std::string out(text.substr(0, static_cast<size_t>(std::max(width, 0))));
  out.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return out;
}

std::string PadUpper(std::string_view text, int width) {
  return ui::UpperCase(PadToWidth(text, width));
}

int MessageRow(const Context& ctx) {
  return ctx.Screen().Rows();
}

void ShowMessage(const Context& ctx, std::string_view text) {
  platform::CellScreen& scr = ctx.Screen();
  const int row = MessageRow(ctx);
  scr.WriteText(row, 1, PadToWidth(text, scr.Cols()), ui::kMessageLineAttr);
  // A text of 10 characters puts the cursor in column 12; the minimum keeps it on the row for a
  // text as wide as the screen.
  const int col = std::min(static_cast<int>(text.size()) + 2, scr.Cols());
  scr.SetCursor(row, col);
}

void ShowMessageWait(const Context& ctx, std::string_view text, bool wait, bool beep) {
  std::string line = " ";
  line += text;
  if (!wait) {
    ShowMessage(ctx, line);
    return;
  }
  // "Done" and "Done." both show as " Done. Press any key...".
  if (text.empty() || text.back() != '.') line += '.';
  line += " Press any key...";
  ShowMessage(ctx, line);
  if (beep) ui::ErrorBeep(ctx);
  ctx.Keyboard().ReadKey();
  ShowMessage(ctx, " ");
}

namespace {
std::function<void(const Context&, uint16_t)>& PromptHelp() {
  static std::function<void(const Context&, uint16_t)> help;
  return help;
}

// F1 at a prompt: the help topic over the screen; the prompt stays on the message line.
bool HelpKey(const Context& ctx, platform::KeyWord k, uint16_t topic) {
  // F1 counts as handled even with no routine installed, so the prompts go on waiting.
  if (k != key::kF1) return false;
  if (PromptHelp()) PromptHelp()(ctx, topic);
  return true;
}
}  // namespace

void SetPromptHelp(std::function<void(const Context&, uint16_t)> help) {
  PromptHelp() = std::move(help);
}

bool AskYesNo(const Context& ctx, std::string_view question, bool defaultYes, uint16_t helpTopic) {
  const ui::SavedRegion saved = SaveLastRow(ctx);
  ctx.Sound().Bell();
  std::string line(question);
  line += defaultYes ? " [Y]" : " [N]";
  ShowMessage(ctx, line);
  // Discarded after the question is drawn, so keys typed before it appeared cannot answer it.
  ctx.Keyboard().DiscardKeys();
  bool answer = defaultYes;
  for (;;) {
    const platform::KeyWord k = ctx.Keyboard().ReadKey();
    if (HelpKey(ctx, k, helpTopic)) continue;
    const uint8_t c = ui::UpCase(platform::KeyChar(k));
    if (c == 'Y') {
      answer = true;
      break;
    }
    if (c == 'N') {
      answer = false;
      break;
    }
    if (c == '\r') break;
  }
  RestoreLastRow(saved);
  return answer;
}

char AskKey(const Context& ctx, std::string_view prompt, std::string_view allowed,
            uint16_t helpTopic) {
  platform::CellScreen& scr = ctx.Screen();
  const int row = scr.CursorRow(), col = scr.CursorCol();
  const platform::CursorShape shape = scr.GetCursorShape();
  scr.SetCursorShape(platform::CursorShape::kNormal);
  ShowMessage(ctx, prompt);
  ctx.Keyboard().DiscardKeys();
  uint8_t c = 0;
  for (;;) {
    const platform::KeyWord k = ctx.Keyboard().ReadKey();
    if (HelpKey(ctx, k, helpTopic)) continue;
    c = ui::UpCase(platform::KeyChar(k));
    // `allowed` must hold its letters in upper case: the key is upper-cased before the lookup, so
    // a lone "y" would match nothing and the loop would not end. A character of 0 is passed over.
    if (c != 0 && allowed.find(static_cast<char>(c)) != std::string_view::npos) break;
  }
  scr.SetCursor(row, col);
  scr.SetCursorShape(shape);
  ShowMessage(ctx, "");
  return static_cast<char>(c);
}

void EntryErrorHandler(const Context& ctx, uint16_t code, std::string_view message) {
  const ui::SavedRegion saved = SaveLastRow(ctx);
  std::string text(message);
  if (code % 10000 == ui::err::kNoHelpTopic) text = "No Help Available for Specified Topic";
  if (text.empty()) text = std::to_string(code);
  ShowMessageWait(ctx, text, true, true);
  if (code % 10000 == 1 || code % 10000 == ui::err::kInvalidNumber) {
    // Put in after the wait above has read its key; earlier, Home could be taken as that key and
    // lost to the field.
    ctx.Keyboard().StuffKey(key::kHome);
    ctx.Keyboard().StuffKey(key::kCtrlEnd);
  }
  RestoreLastRow(saved);
}

ui::SavedRegion SaveLastRow(const Context& ctx) {
  const int row = MessageRow(ctx);
  return ui::SavedRegion(ctx, row, 1, row, ctx.Screen().Cols());
}

}  // namespace tres::ui
