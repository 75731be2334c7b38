/*
 * Tests the incremental search one key press at a time, without a record file or a screen. Each
 * table case builds an in-memory source from a list of codes, feeds keys to a fresh search through
 * Press, and checks the text kept, the beep and the move asked for. The search holds the typed
 * text between presses, so the steps of a case depend on their order. Two shorter tests cover the
 * indicator string and which keys count as search keys.
 */
#include "shell/incremental_search.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/keys.h"

namespace tres::shell {
namespace {

using platform::CharKey;
namespace key = platform::key;

// The code index as an ordered map from key to RefNr; codes are given plain and turned into
// keys the way the record file builds them (upper case, padded to 8, SeqNo 00000).
class MapSource : public SearchSource {
 public:
  // RefNrs count up from 1 in the order given, not in key order. The codes must differ within
  // their first 8 characters: resize also cuts longer ones, and an equal key would overwrite the
  // earlier entry.
  explicit MapSource(const std::vector<std::string>& codes) {
    int32_t ref = 1;
    for (const std::string& code : codes) {
      std::string k = code;
      k.resize(8, ' ');
      keys_[k + "00000"] = ref++;
    }
  }
  // The text may be shorter than a key. A prefix sorts before each longer string that starts with
  // it, so "AB" lands on "ABC     00000". The hit need not begin with the text: "ABX" over ABC and
  // BCD gives BCD, so the caller has to compare.
  std::optional<KeyHit> SeekAtOrAfter(std::string_view text) override {
    ++seeks;
    auto it = keys_.lower_bound(std::string(text));
    if (it == keys_.end()) return std::nullopt;
    return KeyHit{it->first, it->second};
  }
  // Strictly after the hit, by key alone; the RefNr plays no part. From ABC in ABC, ABD it gives
  // ABD, and from ABD nothing.
  std::optional<KeyHit> NextAfter(const KeyHit& hit) override {
    auto it = keys_.upper_bound(hit.key);
    if (it == keys_.end()) return std::nullopt;
    return KeyHit{it->first, it->second};
  }
  int seeks = 0;

 private:
  std::map<std::string, int32_t> keys_;
};

struct Step {
  platform::KeyWord key;
  std::string text;    // search text afterwards
  std::string target;  // code moved to ("" = stays, "^" = first record)
  bool beep;
};

struct Case {
  const char* name;
  std::vector<std::string> codes;
  std::vector<Step> steps;
};

// Drops the SeqNo and the padding, so "AB      00000" becomes "AB" and can be compared with the
// plain codes of the table.
std::string CodeOf(const KeyHit& hit) {
  std::string code = hit.key.substr(0, 8);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  return code;
}

TEST(IncrementalSearchTest, Cases) {
  // What lies after the text decides between a beep and a restart. With ABC and ABD, ABX is past
  // the end: beep, and AB stays. With BCD added, the seek hits BCD, which does not match, so X is
  // tried alone; nothing follows X, and the text empties silently.
  const std::vector<Case> cases = {
      {"a code is found as it is typed; X finds nothing at or after ABX",
       {"ABC", "ABD"},
       {{CharKey('A'), "A", "ABC", false},
        {CharKey('B'), "AB", "ABC", false},
        {CharKey('X'), "AB", "", true}}},
      {"a key that does not begin with the text restarts with the last letter alone",
       {"ABC", "ABD", "BCD"},
       {{CharKey('A'), "A", "ABC", false},
        {CharKey('B'), "AB", "ABC", false},
        {CharKey('X'), "", "", false}}},
      {"the restart with the last letter alone moves when a code begins with it",
       {"ABC", "XYZ", "ZZZ"},
       {{CharKey('A'), "A", "ABC", false}, {CharKey('X'), "X", "XYZ", false}}},
      {"repeating the first letter steps through the codes beginning with it",
       {"ABC", "ABD", "AXE", "BOO"},
       {{CharKey('a'), "A", "ABC", false},
        {CharKey('a'), "A", "ABD", false},
        {CharKey('A'), "A", "AXE", false},
        {CharKey('A'), "", "", false}}},
      {"a blank matches a short code padded with blanks",
       {"AB", "ABC"},
       {{CharKey('a'), "A", "AB", false},
        {CharKey('b'), "AB", "AB", false},
        {CharKey(' '), "AB ", "AB", false},
        {CharKey('c'), "", "", false}}},
      {"a blank that matches no code is taken off with a beep",
       {"ABC", "ABD"},
       {{CharKey('A'), "A", "ABC", false},
        {CharKey('B'), "AB", "ABC", false},
        {CharKey(' '), "AB", "", true}}},
      {"Backspace shortens the text and searches again; an empty text moves nowhere",
       {"ABC", "ABD", "B"},
       {{CharKey('A'), "A", "ABC", false},
        {CharKey('B'), "AB", "ABC", false},
        {CharKey('D'), "ABD", "ABD", false},
        {key::kBackspace, "AB", "ABC", false},
        {key::kBackspace, "A", "ABC", false},
        {key::kBackspace, "", "", false},
        {key::kBackspace, "", "", false}}},
      {"Ctrl-Backspace clears the text and goes to the first record",
       {"ABC", "BCD"},
       {{CharKey('B'), "B", "BCD", false}, {key::kCtrlBackspace, "", "^", false}}},
      {"the text is cut to eight characters",
       {"ABCDEFGH"},
       {{CharKey('A'), "A", "ABCDEFGH", false},
        {CharKey('B'), "AB", "ABCDEFGH", false},
        {CharKey('C'), "ABC", "ABCDEFGH", false},
        {CharKey('D'), "ABCD", "ABCDEFGH", false},
        {CharKey('E'), "ABCDE", "ABCDEFGH", false},
        {CharKey('F'), "ABCDEF", "ABCDEFGH", false},
        {CharKey('G'), "ABCDEFG", "ABCDEFGH", false},
        {CharKey('H'), "ABCDEFGH", "ABCDEFGH", false},
        {CharKey('I'), "ABCDEFGH", "ABCDEFGH", false}}},
      {"an empty index beeps and keeps nothing", {}, {{CharKey('A'), "", "", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source and search for each case, since text left from one would change what the next
    // one's first key does.
    MapSource source(c.codes);
    IncrementalSearch search;
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      SearchOutcome out = search.Press(s.key, source);
      EXPECT_EQ(search.Text(), s.text);
      EXPECT_EQ(out.beep, s.beep);
      if (s.target.empty()) {
        EXPECT_EQ(out.move, SearchMove::kStay);
      } else if (s.target == "^") {
        EXPECT_EQ(out.move, SearchMove::kMoveFirst);
      } else {
        // Fatal, unlike the checks around it: the target is only worth comparing when a move was
        // asked for. A failure here leaves the whole test, so later cases do not run.
        ASSERT_EQ(out.move, SearchMove::kMoveTo);
        EXPECT_EQ(CodeOf(out.target), s.target);
      }
    }
  }
}

TEST(IncrementalSearchTest, IndicatorShowsTheTextBetweenQuotes) {
  MapSource source({"ABC"});
  IncrementalSearch search;
  EXPECT_EQ(search.Indicator(), "\xB5INCR KEY\xC6");
  search.Press(CharKey('a'), source);
  search.Press(CharKey(' '), source);  // no match: taken off again
  EXPECT_EQ(search.Indicator(), "\xB5KEY \"A\"\xC6");
  search.Clear();
  EXPECT_EQ(search.Indicator(), "\xB5INCR KEY\xC6");
}

TEST(IncrementalSearchTest, SearchKeys) {
  EXPECT_TRUE(IncrementalSearch::IsSearchKey(CharKey('a')));
  EXPECT_TRUE(IncrementalSearch::IsSearchKey(CharKey(' ')));
  EXPECT_TRUE(IncrementalSearch::IsSearchKey(CharKey(0x84)));
  EXPECT_TRUE(IncrementalSearch::IsSearchKey(key::kBackspace));
  EXPECT_TRUE(IncrementalSearch::IsSearchKey(key::kCtrlBackspace));
  EXPECT_FALSE(IncrementalSearch::IsSearchKey(key::kDown));
  EXPECT_FALSE(IncrementalSearch::IsSearchKey(key::kEnter));
  EXPECT_FALSE(IncrementalSearch::IsSearchKey(key::kEsc));
  // In the list Ctrl-Q begins two-key movements such as Ctrl-Q Ctrl-C, so the search must leave it
  // alone.
  EXPECT_FALSE(IncrementalSearch::IsSearchKey(platform::CtrlKey('Q')));
}

}  // namespace
}  // namespace tres::shell
