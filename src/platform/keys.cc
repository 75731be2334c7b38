/*
 * Builds 16-bit key words from typed characters, from letters and digits with Ctrl or Alt, and
 * from written names, and turns key words back into names. One US-keyboard table supplies the scan
 * codes for typed characters and for Ctrl and Alt with letters. Names go both ways through one
 * list, built on first use and searched from the front, so its order decides which of two names
 * for a word is given back. What the list lacks passes as a single character or as four hex
 * digits.
 */
#include "platform/keys.h"

#include <cctype>
#include <vector>

#include "platform/cell_screen.h"

namespace tres::platform {

namespace {
// Scan codes of the US keyboard for the printable ASCII characters 0x20..0x7E.
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};
}  // namespace

// Both characters of a key share its scan code: 'a' (index 0x41) and 'A' (index 0x21) give 0x1E.
// Control bytes, 0x7F and higher bytes give 0.
uint8_t ScanCodeForChar(uint8_t ch) {
  if (ch >= 0x20 && ch <= 0x7E) return kAsciiScan[ch - 0x20];
  return 0;
}

// 'a' gives 0x1E61 and 'A' 0x1E41, so case lives in the low byte alone; byte 0x82 has no scan code
// and gives 0x0082.
KeyWord CharKey(uint8_t ch) {
  return static_cast<KeyWord>((ScanCodeForChar(ch) << 8) | ch);
}

// 'c' and 'C' both give scan code 0x2E and character 'C' - 'A' + 1 = 3, word 0x2E03. Pass letters
// only: the subtraction has no meaning for other characters.
KeyWord CtrlKey(char letter) {
  int up = std::toupper(static_cast<unsigned char>(letter));
  return static_cast<KeyWord>((ScanCodeForChar(static_cast<uint8_t>(up)) << 8) | (up - 'A' + 1));
}

KeyWord AltKey(char c) {
  int up = std::toupper(static_cast<unsigned char>(c));
  uint8_t scan = ScanCodeForChar(static_cast<uint8_t>(up));
  // Alt with the digit row uses scan codes 0x78..0x83.
  if (up >= '1' && up <= '9') scan = static_cast<uint8_t>(0x78 + (up - '1'));
  // On the keyboard row 0 follows 9, so it takes the code after 9's 0x80; counting from '1' as
  // above would not give it.
  if (up == '0') scan = 0x81;
  return static_cast<KeyWord>(scan << 8);
}

}  // namespace tres::platform

namespace tres::platform {

namespace {

struct NamedKey {
  // NamedKeys keeps this pointer for the rest of the run, so it must lead to a string literal,
  // never into a temporary string.
  const char* name;
  KeyWord word;
};

// The keys with names of their own (not in a row of function, Ctrl or Alt keys).
constexpr NamedKey kSingleKeys[] = {
    {"Break", 0x0000},
    {"Ctrl-Break", 0x0000},
    {"Esc", 0x011B},
    {"Enter", 0x1C0D},
    {"Ctrl-Enter", 0x1C0A},
    {"Backspace", 0x0E08},
    {"Ctrl-Backspace", 0x0E7F},
    {"Tab", 0x0F09},
    {"Shift-Tab", 0x0F00},
    {"Space", 0x3920},
    {"Up", 0x4800},
    {"Down", 0x5000},
    {"Left", 0x4B00},
    {"Right", 0x4D00},
    {"PgUp", 0x4900},
    {"PgDn", 0x5100},
    {"Home", 0x4700},
    {"End", 0x4F00},
    {"Ins", 0x5200},
    {"Del", 0x5300},
    {"Center", 0x4C00},
    {"Ctrl-Left", 0x7300},
    {"Ctrl-Right", 0x7400},
    {"Ctrl-End", 0x7500},
    {"Ctrl-PgDn", 0x7600},
    {"Ctrl-Home", 0x7700},
    {"Ctrl-PgUp", 0x8400},
    {"Ctrl-Up", 0x8D00},
    {"Ctrl-Down", 0x9100},
    {"Ctrl-Ins", 0x9200},
    {"Ctrl-Del", 0x9300},
    {"Ctrl-Center", 0x8F00},
    {"Alt-Home", 0x9700},
    {"Alt-Up", 0x9800},
    {"Alt-PgUp", 0x9900},
    {"Alt-Left", 0x9B00},
    {"Alt-Center", 0x9C00},
    {"Alt-Right", 0x9D00},
    {"Alt-End", 0x9F00},
    {"Alt-Down", 0xA000},
    {"Alt-PgDn", 0xA100},
    {"Alt-Ins", 0xA200},
    {"Alt-Del", 0xA300},
    {"Ctrl-Tab", 0x9400},
    {"Alt-Tab", 0xA500},
    {"Alt-Esc", 0x0100},
    {"Alt-Backspace", 0x0E00},
    {"Alt-Enter", 0x1C00},
    {"Alt-[", 0x1A00},
    {"Alt-]", 0x1B00},
    {"Alt-;", 0x2700},
    {"Alt-'", 0x2800},
    {"Alt-`", 0x2900},
    {"Alt-\\", 0x2B00},
    {"Alt-,", 0x3300},
    {"Alt-.", 0x3400},
    {"Alt-/", 0x3500},
    {"Alt--", 0x8200},
    {"Alt-=", 0x8300},
    {"Alt-Pad*", 0x3700},
    {"Alt-Pad-", 0x4A00},
    {"Alt-Pad+", 0x4E00},
    {"Ctrl-Pad-", 0x8E00},
    {"Ctrl-Pad+", 0x9000},
    {"Ctrl-2", 0x0300},
    {"Ctrl-6", 0x071E},
    {"Ctrl--", 0x0C1F},
    {"Ctrl-[", 0x011B},
    {"Ctrl-]", 0x1B1D},
    {"Ctrl-\\", 0x2B1C},
};

// F1-F12 with their Shift, Ctrl and Alt variants.
void AddFunctionKeys(std::vector<NamedKey>& t) {
  // Function keys: F1-F10 at scan codes 0x3B.., their Shift, Ctrl and Alt rows at 0x54..,
  // 0x5E.., 0x68..; F11 and F12 and their variants at 0x85..0x8C.
  static const char* const kFn[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                      "F7", "F8", "F9", "F10", "F11", "F12"};
  static const char* const kShiftFn[12] = {"Shift-F1", "Shift-F2",  "Shift-F3",  "Shift-F4",
                                           "Shift-F5", "Shift-F6",  "Shift-F7",  "Shift-F8",
                                           "Shift-F9", "Shift-F10", "Shift-F11", "Shift-F12"};
  static const char* const kCtrlFn[12] = {"Ctrl-F1", "Ctrl-F2",  "Ctrl-F3",  "Ctrl-F4",
                                          "Ctrl-F5", "Ctrl-F6",  "Ctrl-F7",  "Ctrl-F8",
                                          "Ctrl-F9", "Ctrl-F10", "Ctrl-F11", "Ctrl-F12"};
  static const char* const kAltFn[12] = {"Alt-F1", "Alt-F2",  "Alt-F3",  "Alt-F4",
                                         "Alt-F5", "Alt-F6",  "Alt-F7",  "Alt-F8",
                                         "Alt-F9", "Alt-F10", "Alt-F11", "Alt-F12"};
  // FunctionKey counts from 1, so i = 10 is F11 with the words 0x8500, 0x8700, 0x8900 and 0x8B00.
  // The four name arrays must stay in step with this index.
  for (int i = 0; i < 12; ++i) {
    t.push_back({kFn[i], FunctionKey(i + 1, KeyModifier::kNone)});
    t.push_back({kShiftFn[i], FunctionKey(i + 1, KeyModifier::kShift)});
    t.push_back({kCtrlFn[i], FunctionKey(i + 1, KeyModifier::kCtrl)});
    t.push_back({kAltFn[i], FunctionKey(i + 1, KeyModifier::kAlt)});
  }
}

// Ctrl-A..Ctrl-Z, Alt-A..Alt-Z and Alt-0..Alt-9.
void AddLetterAndDigitKeys(std::vector<NamedKey>& t) {
  static const char* const kCtrlLetter[26] = {
      "Ctrl-A", "Ctrl-B", "Ctrl-C", "Ctrl-D", "Ctrl-E", "Ctrl-F", "Ctrl-G", "Ctrl-H", "Ctrl-I",
      "Ctrl-J", "Ctrl-K", "Ctrl-L", "Ctrl-M", "Ctrl-N", "Ctrl-O", "Ctrl-P", "Ctrl-Q", "Ctrl-R",
      "Ctrl-S", "Ctrl-T", "Ctrl-U", "Ctrl-V", "Ctrl-W", "Ctrl-X", "Ctrl-Y", "Ctrl-Z"};
  static const char* const kAltLetter[26] = {
      "Alt-A", "Alt-B", "Alt-C", "Alt-D", "Alt-E", "Alt-F", "Alt-G", "Alt-H", "Alt-I",
      "Alt-J", "Alt-K", "Alt-L", "Alt-M", "Alt-N", "Alt-O", "Alt-P", "Alt-Q", "Alt-R",
      "Alt-S", "Alt-T", "Alt-U", "Alt-V", "Alt-W", "Alt-X", "Alt-Y", "Alt-Z"};
  // The scan code keeps Ctrl-M (0x320D) apart from Enter (0x1C0D) and Ctrl-I (0x1709) apart from
  // Tab (0x0F09), so KeyName gives each its own name.
  for (int i = 0; i < 26; ++i) {
    t.push_back({kCtrlLetter[i], CtrlKey(static_cast<char>('A' + i))});
    t.push_back({kAltLetter[i], AltKey(static_cast<char>('A' + i))});
  }
  static const char* const kAltDigit[10] = {"Alt-0", "Alt-1", "Alt-2", "Alt-3", "Alt-4",
                                            "Alt-5", "Alt-6", "Alt-7", "Alt-8", "Alt-9"};
  for (int i = 0; i < 10; ++i) t.push_back({kAltDigit[i], AltKey(static_cast<char>('0' + i))});
}

// Every named key. Earlier entries win when KeyName looks a word up, so the usual name of a
// key comes before its aliases.
const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> table = [] {
    // The order inside kSingleKeys is kept: "Break" stands before "Ctrl-Break" and "Esc" before
    // "Ctrl-[", which settles the names of 0x0000 and 0x011B.
    std::vector<NamedKey> t(std::begin(kSingleKeys), std::end(kSingleKeys));
    AddFunctionKeys(t);
    AddLetterAndDigitKeys(t);
    return t;
  }();
  return table;
}

// Lengths must agree, so "F1" does not match "F10". The casts keep bytes above 0x7F inside the
// range tolower accepts.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<KeyWord> KeyFromName(std::string_view name) {
  // One byte is a character before anything else, which keeps 'q' and 'Q' apart although the names
  // below ignore case. A byte above 0x7F is taken as CP437 here.
  if (name.size() == 1) return CharKey(static_cast<uint8_t>(name[0]));
  for (const NamedKey& k : NamedKeys()) {
    if (SameName(name, k.name)) return k.word;
  }
  // Exactly four digits, so the value fits a key word: "0x1C0D" grows through 0x1, 0x1C and 0x1C0
  // to 0x1C0D.
  if (name.size() == 6 && (name.substr(0, 2) == "0x" || name.substr(0, 2) == "0X")) {
    unsigned v = 0;
    for (char c : name.substr(2)) {
      int d = std::isdigit(static_cast<unsigned char>(c))
                  ? c - '0'
                  : (std::isxdigit(static_cast<unsigned char>(c))
                         ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                         : -1);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<KeyWord>(v);
  }
  // One UTF-8 character with a CP437 equivalent.
  std::string cp = Utf8ToCp437(name);
  // A lone "?" has already returned at the top, so a '?' here does not stand for the question-mark
  // key and is refused.
  if (cp.size() == 1 && cp[0] != '?') return CharKey(static_cast<uint8_t>(cp[0]));
  return std::nullopt;
}

std::string KeyName(KeyWord k) {
  uint8_t ch = KeyChar(k);
  for (const NamedKey& n : NamedKeys()) {
    if (n.word == k) return n.name;
  }
  // The scan code must be the character's own or 0. 0x1E61 and 0x0061 both give "a", which
  // KeyFromName reads back as 0x1E61; the keypad's 0x372A fails, as '*' has scan code 0x09, and is
  // written in hex.
  if (ch >= 0x20 && ch != 0x7F && (KeyScan(k) == ScanCodeForChar(ch) || KeyScan(k) == 0)) {
    return std::string(1, static_cast<char>(ch));
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "0x";
  // High digit first and always four digits, the form KeyFromName reads back.
  for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(k >> shift) & 15];
  return s;
}

}  // namespace tres::platform
