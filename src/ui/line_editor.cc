#include "ui/line_editor.h"

#include <algorithm>

#include "platform/platform.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::ui {

bool EditLine(const LineEditSpec& spec, std::string& text, CommandProcessor* keys) {
  platform::CellScreen& scr = platform::Screen();
  CommandProcessor p = CommandProcessor::EntryCommands();
  if (keys != nullptr) p.SetKeyReader([keys] { return keys->ReadKey(); });
  const int maxLen = std::max(1, spec.maxLen);
  const int width = std::max(1, spec.width);
  const int fieldCol = spec.col + static_cast<int>(spec.prompt.size());
  std::string t = text.substr(0, static_cast<size_t>(maxLen));
  int pos = std::min(static_cast<int>(t.size()), maxLen - 1);
  int scroll = 0;
  bool first = true;
  bool insert = true;
  scr.WriteText(spec.row, spec.col, spec.prompt, spec.promptAttr);
  for (;;) {
    if (pos < scroll) scroll = pos;
    if (pos >= scroll + width) scroll = pos - width + 1;
    std::string shown =
        scroll < static_cast<int>(t.size()) ? t.substr(static_cast<size_t>(scroll)) : std::string();
    shown.resize(static_cast<size_t>(width), ' ');
    scr.WriteText(spec.row, fieldCol, shown, spec.fieldAttr);
    scr.SetCursor(spec.row, fieldCol + pos - scroll);
    const CommandProcessor::Result r = p.GetCommand();
    const bool wasFirst = first;
    first = false;
    const int len = static_cast<int>(t.size());
    const int lastPos = std::min(len, maxLen - 1);
    switch (r.command) {
      case cmd::kQuit:
        return false;
      case cmd::kNextField:
      case cmd::kDone:
        if (r.command == cmd::kNextField && r.key != platform::key::kEnter) break;
        text = t;
        return true;
      case cmd::kChar: {
        uint8_t ch = platform::KeyChar(r.key);
        if (spec.flags & line_edit::kUpper) ch = UpCase(ch);
        if (wasFirst && (spec.flags & line_edit::kReplaceFirst)) {
          t.clear();
          pos = 0;
        }
        if (insert || pos >= static_cast<int>(t.size())) {
          if (static_cast<int>(t.size()) >= maxLen) {
            ErrorBeep();
            break;
          }
          t.insert(static_cast<size_t>(pos), 1, static_cast<char>(ch));
        } else {
          t[static_cast<size_t>(pos)] = static_cast<char>(ch);
        }
        pos = std::min(pos + 1, maxLen - 1);
        break;
      }
      case cmd::kLeft:
        if (pos > 0) --pos;
        break;
      case cmd::kRight:
        if (pos < lastPos) ++pos;
        break;
      case cmd::kHome:
        pos = 0;
        break;
      case cmd::kEnd:
        pos = lastPos;
        break;
      case cmd::kWordLeft:
        while (pos > 0 && t[static_cast<size_t>(pos - 1)] == ' ') --pos;
        while (pos > 0 && t[static_cast<size_t>(pos - 1)] != ' ') --pos;
        break;
      case cmd::kWordRight:
        while (pos < len && t[static_cast<size_t>(pos)] != ' ') ++pos;
        while (pos < len && t[static_cast<size_t>(pos)] == ' ') ++pos;
        pos = std::min(pos, lastPos);
        break;
      case cmd::kBackspace:
        if (pos > 0) {
          t.erase(static_cast<size_t>(pos - 1), 1);
          --pos;
        }
        break;
      case cmd::kDelete:
        if (pos < len) t.erase(static_cast<size_t>(pos), 1);
        break;
      case cmd::kDeleteEol:
        if (pos < len) t.erase(static_cast<size_t>(pos));
        break;
      case cmd::kDeleteLine:
        t.clear();
        pos = 0;
        break;
      case cmd::kInsert:
        insert = !insert;
        break;
      default:
        break;
    }
  }
}

}  // namespace tres::ui
