// Fixed texts of the main record list and of the printed report, and the layout of one list
// row, one report line and the clock in the list's border. Everything here is code page 437
// and of exact width: the screens write these strings cell for cell.
//
// List row (74 characters, written from the first interior column of the list):
//   "  " Code(8, padded or cut) "  " Description(60, padded or cut) "  "
// Column header (75 characters, written one column further right, so that its first blank is
// the scroll-offset column): " Code      Data Description" padded with blanks.
// Report line without its three leading blanks (122 characters):
//   "  " Code(8) "  " Description(54) "  " Data(54)
// Report heading (120 characters):
//   "     Code      Data Description" ... "Arca Data" padded with blanks.
// A row whose record is locked by another station reads " Record is Locked. " instead, one
// whose texts do not open " Record is Damaged. ".
// Clock: "mm/dd/yy hh:mm am", 12-hour clock, hour 0 shown as 12.
#pragma once
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tres::shell {

inline constexpr std::string_view kListTitle = "TRESORIUM";
inline constexpr std::string_view kLockedRowText = " Record is Locked. ";
// A record whose texts do not open (shell/record_texts.h), in the list and in the report.
inline constexpr std::string_view kDamagedRowText = " Record is Damaged. ";
// Description and Data as the entry screens, the import and the report take them: 54
// characters (the record has room for 60; the report's columns are 54 wide).
inline constexpr int kTextMax = 54;
inline constexpr int kRowWidth = 75;
inline constexpr int kRowTextWidth = 74;
inline constexpr int kReportRowWidth = 122;
inline constexpr int kReportHeaderWidth = 120;

std::string ColumnHeaderText();
std::string RowText(std::string_view code, std::string_view description);
std::string ReportHeaderText();
std::string ReportRowText(std::string_view code, std::string_view description,
                          std::string_view data);

// Line 1..3 of the function-key bar (75 characters each). The third line names the other
// line mode on adapters that can switch (EGA class and better), and is blank there otherwise.
std::string FunctionKeyBarLine(int line, platform::AdapterClass adapter, bool tallMode);

std::string ClockLineText(const platform::LocalDateTime& now);

}  // namespace tres::shell
