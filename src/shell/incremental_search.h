// Typing to find: the main list keeps the text typed so far (at most 8 characters, upper
// case) and moves to the first code that starts with it. The search runs over an ordered
// source of keys (the code index); it decides where the list is to go and whether to beep,
// and the list carries that out.
//
// Rules, per key:
//   Backspace removes the last character, Ctrl-Backspace clears the text and goes to the first
//   record, Space appends a blank, any other character is upper-cased and appended; the text
//   is cut to 8 characters. Then, for a non-empty text, the first key >= text is sought:
//   - it starts with the text: go there;
//   - it does not: the last character c is taken off again, and
//       c blank: search once more with the blank; no match takes it off and beeps;
//       c = first character of the text, and the last key found starts with c: step to the
//         key after the last one found if it starts with c (repeating a first letter steps
//         through the codes beginning with it), else clear the text;
//       otherwise: start again with c alone; if no key starts with c, clear the text;
//   - there is no key at or after the text: take the last character off and beep.
// Indicator in the list's bottom border: 181 "INCR KEY" 198 while the text is empty, else
// 181 "KEY " '"' text '"' 198.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace tres::shell {

struct KeyHit {
  std::string key;
  int32_t refNr = 0;
};

class SearchSource {
 public:
  virtual ~SearchSource() = default;
  // The first key at or after `text` in key order; nullopt when there is none.
  virtual std::optional<KeyHit> SeekAtOrAfter(std::string_view text) = 0;
  // The key that follows `hit`; nullopt after the last.
  virtual std::optional<KeyHit> NextAfter(const KeyHit& hit) = 0;
};

enum class SearchMove { kStay, kMoveTo, kMoveFirst };

struct SearchOutcome {
  SearchMove move = SearchMove::kStay;
  KeyHit target;  // for kMoveTo
  bool beep = false;
};

class IncrementalSearch {
 public:
  static constexpr size_t kMaxText = 8;

  // Printable characters (code 32 and above, not 127), Space, Backspace and Ctrl-Backspace.
  // The list offers a key here only when no command is bound to it.
  static bool IsSearchKey(platform::KeyWord k);

  SearchOutcome Press(platform::KeyWord k, SearchSource& source);
  void Clear();
  const std::string& Text() const { return text_; }
  std::string Indicator() const;

 private:
  bool Matches(const std::optional<KeyHit>& hit, std::string_view text) const;

  std::string text_;
  std::optional<KeyHit> lastFound_;
};

}  // namespace tres::shell
