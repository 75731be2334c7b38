/*
 * Upper-cases bytes and strings of code page 437, pads text to a centred width, and formats dates
 * and times, returning each result as a new value.
 */
#include "ui/upcase.h"

#include <cstdio>

namespace tres::ui {

namespace {
// Capitals of 0x80..0xA5; 0x9B..0x9F map to themselves.
constexpr uint8_t kCountryUpper[0xA6 - 0x80] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};
}  // namespace

uint8_t UpCase(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  if (ch >= 0x80 && ch <= 0xA5) return kCountryUpper[ch - 0x80];
  return ch;
}

std::string UpperCase(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) c = static_cast<char>(UpCase(static_cast<uint8_t>(c)));
  return out;
}

std::string Centre(std::string_view text, int width) {
  const int len = static_cast<int>(text.size());
  if (len >= width) return std::string(text);
  // The division rounds down, so an odd blank goes to the right: "ab" in width 5 gets one before
  // and two after.
  std::string out(static_cast<size_t>((width - len) / 2), ' ');
  out += text;
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

std::string FormatDate(const platform::LocalDateTime& t) {
  char buf[16];
  // The remainders drop the century, so 2026 prints as 26.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
  return buf;
}

std::string FormatTime(const platform::LocalDateTime& t) {
  // Hours 0 and 12 both leave 0 and become 12; the unreduced hour then picks the suffix, so 13:05
  // gives "01:05 pm".
  int h = t.hour % 12;
  if (h == 0) h = 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d %s", h, t.minute % 100, t.hour < 12 ? "am" : "pm");
  return buf;
}

}  // namespace tres::ui
