/*
 * Turns each typed key into a new search text and a move for the list. Press edits the text first,
 * then seeks it in the SearchSource and falls back to shorter texts when the hit does not start
 * with it. The text and the last key found carry over from one call to the next, so Clear must run
 * when a search is to start afresh.
 */
#include "shell/incremental_search.h"

#include "ui/upcase.h"

namespace tres::shell {

using platform::KeyWord;
namespace key = platform::key;

bool IncrementalSearch::IsSearchKey(KeyWord k) {
  if (k == key::kBackspace || k == key::kCtrlBackspace) return true;
  const uint8_t ch = platform::KeyChar(k);
  return ch >= 0x20 && ch != 0x7F;
}

void IncrementalSearch::Clear() {
  text_.clear();
  lastFound_.reset();
}

std::string IncrementalSearch::Indicator() const {
  if (text_.empty()) return "\xB5INCR KEY\xC6";
  return "\xB5KEY \"" + text_ + "\"\xC6";
}

bool IncrementalSearch::Matches(const std::optional<KeyHit>& hit, std::string_view text) const {
  return hit && hit->key.size() >= text.size() &&
         std::string_view(hit->key).substr(0, text.size()) == text;
}

SearchOutcome IncrementalSearch::Press(KeyWord k, SearchSource& source) {
  SearchOutcome out;
  if (k == key::kBackspace) {
    if (!text_.empty()) text_.pop_back();
  } else if (k == key::kCtrlBackspace) {
    Clear();
    out.move = SearchMove::kMoveFirst;
    return out;
  } else {
    text_.push_back(static_cast<char>(ui::UpCase(platform::KeyChar(k))));
  }
  // A ninth character is dropped here, and the search runs again with the same eight.
  if (text_.size() > kMaxText) text_.resize(kMaxText);
  if (text_.empty()) return out;

  auto goTo = [&](const KeyHit& hit) {
    lastFound_ = hit;
    out.move = SearchMove::kMoveTo;
    out.target = hit;
  };

  std::optional<KeyHit> hit = source.SeekAtOrAfter(text_);
  if (!hit) {
    // With ZEBRA as the last code, typing ZZ finds nothing at or after it, so the text goes back
    // to Z and the list stays put.
    text_.pop_back();
    out.beep = true;
    return out;
  }
  if (Matches(hit, text_)) {
    goTo(*hit);
    return out;
  }

  // The hit is a later key that does not start with the text. The character comes off before the
  // cases below, which compare it with what was typed earlier.
  const char c = text_.back();
  text_.pop_back();
  if (c == ' ') {
    const std::string withBlank = text_ + ' ';
    hit = source.SeekAtOrAfter(withBlank);
    if (Matches(hit, withBlank)) {
      text_ = withBlank;
      goTo(*hit);
    } else {
      out.beep = true;
    }
  } else if (!text_.empty() && c == text_.front() && Matches(lastFound_, std::string(1, c))) {
    // With codes ALPHA, APEX and BETA, a second A seeks AA, hits ALPHA and steps on to APEX while
    // the text stays A. A third A meets BETA, so the text is cleared and the list does not move.
    hit = source.NextAfter(*lastFound_);
    if (Matches(hit, std::string(1, c))) {
      goTo(*hit);
    } else {
      text_.clear();
    }
  } else {
    text_.assign(1, c);
    hit = source.SeekAtOrAfter(text_);
    if (Matches(hit, text_)) {
      goTo(*hit);
    } else {
      text_.clear();
    }
  }
  return out;
}

}  // namespace tres::shell
