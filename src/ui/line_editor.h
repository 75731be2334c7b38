// The one-line editor: a prompt followed by an edit field on one screen row.
//
// Layout: the prompt at (row, col) in promptAttr, the field right after it, `width` cells in
// fieldAttr; the text scrolls within the field when longer than the width. Keys: characters
// are inserted (or overwrite after Ins), Left/Right/Home/End, Ctrl-Left/Ctrl-Right by words,
// Backspace, Del, Ctrl-End / Ctrl-Y delete; Enter accepts, Esc cancels. With
// kReplaceFirst the first character typed replaces the given text; with kUpper every typed
// letter is upper-cased. The cursor is shown while editing (normal, block when overwriting)
// and gets its former shape back at the end. The row is not restored afterwards (callers save
// it if needed).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/commands.h"

namespace tres::ui {

namespace line_edit {
inline constexpr uint32_t kReplaceFirst = 1u << 0;
inline constexpr uint32_t kUpper = 1u << 1;
}  // namespace line_edit

struct LineEditSpec {
  int row = 1;
  int col = 1;
  std::string prompt;  // CP437
  int width = 1;       // cells of the field on screen
  int maxLen = 255;    // longest text
  uint8_t promptAttr = 0x1E;
  uint8_t fieldAttr = 0x1E;
  uint32_t flags = 0;
};

// Edits text in place on the context's screen; true on Enter, false on Esc (text then
// unchanged). Keys come from `keys` when given, else from the context's keyboard.
bool EditLine(const Context& ctx, const LineEditSpec& layout, std::string& text,
              CommandProcessor* keys = nullptr);

}  // namespace tres::ui
