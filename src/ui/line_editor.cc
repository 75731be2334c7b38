/*
 * Edits one string in a single screen row, modally: the call returns when the user accepts or
 * cancels. Each pass of the loop draws the field from a private TextEdit, waits for one command
 * and applies it to that copy. The caller's string is written on accept alone, which is why cancel
 * needs no undo.
 */
#include "ui/line_editor.h"

#include <algorithm>

#include "ui/text_edit.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::ui {

bool EditLine(const Context& ctx, const LineEditSpec& layout, std::string& text,
              CommandProcessor* keys) {
  platform::CellScreen& scr = ctx.Screen();
  CommandProcessor p = CommandProcessor::EntryCommands(ctx);
  if (keys != nullptr) p.SetKeyReader([keys] { return keys->ReadKey(); });
  const int width = std::max(1, layout.width);
  const int fieldCol = layout.col + static_cast<int>(layout.prompt.size());
  TextEdit ed;
  ed.maxLen = std::max(1, layout.maxLen);
  // A longer text is cut here, so accepting without typing hands back the cut text.
  ed.text = text.substr(0, static_cast<size_t>(ed.maxLen));
  ed.pos = ed.LastPos();
  int scroll = 0;
  bool first = true;
  // The cursor shows while editing (block in overwrite mode) and gets its shape back after.
  struct ShapeBack {
    platform::CellScreen& scr;
    platform::CursorShape shape;
    ~ShapeBack() { scr.SetCursorShape(shape); }
  } shapeBack{scr, scr.GetCursorShape()};
  scr.WriteText(layout.row, layout.col, layout.prompt, layout.promptAttr);
  for (;;) {
    scroll = ed.Scroll(scroll, width);
    std::string shown = scroll < static_cast<int>(ed.text.size())
                            ? ed.text.substr(static_cast<size_t>(scroll))
                            : std::string();
    shown.resize(static_cast<size_t>(width), ' ');
    scr.WriteText(layout.row, fieldCol, shown, layout.fieldAttr);
    scr.SetCursor(layout.row, fieldCol + ed.pos - scroll);
    scr.SetCursorShape(ed.insert ? platform::CursorShape::kNormal : platform::CursorShape::kBlock);
    const CommandProcessor::Result r = p.GetCommand();
    // Whatever command comes first uses up the replacing, not just a character: after Left, a
    // typed letter goes into the old text.
    const bool wasFirst = first;
    first = false;
    bool changed = false;
    if (r.command == cmd::kQuit) return false;
    // kNextField from a key other than Enter does not accept; it goes on to Apply.
    if ((r.command == cmd::kNextField && r.key == platform::key::kEnter) ||
        r.command == cmd::kDone) {
      text = ed.text;
      return true;
    }
    if (r.command == cmd::kChar) {
      uint8_t ch = platform::KeyChar(r.key);
      if (layout.flags & line_edit::kUpper) ch = UpCase(ch);
      if (wasFirst && (layout.flags & line_edit::kReplaceFirst)) {
        ed.text.clear();
        ed.pos = 0;
      }
      if (!ed.Put(ch)) ErrorBeep(ctx);
      continue;
    }
    ed.Apply(r.command, &changed);
  }
}

}  // namespace tres::ui
