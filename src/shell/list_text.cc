/*
 * Builds the fixed-width lines of the list, the report and the key bar. Texts are padded or cut to
 * their column, so the headings line up with the rows only while the offsets in both agree.
 * Changing a width here means changing the matching heading and the width constants too.
 */
#include "shell/list_text.h"

#include <algorithm>

#include "ui/message_line.h"
#include "ui/upcase.h"

namespace tres::shell {

std::string ColumnHeaderText() {
  // Code stands at offset 1 and Data at 11, one less than in RowText (2 and 12), because the
  // heading is written one column further right.
  return ui::PadToWidth(" Code      Data Description", kRowWidth);
}

std::string RowText(std::string_view code, std::string_view description) {
  return "  " + ui::PadToWidth(code, 8) + "  " + ui::PadToWidth(description, 60) + "  ";
}

std::string ReportHeaderText() {
  // Code at offset 5 and Data Description at 15 are the row's offsets 2 and 12 plus the report
  // line's three leading blanks.
  return ui::PadToWidth(
      "     Code      Data Description                                        Arca Data",
      kReportHeaderWidth);
}

std::string ReportRowText(std::string_view code, std::string_view description,
                          std::string_view data) {
  // Built in one piece: the report asks for a row per record.
  std::string row;
  row.reserve(2 + 8 + 2 + 54 + 2 + 54);
  auto field = [&row](std::string_view text, size_t width) {
    const size_t n = std::min(text.size(), width);
    row.append("  ").append(text.data(), n).append(width - n, ' ');
  };
  field(code, 8);
  field(description, 54);
  field(data, 54);
  return row;
}

std::string FunctionKeyBarLine(int line, platform::AdapterClass adapter, bool tallMode) {
  switch (line) {
    case 1:
      return " <F1>Help             <F4>Edit SignOn       <F7>Info            <F10>Exit  ";
    case 2:
      return " <F2>Add              <F5>Future Use        <F8>Print           <F11>About ";
    default:
      break;
  }
  // Any line number other than 1 and 2 gets the third line, whose F12 entry names the mode the key
  // would switch to, not the current one.
  const bool canSwitch =
      adapter == platform::AdapterClass::kEga || adapter == platform::AdapterClass::kVga;
  if (!canSwitch) {
    return " <F3>Delete           <F6>SetUp             <F9>Pack                       ";
  }
  if (tallMode)
    return " <F3>Delete           <F6>SetUp             <F9>Pack            <F12>25Line";
  return adapter == platform::AdapterClass::kEga
             ? " <F3>Delete           <F6>SetUp             <F9>Pack            <F12>43Line"
             : " <F3>Delete           <F6>SetUp             <F9>Pack            <F12>50Line";
}

std::string ClockLineText(const platform::LocalDateTime& now) {
  return ui::FormatDate(now) + " " + ui::FormatTime(now);
}

}  // namespace tres::shell
