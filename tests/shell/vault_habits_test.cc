// The habits of the main list and the entry screen that every vault has: find in any text
// (Alt-F, Alt-N), the password generator (Alt-G), exact letters with the Capitals setting off,
// and the message that says what a full field did not take.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "security/password_generator.h"
#include "shell/record_entry_screen.h"
#include "support/shell_fixture.h"
#include "ui/colours.h"
#include "ui/entry_field.h"

namespace tres::shell {
namespace {

using testing::ShellTest;

class HabitsTest : public ShellTest {
 protected:
  std::string HighlightedCode() {
    const uint8_t select = ui::MainListColours().select.Get(ctx());
    for (int r = 4; r <= 19; ++r)
      if (vc().Attr(r, 10) == select) return Trimmed(r, 5, 8);
    return "";
  }
  // Adds a record through the add screen (the list on an empty file asks first).
  void TypeNewRecord(const std::string& fields) {
    vc().Keys("F2");
    vc().Type(fields);
  }
};

TEST_F(HabitsTest, FindLooksInEveryTextFromTheHighlightOnAndWraps) {
  Add("alpha", "shop account", "x1");
  Add("bravo", "bank", "Needle in data");
  Add("charlie", "needle in description", "x3");
  Add("delta", "mail", "x4");
  Add("neEDLe", "code holds it", "x5");
  const struct {
    const char* keys;  // from the first record
    const char* text;  // typed at "Find:" (none for Alt-N alone)
    const char* then;  // more keys after the find
    const char* at;
  } cases[] = {
      {"Alt-F", "NEEDLE", "", "bravo"},                    // in the Data, capitals ignored
      {"Alt-F", "needle", "Alt-N", "charlie"},             // the next one: in the Description
      {"Alt-F", "needle", "Alt-N Alt-N", "neEDLe"},        // in the Code
      {"Alt-F", "needle", "Alt-N Alt-N Alt-N", "bravo"},   // round past the end
      {"Down Down Down Down Alt-F", "shop", "", "alpha"},  // from the last one, wrapping
      {"Down Alt-F", "needle", "", "bravo"},               // the highlighted one itself counts
      {"Alt-F", "x4", "Alt-N", "delta"},                   // the only one: Alt-N stays on it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.text + " " + c.then);
    vc().Keys(c.keys);
    vc().OnWait([&] {
      EXPECT_EQ(MessageText(), " Find:");
      vc().Type(c.text);
      vc().Keys("Enter");
      if (*c.then) vc().Keys(c.then);
    });
    vc().OnWait([&] {
      EXPECT_EQ(HighlightedCode(), c.at) << vc().Dump();
      vc().Keys("Esc");
    });
    ASSERT_TRUE(RunLoop());
    ReopenFile();
  }
}

TEST_F(HabitsTest, FindSaysNotFoundAndStays) {
  Add("alpha", "a", "b");
  Add("bravo", "c", "d");
  vc().Keys("Down Alt-F");
  vc().Type("zzz");
  vc().Keys("Enter");
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Not Found. Press any key...");
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(HighlightedCode(), "bravo");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

TEST_F(HabitsTest, AltGFillsTheDataFieldWithAFreshPasswordThatIsStoredAsShown) {
  Add("first", "d", "");
  std::set<std::string> shown;
  vc().Keys("Enter Tab Tab");
  vc().OnWait([&] { vc().Keys("Alt-G"); });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(),
              " New password of 20 characters, 131 bits strong. Alt-G: another one.");
    shown.insert(Trimmed(20, 14, 54));
    vc().Keys("Alt-G");
  });
  vc().OnWait([&] {
    shown.insert(Trimmed(20, 14, 54));
    vc().Keys("F5");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  ASSERT_EQ(shown.size(), 2u);  // a new one each time
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].data.size(), 20u);
  EXPECT_EQ(shown.count(recs[0].data), 1u);  // what was shown last, letter for letter
  // Outside the Data field it only says where it works.
  vc().Keys("Enter Alt-G");
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Alt-G makes a new password in the Data field.");
    vc().Keys("Esc");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  const size_t beeps = vc().Beeps().size();
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(vc().Beeps().size(), beeps + 1);
}

TEST_F(HabitsTest, CapitalsOffKeepsEveryLetterAsTyped) {
  const struct {
    bool capitals;
    const char* data;
  } cases[] = {{true, "Pw: Abc Def-Ghi"}, {false, "pw: abc def-ghi"}};
  for (const auto& c : cases) {
    StartAfresh();
    security().settings.Capitals = c.capitals;
    vc().Keys("Space");  // past "Nothing Found"
    vc().OnWait([&] { vc().Type("y"); });
    vc().OnWait([&] {
      vc().Type("ghp_x\tmy token\tpw: abc def-ghi");
      vc().Keys("F5");
    });
    vc().OnWait([&] { vc().Keys("Esc"); });
    ASSERT_TRUE(RunLoop());
    const auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].data, c.data);
    EXPECT_EQ(recs[0].code, c.capitals ? "Ghp_x" : "ghp_x");
    EXPECT_EQ(recs[0].description, c.capitals ? "My Token" : "my token");
  }
}

TEST_F(HabitsTest, TypingPastTheFieldSaysHowMuchWasNotStoredWithOneBeep) {
  Add("code", "d", "");
  vc().Keys("Enter Tab Tab");
  const std::string typed(66, 'k');
  vc().OnWait([&] {
    vc().ClearSound();
    vc().Type(typed);
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " 12 characters not stored: the field holds 54");
    EXPECT_EQ(vc().Beeps().size(), 1u);
    vc().Keys("F5");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(Records()[0].data, "K" + std::string(53, 'k'));  // all the field holds
}

}  // namespace
}  // namespace tres::shell
