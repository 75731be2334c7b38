#include "security/keyboard_hooks.h"

#include <gtest/gtest.h>

#include "platform/virtual_console.h"

namespace tres::security {
namespace {

using platform::KeyWord;
namespace key = platform::key;

class KeyboardHooksTest : public ::testing::Test {
 protected:
  platform::VirtualConsole vc;
  platform::ScopedPlatform use{&vc.platform()};
  KeyboardHooks hooks;
  platform::Keyboard& kb() { return *vc.platform().keyboard; }
  ~KeyboardHooksTest() override { vc.Exits().Run(); }

  // Every key that reaches the buffer after typing `names`.
  std::vector<KeyWord> Through(std::string_view names) {
    vc.Keys(names);
    std::vector<KeyWord> got;
    while (kb().KeyPressed()) got.push_back(kb().ReadKey());
    return got;
  }
};

TEST_F(KeyboardHooksTest, WithoutGuardCtrlCAndBreakArrive) {
  hooks.InstallTranslator(vc.platform());
  EXPECT_EQ(Through("Ctrl-C Break"), (std::vector<KeyWord>{key::kCtrlC, key::kBreak}));
  EXPECT_FALSE(kb().InterruptSignalsIgnored());
}

TEST_F(KeyboardHooksTest, GuardSwallowsCtrlCAndBreakAndIgnoresSignals) {
  hooks.InstallTranslator(vc.platform());
  hooks.InstallRebootGuard(vc.platform());
  hooks.InstallRebootGuard(vc.platform());  // a second call does nothing
  EXPECT_TRUE(hooks.RebootGuardInstalled());
  EXPECT_TRUE(kb().InterruptSignalsIgnored());
  EXPECT_EQ(Through("Ctrl-C a Break Ctrl-Break PgDn Ctrl-D"),
            (std::vector<KeyWord>{platform::CharKey('a'), key::kPgDn, platform::CtrlKey('D')}));
  // A program may still stuff the key word itself.
  EXPECT_TRUE(kb().StuffKey(key::kCtrlC));
  EXPECT_EQ(kb().ReadKey(), key::kCtrlC);
}

TEST_F(KeyboardHooksTest, ExitChainRemovesGuardThenTranslator) {
  int earlier = 0;
  kb().SetFilter([&](KeyWord&) {
    ++earlier;
    return true;
  });
  hooks.InstallTranslator(vc.platform());
  hooks.InstallRebootGuard(vc.platform());
  EXPECT_EQ(Through("Ctrl-C x").size(), 1u);
  EXPECT_EQ(earlier, 1);  // the filter found at installation is chained to
  vc.Exits().Run();
  EXPECT_FALSE(hooks.RebootGuardInstalled());
  EXPECT_FALSE(kb().InterruptSignalsIgnored());
  EXPECT_EQ(Through("Ctrl-C").size(), 1u);
  EXPECT_EQ(earlier, 2);  // the earlier filter is back in place
}

// A run's hooks that go before the exit chain has run (a test's session, a session ended
// early) leave neither their filter on the keyboard nor their steps on the chain.
TEST_F(KeyboardHooksTest, HooksThatGoTakeTheirFilterAndStepsWithThem) {
  int earlier = 0;
  kb().SetFilter([&](KeyWord&) {
    ++earlier;
    return true;
  });
  {
    KeyboardHooks gone;
    gone.InstallTranslator(vc.platform());
    gone.InstallRebootGuard(vc.platform());
    EXPECT_TRUE(Through("Ctrl-C").empty());
  }
  EXPECT_FALSE(kb().InterruptSignalsIgnored());
  EXPECT_EQ(Through("Ctrl-C").size(), 1u);
  EXPECT_EQ(earlier, 1);
  EXPECT_TRUE(vc.Exits().Empty());
}

TEST_F(KeyboardHooksTest, DisabledTranslatorDropsEnhancedOnlyKeys) {
  hooks.InstallTranslator(vc.platform());
  EXPECT_TRUE(EnhancedKeyboardPresent());
  EXPECT_TRUE(hooks.TranslatorEnabled());
  const char* enhanced =
      "F11 F12 Shift-F11 Alt-F12 Ctrl-Up Ctrl-Down Alt-Home Alt-Left Ctrl-Tab "
      "Alt-Esc Alt-Backspace Alt-Enter Ctrl-Ins Ctrl-Del Center";
  EXPECT_EQ(Through(enhanced).size(), 15u);
  hooks.SetTranslatorEnabled(false);
  EXPECT_TRUE(Through(enhanced).empty());
  // The keys every keyboard has still arrive.
  EXPECT_EQ(Through("F1 F10 Alt-F1 Ctrl-F10 Up Ctrl-Left Ctrl-PgUp Alt-X Esc Enter Ctrl-Q q"),
            (std::vector<KeyWord>{key::kF1, key::kF10, key::kAltF1, 0x6700, key::kUp,
                                  key::kCtrlLeft, key::kCtrlPgUp, key::kAltX, key::kEsc,
                                  key::kEnter, platform::CtrlKey('Q'), platform::CharKey('q')}));
  hooks.SetTranslatorEnabled(true);
  EXPECT_EQ(Through("F11 F12"), (std::vector<KeyWord>{key::kF11, key::kF12}));
}

}  // namespace
}  // namespace tres::security
