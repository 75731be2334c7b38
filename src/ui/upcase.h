// Upper-casing of code-page-437 text through the country table, and the small text helpers
// every screen shares (centring, date and time in the program's pictures).
//
// Country table (bytes 0x80-0xA5; a-z become A-Z; every other byte is unchanged):
//   80->80 81->9A 82->45 83->41 84->8E 85->41 86->8F 87->80 88->45 89->45 8A->45 8B->49
//   8C->49 8D->49 8E->8E 8F->8F 90->90 91->92 92->92 93->4F 94->99 95->4F 96->55 97->55
//   98->59 99->99 9A->9A 9B-9F unchanged A0->41 A1->49 A2->4F A3->55 A4->A5 A5->A5
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tres::ui {

// One character through the country table.
uint8_t UpCase(uint8_t ch);
// A whole CP437 text through UpCase.
std::string UpperCase(std::string_view cp437);

// The text centred in `width` columns: (width - length) div 2 blanks before it and blanks
// after it up to the width; a text as long as the width or longer is returned unchanged.
std::string Centre(std::string_view text, int width);

// "mm/dd/yy": two digits each, leading zeros.
std::string FormatDate(const platform::LocalDateTime& t);
// "hh:mm te": 12-hour clock (0 shown as 12), leading zeros, a blank, "am" or "pm".
std::string FormatTime(const platform::LocalDateTime& t);

}  // namespace tres::ui
