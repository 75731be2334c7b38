// The key tables of the terminal decoder (key_decoder.cc): which PC key word a terminal key
// gives, alone and with Shift, Ctrl or Alt. Everything here is a constant table and a lookup
// over it; the decoder decides which table a byte sequence is looked up in.
//
//   kVariants        cursor and editing keys, Tab, Enter, Backspace, Esc, F1-F12:
//                    plain, Shift, Ctrl and Alt word (Shift leaves the grey keys unchanged)
//   kControlBytes    control bytes typed alone (0x00-0x1F, 0x7F) other than Ctrl + letter
//   kControlBases    control bytes that are a key of kVariants (modifiers then apply)
//   kCtrlPunct       Ctrl with a punctuation or digit key (the ASCII control it types)
//   kAltPunct        Alt with a punctuation key (the enhanced keyboard's words)
//   kTildeKeys       "CSI n ~" numbers (vt220, xterm, rxvt, Linux console)
//   kLetterFinals    CSI and SS3 finals of cursor keys, keypad 5 and F1-F4
//   kKeypadFinals    SS3 finals of the application keypad
#pragma once
#include <cstdint>

#include "platform/keys.h"

namespace tres::platform::keytab {

// Modifier bits as the terminal reports them (its parameter minus one).
inline constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// xterm's modifier parameter m: 1 + Shift 1 + Alt 2 + Ctrl 4 (Meta and above ignored).
constexpr int ModsFromParam(int m) {
  return m >= 2 ? (m - 1) & 7 : 0;
}

enum class Base : uint8_t {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCenter,  // keypad 5
  kTab,
  kEnter,
  kBackspace,
  kEsc,
  kF1,  // kF1 + n - 1 for Fn, n = 1 .. 12
};

constexpr Base Fn(int n) {
  return static_cast<Base>(static_cast<int>(Base::kF1) + n - 1);
}

struct Variants {
  KeyWord plain, shift, ctrl, alt;
};

// Indexed by Base, kNone to kEsc; the function keys follow from FunctionKey.
inline constexpr Variants kVariants[] = {
    {0, 0, 0, 0},                      // kNone
    {0x4800, 0x4800, 0x8D00, 0x9800},  // kUp
    {0x5000, 0x5000, 0x9100, 0xA000},  // kDown
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // kLeft
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // kRight
    {0x4700, 0x4700, 0x7700, 0x9700},  // kHome
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // kEnd
    {0x4900, 0x4900, 0x8400, 0x9900},  // kPgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // kPgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // kIns
    {0x5300, 0x5300, 0x9300, 0xA300},  // kDel
    {0x4C00, 0x4C00, 0x8F00, 0x9C00},  // kCenter
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // kTab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // kEnter
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // kBackspace
    {0x011B, 0x011B, 0x011B, 0x0100},  // kEsc
};
inline constexpr int kFixedBases = sizeof kVariants / sizeof kVariants[0];

constexpr Variants VariantsOf(Base b) {
  const int i = static_cast<int>(b);
  if (i < kFixedBases) return kVariants[i];
  const int n = i - static_cast<int>(Base::kF1) + 1;
  return {FunctionKey(n, KeyModifier::kNone), FunctionKey(n, KeyModifier::kShift),
          FunctionKey(n, KeyModifier::kCtrl), FunctionKey(n, KeyModifier::kAlt)};
}

// The PC's priority: Alt before Ctrl before Shift.
constexpr KeyWord WithMods(Base b, int mods) {
  const Variants v = VariantsOf(b);
  if (mods & kAlt) return v.alt;
  if (mods & kCtrl) return v.ctrl;
  if (mods & kShift) return v.shift;
  return v.plain;
}

template <typename K, typename V>
struct Entry {
  K from;
  V to;
};

// The value of k in a table of entries, or nullptr.
template <typename K, typename V, size_t N>
constexpr const V* Find(const Entry<K, V> (&table)[N], K k) {
  for (const auto& e : table) {
    if (e.from == k) return &e.to;
  }
  return nullptr;
}
// The value of k, or none.
template <typename K, typename V, size_t N>
constexpr V Lookup(const Entry<K, V> (&table)[N], K k, V none = V{}) {
  const V* v = Find(table, k);
  return v != nullptr ? *v : none;
}

// BS (0x08) is left out of both control tables: it is Backspace or Ctrl-Backspace by what the
// terminal's backspace key sends. A byte 0x01-0x1A not listed is Ctrl + letter.
inline constexpr Entry<uint8_t, KeyWord> kControlBytes[] = {
    {0x00, 0x0300},           // Ctrl-2 (Ctrl-@)
    {0x09, key::kTab},        //
    {0x0A, key::kCtrlEnter},  // LF
    {0x0D, key::kEnter},      // CR
    {0x1B, key::kEsc},        //
    {0x1C, key::kBreak},      // Ctrl-\, the terminal's quit character
    {0x1D, 0x1B1D},           // Ctrl-]
    {0x1E, 0x071E},           // Ctrl-6
    {0x1F, 0x0C1F},           // Ctrl--
    {0x7F, key::kBackspace},  // DEL
};

inline constexpr Entry<uint8_t, Base> kControlBases[] = {
    {0x09, Base::kTab}, {0x0D, Base::kEnter},     {0x0A, Base::kEnter},
    {0x1B, Base::kEsc}, {0x7F, Base::kBackspace},
};

inline constexpr Entry<uint8_t, KeyWord> kCtrlPunct[] = {
    {'@', 0x0300}, {'2', 0x0300}, {' ', 0x0300}, {'[', key::kEsc}, {'\\', key::kBreak},
    {']', 0x1B1D}, {'^', 0x071E}, {'6', 0x071E}, {'_', 0x0C1F},    {'-', 0x0C1F},
};

inline constexpr Entry<uint8_t, KeyWord> kAltPunct[] = {
    {'[', 0x1A00},  {'{', 0x1A00}, {']', 0x1B00}, {'}', 0x1B00}, {';', 0x2700},  {':', 0x2700},
    {'\'', 0x2800}, {'"', 0x2800}, {'`', 0x2900}, {'~', 0x2900}, {'\\', 0x2B00}, {'|', 0x2B00},
    {',', 0x3300},  {'<', 0x3300}, {'.', 0x3400}, {'>', 0x3400}, {'/', 0x3500},  {'?', 0x3500},
    {'-', 0x8200},  {'_', 0x8200}, {'=', 0x8300}, {'+', 0x8300}, {' ', 0x3920},
};

// rxvt's and the Linux console's numbers of Shift-F3..F10 carry the Shift in the number.
struct TildeKey {
  Base base = Base::kNone;
  bool shift = false;
};
inline constexpr Entry<int, TildeKey> kTildeKeys[] = {
    {1, {Base::kHome}},  {7, {Base::kHome}},  {2, {Base::kIns}},   {3, {Base::kDel}},
    {4, {Base::kEnd}},   {8, {Base::kEnd}},   {5, {Base::kPgUp}},  {6, {Base::kPgDn}},
    {11, {Fn(1)}},       {12, {Fn(2)}},       {13, {Fn(3)}},       {14, {Fn(4)}},
    {15, {Fn(5)}},       {17, {Fn(6)}},       {18, {Fn(7)}},       {19, {Fn(8)}},
    {20, {Fn(9)}},       {21, {Fn(10)}},      {23, {Fn(11)}},      {24, {Fn(12)}},
    {25, {Fn(3), true}}, {26, {Fn(4), true}}, {28, {Fn(5), true}}, {29, {Fn(6), true}},
    {31, {Fn(7), true}}, {32, {Fn(8), true}}, {33, {Fn(9), true}}, {34, {Fn(10), true}},
};

inline constexpr Entry<uint8_t, Base> kLetterFinals[] = {
    {'A', Base::kUp},   {'B', Base::kDown}, {'C', Base::kRight},  {'D', Base::kLeft},
    {'H', Base::kHome}, {'F', Base::kEnd},  {'E', Base::kCenter}, {'G', Base::kCenter},
    {'P', Fn(1)},       {'Q', Fn(2)},       {'R', Fn(3)},         {'S', Fn(4)},
};

// The application keypad: the key's plain word and its word with Alt (only the grey
// operator keys have one of their own).
struct KeypadKey {
  KeyWord plain = 0, alt = 0;
};
inline constexpr Entry<uint8_t, KeypadKey> kKeypadFinals[] = {
    {'M', {key::kEnter, key::kEnter}}, {'j', {0x372A, 0x3700}},  // *
    {'k', {0x4E2B, 0x4E00}},                                     // +
    {'m', {0x4A2D, 0x4A00}},                                     // -
    {'l', {0x332C, 0x332C}},                                     // ,
    {'n', {0x342E, 0x342E}},                                     // .
    {'o', {0x352F, 0x352F}},                                     // /
    {'X', {0x0D3D, 0x0D3D}},                                     // =
    {'p', {0x0B30, 0x0B30}},                                     // 0
    {'q', {0x0231, 0x0231}},                                     // 1
    {'r', {0x0332, 0x0332}},                                     // 2
    {'s', {0x0433, 0x0433}},                                     // 3
    {'t', {0x0534, 0x0534}},                                     // 4
    {'u', {0x0635, 0x0635}},                                     // 5
    {'v', {0x0736, 0x0736}},                                     // 6
    {'w', {0x0837, 0x0837}},                                     // 7
    {'x', {0x0938, 0x0938}},                                     // 8
    {'y', {0x0A39, 0x0A39}},                                     // 9
};

}  // namespace tres::platform::keytab
