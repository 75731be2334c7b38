// PC key words: scan code in the high byte, character code in the low byte.
// Program logic compares these words, never terminal byte sequences.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tres::platform {

using KeyWord = uint16_t;

namespace key {
inline constexpr KeyWord kBreak = 0x0000;
inline constexpr KeyWord kEsc = 0x011B;
inline constexpr KeyWord kEnter = 0x1C0D;
inline constexpr KeyWord kCtrlEnter = 0x1C0A;
inline constexpr KeyWord kBackspace = 0x0E08;
inline constexpr KeyWord kCtrlBackspace = 0x0E7F;
inline constexpr KeyWord kTab = 0x0F09;
inline constexpr KeyWord kShiftTab = 0x0F00;
inline constexpr KeyWord kF1 = 0x3B00;
inline constexpr KeyWord kF2 = 0x3C00;
inline constexpr KeyWord kF3 = 0x3D00;
inline constexpr KeyWord kF4 = 0x3E00;
inline constexpr KeyWord kF5 = 0x3F00;
inline constexpr KeyWord kF6 = 0x4000;
inline constexpr KeyWord kF7 = 0x4100;
inline constexpr KeyWord kF8 = 0x4200;
inline constexpr KeyWord kF9 = 0x4300;
inline constexpr KeyWord kF10 = 0x4400;
inline constexpr KeyWord kF11 = 0x8500;
inline constexpr KeyWord kF12 = 0x8600;
inline constexpr KeyWord kAltF1 = 0x6800;
inline constexpr KeyWord kUp = 0x4800;
inline constexpr KeyWord kDown = 0x5000;
inline constexpr KeyWord kLeft = 0x4B00;
inline constexpr KeyWord kRight = 0x4D00;
inline constexpr KeyWord kPgUp = 0x4900;
inline constexpr KeyWord kPgDn = 0x5100;
inline constexpr KeyWord kHome = 0x4700;
inline constexpr KeyWord kEnd = 0x4F00;
inline constexpr KeyWord kIns = 0x5200;
inline constexpr KeyWord kDel = 0x5300;
inline constexpr KeyWord kCtrlLeft = 0x7300;
inline constexpr KeyWord kCtrlRight = 0x7400;
inline constexpr KeyWord kCtrlEnd = 0x7500;
inline constexpr KeyWord kCtrlPgDn = 0x7600;
inline constexpr KeyWord kCtrlHome = 0x7700;
inline constexpr KeyWord kCtrlPgUp = 0x8400;
inline constexpr KeyWord kAltP = 0x1900;
inline constexpr KeyWord kAltX = 0x2D00;
inline constexpr KeyWord kAltH = 0x2300;
inline constexpr KeyWord kCtrlC = 0x2E03;
inline constexpr KeyWord kCtrlZ = 0x2C1A;
}  // namespace key

inline constexpr uint8_t KeyChar(KeyWord k) {
  return static_cast<uint8_t>(k & 0xFF);
}
inline constexpr uint8_t KeyScan(KeyWord k) {
  return static_cast<uint8_t>(k >> 8);
}

// Scan code of the PC key that produces the given (CP437) character, for building key words
// of typed characters; 0 when no plain key produces it.
uint8_t ScanCodeForChar(uint8_t ch);
// Key word for a typed character (its scan code and the character).
KeyWord CharKey(uint8_t ch);
// Key word of Ctrl + letter ('A'..'Z' or 'a'..'z'): the letter's scan code, character 1..26.
KeyWord CtrlKey(char letter);
// Key word of Alt + letter or digit: the key's scan code, character 0.
KeyWord AltKey(char letterOrDigit);

// Key word of function key F1..F12 alone or with Shift, Ctrl or Alt (0 for other n).
// F1-F10 have scan codes 0x3B-0x44 (Shift 0x54, Ctrl 0x5E, Alt 0x68 onwards), F11 and F12
// those of the enhanced keyboard, 0x85/0x86 (Shift 0x87, Ctrl 0x89, Alt 0x8B onwards).
enum class KeyModifier { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 3 };
constexpr KeyWord FunctionKey(int n, KeyModifier mod) {
  if (n < 1 || n > 12) return 0;
  constexpr uint8_t kLowBase[4] = {0x3B, 0x54, 0x5E, 0x68};
  constexpr uint8_t kHighBase[4] = {0x85, 0x87, 0x89, 0x8B};
  const int m = static_cast<int>(mod);
  const int scan = n <= 10 ? kLowBase[m] + n - 1 : kHighBase[m] + n - 11;
  return static_cast<KeyWord>(scan << 8);
}

// Key names, as tests and the key-echo program write them: "F2", "Shift-F3", "Ctrl-F4",
// "Alt-F1", "Enter", "Esc", "Tab", "Shift-Tab", "Backspace", "Ctrl-Backspace", "Ctrl-Enter",
// "Space", "Up", "PgDn", "Ctrl-End", "Alt-Home", "Ctrl-Q", "Alt-X", "Alt-7", "Break" (also
// "Ctrl-Break"), "Center" (keypad 5), a single character ("a", "+"), or a raw word "0x1C0D".
// Names are matched without regard to case except for single characters.
std::optional<KeyWord> KeyFromName(std::string_view name);
// The name of a key word: the inverse of KeyFromName for every named key; a printable
// character as itself (CP437 byte), anything else as "0xSSCC".
std::string KeyName(KeyWord k);

}  // namespace tres::platform
