// The printer command: the PrintCmd setting turned into the bytes sent to the printer before
// every printout.
//
// In PrintCmd a tilde and the (up to) three characters after it stand for one byte. The three
// characters are read as a number the way the program reads numbers everywhere: leading
// blanks skipped, an optional sign, then decimal digits, or hexadecimal digits after "$".
// Anything that is not such a whole number counts as 0. The byte is the low 8 bits of the
// number. Escapes are replaced from left to right, each time at the first tilde left, so
//   "~027~015" -> 27 15          (escape, shift-in)
//   "~27~15"   -> 0 '1' '5'      ("27~" is not a number)
//   "~300"     -> 44             (300 mod 256)
//   "~$1B"     -> 27
// Text without a tilde is sent unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tres::output {

std::string ExpandPrintCommand(std::string_view printCmd);

// The program's number conversion: the whole text must form the number.
std::optional<int32_t> ParseNumber(std::string_view text);

}  // namespace tres::output
