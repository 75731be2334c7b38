#include "shell/main_sequence.h"

#include <gtest/gtest.h>

#include "security/config.h"
#include "security/keyboard_hooks.h"
#include "security/scrambler.h"
#include "security/sign_on.h"
#include "support/security_fixture.h"

namespace tres::shell {
namespace {

using security::Config;
using security::testing::ConfigWithQuestions;

class MainSequenceTest : public security::testing::SecurityTest {
 protected:
  MainSequenceHooks Hooks() {
    MainSequenceHooks h;
    h.startEngine = [this] { order_ += "engine "; };
    h.initModules = [this] { order_ += "modules "; };
    h.runVault = [this] {
      order_ += "vault ";
      ++vaultRuns_;
      return vaultResult_;
    };
    return h;
  }
  // Every cell outside the rectangle is the background: 176 in 0x07.
  bool BackgroundOutside(int top, int left, int bottom, int right) {
    for (int r = 1; r <= vc().Screen().Rows(); ++r)
      for (int c = 1; c <= 80; ++c) {
        if (r >= top && r <= bottom && c >= left && c <= right) continue;
        if (vc().Cell(r, c) != platform::Cell{176, 0x07}) return false;
      }
    return true;
  }
  bool ScreenIs(uint8_t ch, uint8_t attr) {
    for (int r = 1; r <= vc().Screen().Rows(); ++r)
      for (int c = 1; c <= 80; ++c)
        if (vc().Cell(r, c) != platform::Cell{ch, attr}) return false;
    return true;
  }
  void ExpectStandardPalette() {
    EXPECT_EQ(vc().Screen().Palette(2), 0x02);
    EXPECT_EQ(vc().Screen().Palette(5), 0x05);
    EXPECT_EQ(vc().Screen().Palette(11), 0x3B);
    EXPECT_EQ(vc().Screen().Palette(14), 0x3E);
    EXPECT_EQ(vc().Screen().Border(), 0x00);
    EXPECT_FALSE(vc().Screen().Blink());
  }

  std::string order_;
  int vaultRuns_ = 0;
  bool vaultResult_ = true;
};

TEST_F(MainSequenceTest, FirstStartCreatesSettingsOpensTheEditorThenTheVault) {
  vc().OnWait([&] {
    // The questions editor over the background, with its six empty fields.
    EXPECT_EQ(vc().Text(9, 29, 23), " TRESORIUM Edit SignOn ") << vc().Dump();
    EXPECT_EQ(vc().Cell(1, 1), (platform::Cell{176, 0x07}));
    EXPECT_EQ(vc().Screen().Palette(5), 0x08);  // the run palette is in place
    EXPECT_EQ(vc().Screen().Border(), 0x08);
    vc().Type("pet?\rrex");
    vc().Keys("F5");
  });
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
  EXPECT_EQ(order_, "engine modules vault ");
  EXPECT_FALSE(security::FirstRun);
  const uint32_t seed = Config().KeySeed;
  EXPECT_NE(seed, 0u);
  EXPECT_EQ(security::ScrambleKey3, security::DeriveKey(seed, security::kKeyConstant3));
  EXPECT_EQ(Config().Answer1, security::Scramble(security::Scramble("Rex", security::ScrambleKey1),
                                                 security::ScrambleKey2));
  EXPECT_TRUE(ScreenIs(176, 0x07));  // the command loop ran: background fill at the end
  ExpectStandardPalette();
}

TEST_F(MainSequenceTest, FirstStartEditorLeftWithEscKeepsEmptyQuestionsThatPassLater) {
  vc().OnWait([&] {
    vc().Type("typed but not saved");
    vc().Keys("Esc");
  });
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 1);
  security::ConfigRecord want = security::DefaultConfig();
  want.KeySeed = Config().KeySeed;
  const security::ConfigBytes bytes = security::EncodeConfig(want);
  EXPECT_EQ(FileBytes(), std::string(bytes.begin(), bytes.end()));

  // The next start asks three empty questions; three Enters pass.
  vc().Keys("Enter Enter Enter");
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 2);
}

TEST_F(MainSequenceTest, LaterStartAsksTheQuestionsOverTheBackgroundOnly) {
  InstallConfig(ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C"));
  vc().OnWait([&] {
    // Only the sign-on window (frame columns 5..75, rows 6..15) covers the background.
    EXPECT_TRUE(BackgroundOutside(6, 5, 15, 75)) << vc().Dump();
    EXPECT_EQ(vc().Text(9, 9, 2), "Q1");
    vc().Type("A\rB\rC\r");
  });
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 1);
}

TEST_F(MainSequenceTest, RefusedSignOnEndsWithZeroAndACleanScreenWithoutTheVault) {
  security::ConfigRecord r = ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C");
  r.Retries = 1;
  InstallConfig(r);
  vc().Type("wrong\r ");
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 0);
  EXPECT_EQ(order_, "engine modules ");
  EXPECT_TRUE(ScreenIs(' ', 0x07)) << vc().Dump();
  ExpectStandardPalette();
  EXPECT_FALSE(security::RebootGuardInstalled());
}

TEST_F(MainSequenceTest, NoBootInstallsTheGuardBeforeTheSignOn) {
  security::ConfigRecord r = ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C");
  r.NoBoot = true;
  InstallConfig(r);
  vc().OnWait([&] {
    EXPECT_TRUE(security::RebootGuardInstalled());
    vc().Type("A\rB\rC\r");
  });
  EXPECT_EQ(RunMainSequence(Hooks()), 0);
}

TEST_F(MainSequenceTest, FiftyLineModeIsUndoneAtTheEnd) {
  InstallConfig(ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C"));
  vc().Type("A\rB\rC\r");
  MainSequenceHooks h = Hooks();
  h.runVault = [&] {
    EXPECT_TRUE(vc().platform().display->SetFont8x8(true));
    EXPECT_EQ(vc().Screen().Rows(), 50);
    return true;
  };
  EXPECT_EQ(RunMainSequence(h), 0);
  EXPECT_EQ(vc().Screen().Rows(), 25);
  EXPECT_FALSE(vc().platform().display->Font8x8());
}

TEST_F(MainSequenceTest, SettingsThatCannotBeReadEndTheProgramBeforeTheScreenIsTouched) {
  WriteFileBytes("short");
  const std::string before = vc().Dump();
  EXPECT_EQ(ExitCodeOf([&] { RunMainSequence(Hooks()); }), 0);
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_EQ(order_, "");
  const auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "error reading Arca config");
}

TEST(MainSequenceMono, NoPaletteOrBorderIsWrittenButBlinkGoesOff) {
  platform::VirtualConsole vc(25, platform::AdapterClass::kMono, false);
  platform::ScopedPlatform use(&vc.platform());
  vc.Screen().SetPalette(5, 0x2A);  // a value the program must not touch
  SetupPalette();
  EXPECT_FALSE(vc.Screen().Blink());
  RestorePalette(' ');
  EXPECT_EQ(vc.Screen().Palette(5), 0x2A);
  EXPECT_EQ(vc.Screen().Palette(2), platform::kDefaultPalette[2]);
  EXPECT_EQ(vc.Screen().Border(), 0x00);
}

}  // namespace
}  // namespace tres::shell
