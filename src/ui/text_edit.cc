/*
 * Applies movement, deletion and typing to one line of text held together with its cursor. Apply
 * and Put change the text and cursor in place, counting positions from 0, while Scroll only
 * computes a new offset for the caller to keep. LastPos supplies the limit for the commands that
 * move right.
 */
#include "ui/text_edit.h"

#include <algorithm>

#include "ui/commands.h"

namespace tres::ui {

int TextEdit::LastPos() const {
  // With maxLen 5, a text of 3 gives 3, just after its end, and a text of 5 gives 4.
  return std::min(static_cast<int>(text.size()), maxLen - 1);
}

bool TextEdit::Apply(int command, bool* changed) {
  *changed = false;
  const int len = static_cast<int>(text.size());
  auto at = [this](int i) { return text[static_cast<size_t>(i)]; };
  switch (command) {
    case cmd::kLeft:
      if (pos > 0) --pos;
      return true;
    case cmd::kRight:
      if (pos < LastPos()) ++pos;
      return true;
    case cmd::kHome:
      pos = 0;
      return true;
    case cmd::kEnd:
      pos = LastPos();
      return true;
    case cmd::kWordLeft:
      while (pos > 0 && at(pos - 1) == ' ') --pos;
      while (pos > 0 && at(pos - 1) != ' ') --pos;
      return true;
    case cmd::kWordRight:
      while (pos < len && at(pos) != ' ') ++pos;
      while (pos < len && at(pos) == ' ') ++pos;
      // The loops can run to len, one place too far when the text is full.
      pos = std::min(pos, LastPos());
      return true;
    case cmd::kBackspace:
      if (pos > 0 && pos <= len) {
        text.erase(static_cast<size_t>(pos - 1), 1);
        --pos;
        *changed = true;
      }
      return true;
    case cmd::kDelete:
      if (pos < len) {
        text.erase(static_cast<size_t>(pos), 1);
        *changed = true;
      }
      return true;
    case cmd::kDeleteEol:
      if (pos < len) {
        text.erase(static_cast<size_t>(pos));
        *changed = true;
      }
      return true;
    case cmd::kDeleteLine:
      *changed = !text.empty();
      text.clear();
      pos = 0;
      return true;
    case cmd::kInsert:
      insert = !insert;
      return true;
    default:
      return false;
  }
}

bool TextEdit::Put(uint8_t ch) {
  const size_t p = static_cast<size_t>(pos);
  // At the end there is nothing to overwrite, so the character is appended even in overwrite mode.
  if (insert || p >= text.size()) {
    if (static_cast<int>(text.size()) >= maxLen) return false;
    text.insert(p, 1, static_cast<char>(ch));
  } else {
    text[p] = static_cast<char>(ch);
  }
  pos = std::min(pos + 1, maxLen - 1);
  return true;
}

int TextEdit::Scroll(int scroll, int width) const {
  if (pos < scroll) scroll = pos;
  // With width 10, scroll 0 and pos 12, scroll becomes 3 and the cursor takes the last cell.
  if (pos >= scroll + width) scroll = pos - width + 1;
  return scroll;
}

}  // namespace tres::ui
