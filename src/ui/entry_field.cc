/*
 * Holds one field's text in an editor and moves it to and from a variable reached through get and
 * set functions. Load copies the variable into ed.text, Type and Edit change that text, and Store
 * writes it back after a change. Integers differ: while the user edits, their text reaches the
 * variable through Validate alone, so a half-typed number stays in the editor. Saved and Restore
 * carry a value as text for undoing a pass; for yes/no and integer fields Saved needs an earlier
 * Load.
 */
#include "ui/entry_field.h"

#include <algorithm>
#include <cctype>

#include "ui/commands.h"
#include "ui/upcase.h"

namespace tres::ui {

namespace {
constexpr char kHiddenChar = '*';
}  // namespace

// Both functions keep the bare pointer, so the string must outlive every use of the binding.
StringRef StringRef::Of(std::string* s) {
  return {[s] { return *s; }, [s](const std::string& v) { *s = v; }};
}

StringRef StringRef::LengthPrefixed(uint8_t* bytes, int maxLen) {
  return {[bytes, maxLen] {
            // A length byte above maxLen is cut: 200 with maxLen 20 reads 20 characters, which
            // keeps the read inside a buffer of maxLen + 1 bytes.
            const int n = std::min<int>(bytes[0], maxLen);
            return std::string(reinterpret_cast<const char*>(bytes + 1), static_cast<size_t>(n));
          },
          [bytes, maxLen](const std::string& v) {
            const size_t n = std::min(v.size(), static_cast<size_t>(maxLen));
            // The length has to fit this one byte, so maxLen may be 255 at most.
            bytes[0] = static_cast<uint8_t>(n);
            std::copy_n(v.data(), n, reinterpret_cast<char*>(bytes + 1));
          }};
}

void EntryField::SetPicture(std::string_view pic) {
  picture = std::string(pic);
  // An empty picture still leaves room for one character, which keeps maxLen - 1 in Type from
  // going negative.
  ed.maxLen = std::max<int>(1, static_cast<int>(pic.size()));
  width = ed.maxLen;
}

void EntryField::Load() {
  switch (kind) {
    case kString:
      ed.text = str.get ? str.get() : std::string();
      if (static_cast<int>(ed.text.size()) > ed.maxLen)
        ed.text.resize(static_cast<size_t>(ed.maxLen));
      break;
    case kYesNo:
      ed.text = (yes.get && yes.get()) ? "Y" : "N";
      break;
    case kInteger:
      ed.text = num.get ? std::to_string(num.get()) : std::string("0");
      break;
  }
  ed.pos = 0;
  scroll = 0;
}

void EntryField::Store() {
  switch (kind) {
    case kString:
      if (str.set) str.set(ed.text);
      break;
    case kYesNo:
      if (yes.set) yes.set(ed.text == "Y");
      break;
    case kInteger:
      break;  // stored by Validate once the text is a number in range
  }
}

std::string EntryField::Saved() const {
  return kind == kString && str.get ? str.get() : ed.text;
}

void EntryField::Restore(const std::string& saved) {
  switch (kind) {
    case kString:
      if (str.set) str.set(saved);
      break;
    case kYesNo:
      if (yes.set) yes.set(saved == "Y");
      break;
    case kInteger:
      // Requiring num.get as well keeps the "0" that Load puts in for a missing getter from being
      // written to the variable. stol throws on text that is no number, so the argument must come
      // from Saved after a Load.
      if (num.set && num.get) num.set(std::stol(saved));
      break;
  }
}

FieldRefusal EntryField::Validate(bool requiredToo) {
  if (requiredToo && (options & field::kRequired) && kind == kString && ed.text.empty()) {
    return FieldRefusal::kRequired;
  }
  if (kind != kInteger) return FieldRefusal::kNone;
  const std::string& t = ed.text;
  size_t k = 0;
  bool neg = false;
  if (k < t.size() && (t[k] == '-' || t[k] == '+')) {
    neg = t[k] == '-';
    ++k;
  }
  // An empty text or a lone sign is no number, whether or not the field is required.
  if (k >= t.size()) return FieldRefusal::kInvalidNumber;
  long v = 0;
  for (; k < t.size(); ++k) {
    // The limit is tested before the multiplication, so v stays at or below 1000000009 and fits a
    // 32-bit long. After nine digits 100000000 still takes a tenth, while 100000001 is refused.
    if (!std::isdigit(static_cast<unsigned char>(t[k])) || v > 100000000L) {
      return FieldRefusal::kInvalidNumber;
    }
    v = v * 10 + (t[k] - '0');
  }
  if (neg) v = -v;
  if (v < min || v > max) return FieldRefusal::kOutOfRange;
  if (num.set) num.set(v);
  return FieldRefusal::kNone;
}

FieldRefusal EntryField::Type(uint8_t ch, bool firstKey, bool insert) {
  if (kind == kYesNo) {
    const uint8_t c = UpCase(ch);
    if (c != 'Y' && c != 'N') return FieldRefusal::kIllegalChar;
    ed.text = std::string(1, static_cast<char>(c));
    Store();
    return FieldRefusal::kNone;
  }
  // A number is typed afresh: the first character after entering an integer field replaces it.
  // A refused character replaces nothing.
  const bool replace = firstKey && ((options & field::kReplaceFirst) || kind == kInteger);
  const int at = replace ? 0 : ed.pos;
  // With the cursor behind the last position the last picture character applies: maxLen 5 and at 5
  // use picture[4].
  const char pic = picture[static_cast<size_t>(std::min(at, ed.maxLen - 1))];
  if (pic == '9') {
    const bool sign = (ch == '-' || ch == '+') && at == 0;
    if (!std::isdigit(ch) && !sign) return FieldRefusal::kIllegalChar;
  }
  bool capital = false;
  if (replace) {
    ed.text.clear();
    ed.pos = 0;
    scroll = 0;
    capital = true;
  }
  if (pic == 'x') {
    // The character before the cursor decides: b typed after "anna-" becomes B, after "anna" it
    // stays b.
    if (ed.pos > 0) {
      const char prev = ed.text[static_cast<size_t>(ed.pos - 1)];
      capital = capital || prev == ' ' || prev == '-';
    }
    if (capital && capitalise) ch = UpCase(ch);
  } else if (pic == '!') {
    ch = UpCase(ch);
  }
  ed.insert = insert;
  if (!ed.Put(ch)) return FieldRefusal::kFull;
  Store();
  return FieldRefusal::kNone;
}

bool EntryField::Edit(int command, bool* insert) {
  if (kind == kYesNo && command != cmd::kInsert &&
      !(command >= cmd::kLeft && command <= cmd::kEnd)) {
    return false;
  }
  ed.insert = *insert;
  bool changed = false;
  if (!ed.Apply(command, &changed)) return false;
  *insert = ed.insert;
  if (changed) Store();
  return true;
}

std::string EntryField::Shown(bool current) const {
  // A number too long for its field (a stored value beyond the picture) fills it with '#'
  // rather than showing its first digits, which would pass for another number.
  if (kind == kInteger && static_cast<int>(ed.text.size()) > width) {
    return std::string(static_cast<size_t>(width), '#');
  }
  const int from = current ? scroll : 0;
  std::string shown;
  if (from < static_cast<int>(ed.text.size())) shown = ed.text.substr(static_cast<size_t>(from));
  if (static_cast<int>(shown.size()) > width) shown.resize(static_cast<size_t>(width));
  // Masking comes before the padding, so the stars cover the text and not the blanks: "abc" in
  // eight cells shows three stars and five blanks.
  if (options & field::kHidden) std::fill(shown.begin(), shown.end(), kHiddenChar);
  shown.resize(static_cast<size_t>(width), ' ');
  return shown;
}

int EntryField::CursorCell() const {
  // The cursor can stand behind the last character, one cell too far: position 10 in a field of
  // width 10 with scroll 0 gives cell 9.
  return std::clamp(ed.pos - scroll, 0, width - 1);
}

}  // namespace tres::ui
