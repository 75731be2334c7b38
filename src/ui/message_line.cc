#include "ui/message_line.h"

#include <algorithm>

#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::ui {

namespace key = platform::key;

namespace {
platform::CellScreen& Scr() {
  return platform::Screen();
}
platform::Keyboard& Kbd() {
  return *platform::Current().keyboard;
}
}  // namespace

std::string PadToWidth(std::string_view text, int width) {
  std::string out(text.substr(0, static_cast<size_t>(std::max(width, 0))));
  out.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return out;
}

std::string PadUpper(std::string_view text, int width) {
  return ui::UpperCase(PadToWidth(text, width));
}

int MessageRow() {
  return Scr().Rows();
}

void ShowMessage(std::string_view text) {
  const int row = MessageRow();
  Scr().WriteText(row, 1, PadToWidth(text, Scr().Cols()), ui::kMessageLineAttr);
  const int col = std::min(static_cast<int>(text.size()) + 2, Scr().Cols());
  Scr().SetCursor(row, col);
}

void ShowMessageWait(std::string_view text, bool wait, bool beep) {
  std::string line = " ";
  line += text;
  if (!wait) {
    ShowMessage(line);
    return;
  }
  if (text.empty() || text.back() != '.') line += '.';
  line += " Press any key...";
  ShowMessage(line);
  if (beep) ui::ErrorBeep();
  Kbd().ReadKey();
  ShowMessage(" ");
}

namespace {
std::function<void(uint16_t)>& PromptHelp() {
  static std::function<void(uint16_t)> help;
  return help;
}

// F1 at a prompt: the help topic over the screen; the prompt stays on the message line.
bool HelpKey(platform::KeyWord k, uint16_t topic) {
  if (k != key::kF1) return false;
  if (PromptHelp()) PromptHelp()(topic);
  return true;
}
}  // namespace

void SetPromptHelp(std::function<void(uint16_t)> help) {
  PromptHelp() = std::move(help);
}

bool AskYesNo(std::string_view question, bool defaultYes, uint16_t helpTopic) {
  const ui::SavedRegion saved = SaveLastRow();
  platform::Current().sound->Bell();
  std::string line(question);
  line += defaultYes ? " [Y]" : " [N]";
  ShowMessage(line);
  Kbd().DiscardKeys();
  bool answer = defaultYes;
  for (;;) {
    const platform::KeyWord k = Kbd().ReadKey();
    if (HelpKey(k, helpTopic)) continue;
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

char AskKey(std::string_view prompt, std::string_view allowed, uint16_t helpTopic) {
  const int row = Scr().CursorRow(), col = Scr().CursorCol();
  const platform::CursorShape shape = Scr().GetCursorShape();
  Scr().SetCursorShape(platform::CursorShape::kNormal);
  ShowMessage(prompt);
  Kbd().DiscardKeys();
  uint8_t c = 0;
  for (;;) {
    const platform::KeyWord k = Kbd().ReadKey();
    if (HelpKey(k, helpTopic)) continue;
    c = ui::UpCase(platform::KeyChar(k));
    if (c != 0 && allowed.find(static_cast<char>(c)) != std::string_view::npos) break;
  }
  Scr().SetCursor(row, col);
  Scr().SetCursorShape(shape);
  ShowMessage("");
  return static_cast<char>(c);
}

void EntryErrorHandler(uint16_t code, std::string_view message) {
  const ui::SavedRegion saved = SaveLastRow();
  std::string text(message);
  if (code % 10000 == ui::err::kNoHelpTopic) text = "No Help Available for Specified Topic";
  if (text.empty()) text = std::to_string(code);
  ShowMessageWait(text, true, true);
  if (code % 10000 == 1 || code % 10000 == ui::err::kInvalidNumber) {
    Kbd().StuffKey(key::kHome);
    Kbd().StuffKey(key::kCtrlEnd);
  }
  RestoreLastRow(saved);
}

ui::SavedRegion SaveLastRow() {
  const int row = MessageRow();
  return ui::SavedRegion(row, 1, row, Scr().Cols());
}

}  // namespace tres::ui
