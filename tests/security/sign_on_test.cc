/*
 * Scripts the sign-on dialogue and judges it by the check's result, the notices and the bytes of
 * the settings file. A settings record is installed first, then keys and wait steps are queued,
 * and SignOnCheck runs last, since it reads what has been queued before it. A wait step runs once
 * the queued keys are used up, so it can look at the screen in the middle of the dialogue and feed
 * the next keys. Each answer is compared as soon as it is entered, and a wrong one leaves the same
 * question standing.
 */
#include "security/sign_on.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/config.h"
#include "support/security_fixture.h"
#include "ui/entry_field.h"

namespace tres::security {
namespace {

using testing::ConfigWithQuestions;
using testing::PadRow;

// Screen positions of the sign-on window (interior columns 6..74, rows 7..14).
constexpr int kQuestionRow = 9, kQuestionCol = 9;
// The answer field shares its row with the "-->" at column 9 and begins five columns after it.
constexpr int kAnswerRow = 10, kAnswerCol = 14;

class SignOnTest : public testing::SecurityTest {
 protected:
  // A test about one answer passes "" for the other two, and a bare Enter then gets past them.
  void Install(int retries, bool showPswd = true, const std::string& a1 = "Alpha",
               const std::string& a2 = "Bravo", const std::string& a3 = "Charlie",
               bool capitals = true) {
    ConfigRecord r = ConfigWithQuestions(424242, "First question?", a1, "Second question?", a2,
                                         "Third question?", a3);
    r.Retries = static_cast<int16_t>(retries);
    r.ShowPswd = showPswd;
    r.Capitals = capitals;
    InstallConfig(r);
  }
  std::string MessageRow() { return vc().RowText(25); }
  std::string QuestionShown() { return vc().Text(kQuestionRow, kQuestionCol, 16); }
};

TEST_F(SignOnTest, FirstStartCreatesTheSeedWithoutShowingAnything) {
  LoadConfig(machineFiles(), state().settings);  // a new installation
  vc().SetTicksSinceMidnight(0);  // midnight: the seed is read again until it is not 0
  const std::string before = vc().Dump();
  EXPECT_TRUE(SignOnCheck(vc().platform(), state()));
  EXPECT_TRUE(state().firstRun);
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_EQ(vc().KeyWaits(), 0);
  const auto bytes = FileBytes();
  ASSERT_TRUE(bytes);
  ConfigBytes raw{};
  std::copy(bytes->begin(), bytes->begin() + kConfigRecordSize, raw.begin());
  const uint32_t seed = DecodeConfig(raw).KeySeed;
  EXPECT_NE(seed, 0u);
  EXPECT_EQ(seed, state().settings.KeySeed);
  // Everything but the seed is still the default record.
  ConfigRecord defaults = DefaultConfig();
  // The test does not fix the seed's value, so the one found in the file goes into a default
  // record and the whole file is compared, its length included.
  defaults.KeySeed = seed;
  const ConfigBytes want = EncodeConfig(defaults);
  EXPECT_EQ(*bytes, std::string(want.begin(), want.end()));
}

struct RetryCase {
  const char* name;
  int retries;
  std::vector<std::string> answers;  // typed in order, each ended with Enter
  bool passes;
  int notices;  // "Answer is INVALID" shown this often
};

// Wrong answers add up over all questions. With 2 retries, "Alpha" passes question 1, "x" is the
// first miss, "Bravo" passes question 2 and "y" is the second miss, which ends the check. Zero and
// negative values end it at the first miss, as 1 does.
TEST_F(SignOnTest, RetryRule) {
  const RetryCase cases[] = {
      {"all right", 3, {"Alpha", "Bravo", "Charlie"}, true, 0},
      {"wrong right wrong wrong", 3, {"x", "Alpha", "y", "z"}, false, 3},
      {"two wrong then right", 3, {"x", "y", "Alpha", "Bravo", "Charlie"}, true, 2},
      {"retries 0", 0, {"x"}, false, 1},
      {"retries 1", 1, {"x"}, false, 1},
      {"retries 2 over two questions", 2, {"Alpha", "x", "Bravo", "y"}, false, 2},
      {"retries 20 as read", 20, {"a", "b", "c", "d", "e", "Alpha", "Bravo", "Charlie"}, true, 5},
      {"negative retries", -1, {"x"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.retries);
    vc().ClearSound();
    const std::string expected[] = {"Alpha", "Bravo", "Charlie"};
    // The question the check will be on: it moves only after a right answer. No case may go on
    // after the third right answer, as expected[3] does not exist.
    int q = 0;
    for (const auto& a : c.answers) {
      vc().Type(a + "\r");
      if (a == expected[q])
        ++q;
      else
        vc().Type(" ");  // the key that ends the notice
    }
    // All keys are queued by now, so a wait means the check asked for more than the rule allows.
    // The pending-key test below catches the reverse, a check that stopped early.
    vc().SetWaitHook([&] { FAIL() << "unexpected wait\n" << vc().Dump(); });
    EXPECT_EQ(SignOnCheck(vc().platform(), state()), c.passes);
    EXPECT_EQ(static_cast<int>(vc().Beeps().size()), c.notices);
    EXPECT_EQ(vc().PendingKeys(), 0u);
    EXPECT_FALSE(state().firstRun);
  }
}

TEST_F(SignOnTest, FailingAnswerComesWhileQuestionTwoIsShown) {
  Install(3);
  vc().Type("x\r");
  vc().OnWait([&] {  // first notice
    EXPECT_EQ(MessageRow(), PadRow(" Answer is INVALID. Press any key..."));
    EXPECT_EQ(QuestionShown(), "First question? ");
    // The blank ends the notice and is not part of the answer; "Alpha" then passes question 1 and
    // "y" misses question 2.
    vc().Type(" Alpha\ry\r");
  });
  vc().OnWait([&] {  // second notice
    EXPECT_EQ(QuestionShown(), "Second question?");
    vc().Type(" z\r");
  });
  vc().OnWait([&] {  // third notice: the check ends after it
    EXPECT_EQ(QuestionShown(), "Second question?");
    vc().Type(" ");
  });
  EXPECT_FALSE(SignOnCheck(vc().platform(), state()));
  EXPECT_EQ(vc().Beeps().size(), 3u);
}

TEST_F(SignOnTest, ShowPswdDecidesWhetherTheAnswerIsVisible) {
  for (bool show : {true, false}) {
    SCOPED_TRACE(show);
    Install(3, show);
    // The answer comes in two parts, so that the wait falls inside the field with three characters
    // entered.
    vc().Type("Alp");
    vc().OnWait([&] {
      EXPECT_EQ(vc().Text(kAnswerRow, kAnswerCol, 3), show ? "Alp" : "***");
      EXPECT_EQ(vc().Text(kAnswerRow, 9, 3), "-->");
      vc().Type("ha\rBravo\rCharlie\r");
    });
    EXPECT_TRUE(SignOnCheck(vc().platform(), state()));
  }
}

// With Capitals on the field capitalises after a blank or a hyphen only; with it off the
// answer is compared as typed, as the questions editor then stores it.
TEST_F(SignOnTest, AnswerFieldCapitalisesAfterBlankOrHyphenOnlyAndNotAtAllWithCapitalsOff) {
  const struct {
    bool capitals;
    const char* stored;
    const char* typed;
    bool passes;
  } cases[] = {
      {true, "Red Car-Key", "Red car-key", true},   // c and k capitalised by the field
      {true, "Red Car-Key", "red car-key", false},  // the first letter stays small
      {true, "Red Car-Key", "Red Car-Key", true},   {false, "red car-key", "red car-key", true},
      {false, "red car-key", "Red car-key", false}, {false, "red car-key", "Red Car-Key", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.capitals ? " Capitals Y" : " Capitals N"));
    Install(1, true, c.stored, "", "", c.capitals);
    ASSERT_EQ(state().settings.Capitals, c.capitals);  // the setting as loaded from the file
    vc().Type(std::string(c.typed) + "\r");
    // A match leads on to two empty answers, each needing Enter. A miss uses up the single retry,
    // so only the notice wants a key.
    if (c.passes)
      vc().Type("\r\r");
    else
      vc().Type(" ");
    EXPECT_EQ(SignOnCheck(vc().platform(), state()), c.passes);
  }
}

TEST_F(SignOnTest, EmptyAnswersPassWithEnterOrEscAndLongAnswersFit) {
  Install(1, true, "", "", "");
  vc().Keys("Enter Esc Enter");
  EXPECT_TRUE(SignOnCheck(vc().platform(), state()));

  const std::string sixty = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn Opqrstuvwx Yzabcdefgh";
  ASSERT_EQ(sixty.size(), 65u);
  // Cut from 65 to 60 characters. Every word starts with a capital, so the field's capitalising
  // leaves the typed text equal to the stored answer.
  const std::string answer = sixty.substr(0, 60);
  Install(1, true, answer, "", "");
  vc().Type(answer + "\r\r\r");
  EXPECT_TRUE(SignOnCheck(vc().platform(), state()));
}

TEST_F(SignOnTest, EscCountsAsAnEmptyAnswer) {
  Install(1);
  vc().Type("Alph");
  vc().Keys("Esc");
  vc().Type(" ");
  EXPECT_FALSE(SignOnCheck(vc().platform(), state()));
  EXPECT_EQ(vc().Beeps().size(), 1u);
}

TEST_F(SignOnTest, RefusedSignOnChangesNothingInTheFile) {
  Install(1);
  const auto before = FileBytes();
  vc().Type("x\r ");
  EXPECT_FALSE(SignOnCheck(vc().platform(), state()));
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace tres::security
