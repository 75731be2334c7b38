#include "shell/list_text.h"

#include <algorithm>

#include "ui/message_line.h"
#include "ui/upcase.h"

namespace tres::shell {

std::string ColumnHeaderText() {
  return ui::PadToWidth(" Code      Data Description", kRowWidth);
}

std::string RowText(std::string_view code, std::string_view description) {
  return "  " + ui::PadToWidth(code, 8) + "  " + ui::PadToWidth(description, 60) + "  ";
}

std::string ReportHeaderText() {
  return ui::PadToWidth(
      "     Code      Data Description                                        Arca Data",
      kReportHeaderWidth);
}

std::string ReportRowText(std::string_view code, std::string_view description,
                          std::string_view data) {
  std::string row;
  row.reserve(kReportRowWidth);
  AppendReportRow(row, code, description, data);
  return row;
}

void AppendReportRow(std::string& line, std::string_view code, std::string_view description,
                     std::string_view data, const uint8_t* descriptionMask,
                     const uint8_t* dataMask) {
  // The row's blanks in one go, then each text over them: one pass per text, no call per
  // piece (the report makes a row per record).
  static constexpr uint8_t kClear[kTextMax] = {};
  const size_t at = line.size();
  line.append(kReportRowWidth, ' ');
  char* row = line.data() + at;
  auto put = [](char* out, std::string_view text, size_t width, const uint8_t* mask) {
    const size_t n = std::min(text.size(), width);
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ mask[i]);
  };
  put(row + 2, code, 8, kClear);
  put(row + kReportDescriptionColumn, description, kTextMax,
      descriptionMask != nullptr ? descriptionMask : kClear);
  put(row + kReportDataColumn, data, kTextMax, dataMask != nullptr ? dataMask : kClear);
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
