// One field of an entry screen apart from its screen: its kind, picture, options and binding to
// a program variable, and the editing of its text. The entry screen (entry_screen.h) owns the
// fields, draws them and runs the command loop; everything a field decides by itself (what a
// typed character does, whether the text is a valid value, what the cells show) is here and
// is tested without a screen.
//
// Kinds and pictures (see entry_screen.h for the whole contract):
//   string   'x' any character, capitalised after a blank or a hyphen and as the replacing
//            first character (unless the field's capitalise is off); 'X' as typed; '!' always
//            upper case.
//            The picture's length is the longest text, `width` the cells on screen (the text
//            scrolls within them).
//   yes/no   one cell, Y or N.
//   integer  '9' per digit (a sign allowed in the first place), a range [min, max].
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "ui/text_edit.h"

namespace tres::ui {

// Bindings of fields to the program's variables.
struct StringRef {
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
  static StringRef Of(std::string* s);
  // A length-prefixed string of at most maxLen characters: byte 0 the length, bytes 1.. the
  // characters.
  static StringRef LengthPrefixed(uint8_t* bytes, int maxLen);
};
struct IntRef {
  std::function<long()> get;
  std::function<void(long)> set;
  template <class T>
  static IntRef Of(T* v) {
    static_assert(std::is_integral_v<T>);
    return {[v] { return static_cast<long>(*v); }, [v](long x) { *v = static_cast<T>(x); }};
  }
};
struct BoolRef {
  std::function<bool()> get;
  std::function<void(bool)> set;
  // bool, or an integral byte holding 0 / 1.
  template <class T>
  static BoolRef Of(T* v) {
    return {[v] { return *v != 0; }, [v](bool x) { *v = static_cast<T>(x ? 1 : 0); }};
  }
};

namespace field {
inline constexpr uint32_t kRequired = 1u << 0;
inline constexpr uint32_t kProtected = 1u << 1;
inline constexpr uint32_t kHidden = 1u << 2;
inline constexpr uint32_t kReplaceFirst = 1u << 3;
}  // namespace field

// Why a field refused a character or its value; the screen reports it (kFull only beeps).
enum class FieldRefusal {
  kNone,
  kRequired,       // 7001 "Field is required"
  kOutOfRange,     // 7002 "Value not in valid range"
  kIllegalChar,    // 7003 "Illegal character entered"
  kInvalidNumber,  // 7004 "Invalid number"
  kFull,           // no room for another character
};

struct EntryField {
  enum Kind { kString, kYesNo, kInteger };
  Kind kind = kString;
  // Where the screen draws it (window rows and columns, 1 = first) and its help topic.
  std::string prompt;
  int promptRow = 0, promptCol = 0, fieldRow = 0, fieldCol = 0;
  uint16_t help = 0;

  std::string picture = "X";
  // Whether an 'x' picture capitalises at all (the Capitals setting, security/config.h): off,
  // every letter stays as typed or pasted.
  bool capitalise = true;
  int width = 1;
  uint32_t options = 0;
  StringRef str;
  BoolRef yes;
  IntRef num;
  long min = 0, max = 0;
  // The editor's state while the screen runs.
  TextEdit ed;
  int scroll = 0;

  // The picture sets the longest text and, until changed, the width.
  void SetPicture(std::string_view pic);

  bool Enterable() const { return !(options & field::kProtected); }
  // The editor takes the bound variable's value (a string cut to the picture's length), the
  // cursor at the start.
  void Load();
  // The bound variable takes the editor's text (an integer only through Validate).
  void Store();
  // The bound variable's value as text, kept whole, and back into the variable: what Esc
  // restores.
  std::string Saved() const;
  void Restore(const std::string& saved);

  // Checks the text; a valid integer is stored. requiredToo: an empty required string is
  // refused as well.
  FieldRefusal Validate(bool requiredToo);
  // A typed character. firstKey: the first key since the field was entered (it replaces the
  // text of a kReplaceFirst or integer field); insert: insert rather than overwrite. A
  // refused character changes nothing.
  FieldRefusal Type(uint8_t ch, bool firstKey, bool insert);
  // Movement and deletion (TextEdit::Apply); a yes/no field only moves and switches insert.
  // False for a command the field does not carry out; *insert follows kInsert.
  bool Edit(int command, bool* insert);

  // The field's cells: the text from the scroll position (0 when not current), hidden ones as
  // '*', padded with blanks to the width.
  std::string Shown(bool current) const;
  // The cursor's cell within the field (0 = first).
  int CursorCell() const;
};

}  // namespace tres::ui
