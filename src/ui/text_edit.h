// The editing of one line of text shared by entry-screen fields and the one-line editor: the
// text, the cursor position and the insert switch, and the movement and deletion commands.
//
// The cursor stands on a character or just after the text, but never beyond the last place
// of a full text (position maxLen - 1), so that a full field shows it on its last character.
#pragma once
#include <cstdint>
#include <string>

namespace tres::ui {

struct TextEdit {
  std::string text;
  int pos = 0;
  int maxLen = 1;
  bool insert = true;

  // The furthest place the cursor may stand.
  int LastPos() const;
  // Carries out kLeft, kRight, kHome, kEnd, kWordLeft, kWordRight, kBackspace, kDelete,
  // kDeleteEol, kDeleteLine and kInsert. False for any other command. *changed tells whether
  // the text changed.
  bool Apply(int command, bool* changed);
  // Inserts (or overwrites) a character at the cursor and moves on; false when the text is
  // full (nothing changes).
  bool Put(uint8_t ch);
  // The first shown character of a field `width` cells wide that must show the cursor.
  int Scroll(int scroll, int width) const;
};

}  // namespace tres::ui
