// Sign-on and the questions editor of a sealed vault: the three answers are tried together
// against the key block, and F4 wraps the record key under new answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/config.h"
#include "security/seal.h"
#include "security/sign_on.h"
#include "security/sign_on_editor.h"
#include "support/security_fixture.h"

namespace tres::security {
namespace {

using testing::ConfigWithQuestions;
using testing::PadRow;

constexpr int kQuestionRow = 9, kQuestionCol = 9;

class SealedSignOnTest : public testing::SecurityTest {
 protected:
  ~SealedSignOnTest() override { state().seal.ForgetKeys(); }

  // A sealed vault's settings: questions as usual, no answer stored, the key block wrapped
  // under Alpha / Bravo / Charlie.
  void Install(int retries) {
    ConfigRecord r = ConfigWithQuestions(424242, "First question?", "", "Second question?", "",
                                         "Third question?", "");
    r.Retries = static_cast<int16_t>(retries);
    ConfigBytes b = EncodeConfig(r);
    keys_ = VaultKeys::Make({{"Alpha", "Bravo", "Charlie"}},
                            Calibrate(SealPolicy::ForTests(), *vc().platform().clock));
    WriteKeyBlock(b, keys_->Wrap(SealState::kSealed));
    WriteFileBytes(std::string(b.begin(), b.end()));
    LoadConfig(machineFiles(), state().settings);
    state().seal.ForgetKeys();
  }
  std::string QuestionShown() { return vc().Text(kQuestionRow, kQuestionCol, 16); }

  std::unique_ptr<VaultKeys> keys_;
};

struct SetCase {
  const char* name;
  int retries;
  std::vector<std::vector<std::string>> sets;  // each set: three answers, each with Enter
  bool passes;
};

TEST_F(SealedSignOnTest, AWrongSetCountsOnceAgainstRetries) {
  const SetCase cases[] = {
      {"right set", 3, {{"Alpha", "Bravo", "Charlie"}}, true},
      {"one wrong answer in the last place", 1, {{"Alpha", "Bravo", "x"}}, false},
      {"two wrong sets, then right",
       3,
       {{"x", "Bravo", "Charlie"}, {"Alpha", "x", "Charlie"}, {"Alpha", "Bravo", "Charlie"}},
       true},
      {"three wrong sets", 3, {{"x", "y", "z"}, {"Alpha", "Bravo", ""}, {"", "", ""}}, false},
      {"retries 0", 0, {{"x", "y", "z"}}, false},
      {"retries 1", 1, {{"Bravo", "Alpha", "Charlie"}}, false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.retries);
    vc().ClearSound();
    int wrong = 0;
    for (const auto& set : c.sets) {
      for (const std::string& a : set) vc().Type(a + "\r");
      if (set != std::vector<std::string>{"Alpha", "Bravo", "Charlie"}) {
        vc().Type(" ");  // the key that ends the notice
        ++wrong;
      }
    }
    vc().SetWaitHook([&] { FAIL() << "unexpected wait\n" << vc().Dump(); });
    EXPECT_EQ(SignOnCheck(vc().platform(), state()), c.passes);
    EXPECT_EQ(static_cast<int>(vc().Beeps().size()), wrong);  // one notice per wrong set
    EXPECT_EQ(vc().PendingKeys(), 0u);
    EXPECT_EQ(state().seal.keys != nullptr, c.passes);
    if (c.passes) {
      EXPECT_EQ(std::memcmp(state().seal.keys->RecordKey(), keys_->RecordKey(), kKeySize), 0);
      EXPECT_EQ(state().seal.state, SealState::kSealed);
    }
    vc().SetWaitHook(nullptr);
    state().seal.ForgetKeys();
  }
}

TEST_F(SealedSignOnTest, NoAnswerIsCheckedBeforeTheThirdAndAWrongSetStartsAgain) {
  Install(3);
  vc().Type("wrong\r");
  vc().OnWait([&] {  // the wrong first answer is not told: question 2 comes
    EXPECT_EQ(QuestionShown(), "Second question?");
    vc().Type("Bravo\rCharlie\r");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25), PadRow(" Answer is INVALID. Press any key..."));
    vc().Type(" ");
  });
  vc().OnWait([&] {
    EXPECT_EQ(QuestionShown(), "First question? ");
    vc().Type("Alpha\rBravo\rCharlie\r");
  });
  EXPECT_TRUE(SignOnCheck(vc().platform(), state()));
  EXPECT_EQ(vc().Beeps().size(), 1u);
}

TEST_F(SealedSignOnTest, ADamagedKeyBlockSaysSoAndFails) {
  Install(3);
  state().settings.raw[500] = 9;  // a version this program does not know
  vc().Type("Alpha\rBravo\rCharlie\r ");
  EXPECT_FALSE(SignOnCheck(vc().platform(), state()));
  EXPECT_EQ(state().seal.keys, nullptr);
}

TEST_F(SealedSignOnTest, F4ShowsNoAnswerAndNewAnswersRewrapTheKeyInANewFile) {
  Install(3);
  vc().Type("Alpha\rBravo\rCharlie\r");
  ASSERT_TRUE(SignOnCheck(vc().platform(), state()));
  const std::string before = *FileBytes();
  vc().OnWait([&] {
    // Answer fields (window rows 4, 7, 10: screen rows 13, 16, 19) are empty: no answer is
    // stored to show.
    for (int row : {13, 16, 19}) EXPECT_EQ(vc().Text(row, 22, 10), std::string(10, ' ')) << row;
    EXPECT_EQ(vc().Text(12, 22, 15), "First question?") << vc().Dump();
    vc().Keys("Down");
    vc().Type("Delta");
    vc().Keys("Down Down");
    vc().Type("Echo");
    vc().Keys("Down Down");
    vc().Type("Fox");
    vc().Keys("F5");
  });
  SignOnEditor(machine(), state());
  const std::string after = *FileBytes();
  EXPECT_NE(after, before);
  // The questions as they were, the answers still zero, the key block rewrapped.
  EXPECT_EQ(after.substr(0, 187), before.substr(0, 187));
  EXPECT_EQ(after.substr(187, 183), std::string(183, '\0'));
  EXPECT_EQ(after.substr(370, 123), before.substr(370, 123));
  EXPECT_FALSE(FileBytes(kConfigReplacementName));  // renamed into place
  ConfigBytes raw{};
  std::copy(after.begin(), after.begin() + 1004, raw.begin());
  std::unique_ptr<VaultKeys> opened;
  EXPECT_EQ(VaultKeys::Unlock(*ReadKeyBlock(raw), {{"Alpha", "Bravo", "Charlie"}}, &opened),
            UnlockResult::kWrongAnswers);
  ASSERT_EQ(VaultKeys::Unlock(*ReadKeyBlock(raw), {{"Delta", "Echo", "Fox"}}, &opened),
            UnlockResult::kOpened);
  EXPECT_EQ(std::memcmp(opened->RecordKey(), keys_->RecordKey(), kKeySize), 0);
}

}  // namespace
}  // namespace tres::security
