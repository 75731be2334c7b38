/*
 * Turns the tilde escapes of a printer setting into raw bytes, with a strict number parser whose
 * failures come back as an empty optional that the expander takes as 0.
 */
#include "output/print_command.h"

namespace tres::output {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d =
        base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    // Checking after every digit keeps the 64-bit value far from overflow. The limit applies
    // before the sign, so -2147483647 is the lowest result.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::string ExpandPrintCommand(std::string_view printCmd) {
  std::string s(printCmd);
  for (std::size_t p = s.find('~'); p != std::string::npos; p = s.find('~')) {
    std::string taken = s.substr(p + 1, 3);
    // Near the end of the text fewer than three characters may be left, so the erase counts those
    // really taken.
    s.erase(p, 1 + taken.size());
    int32_t n = ParseNumber(taken).value_or(0);
    s.insert(p, 1, static_cast<char>(static_cast<uint8_t>(n & 0xFF)));
  }
  return s;
}

}  // namespace tres::output
