// Esc on the setup screen after every setting was changed and left (each value taken into the
// settings as its field is left): nothing of it stays in force, in memory or in the file.
#include <gtest/gtest.h>

#include "security/config.h"
#include "security/setup_screen.h"
#include "support/security_fixture.h"

namespace tres::security {
namespace {

class SetupCancelTest : public testing::SecurityTest {
 protected:
  void SetUp() override { LoadConfig(machineFiles(), state().settings); }
};

TEST_F(SetupCancelTest, EscAfterEverySettingWasLeftRestoresThemAll) {
  const ConfigRecord before = state().settings;
  const auto bytes = FileBytes();
  vc().Type("n");  // Show Pswd
  vc().Keys("Enter Ctrl-Y");
  vc().Type("1");  // Timeout
  vc().Keys("Enter Ctrl-Y");
  vc().Type("9");  // Retries
  vc().Keys("Enter");
  vc().Type("y");  // No boot
  vc().Keys("Enter Ctrl-Y");
  vc().Type("~027E");  // Print Cmd
  vc().Keys("Enter");  // wraps to Show Pswd: every field has been left
  vc().OnWait([&] {
    EXPECT_FALSE(state().settings.ShowPswd) << "the test changed nothing";
    vc().Keys("Esc");
  });
  SetupScreen(machine(), state());
  EXPECT_EQ(state().settings.ShowPswd, before.ShowPswd);
  EXPECT_EQ(state().settings.Timeout, before.Timeout);  // the idle limit reads it on every wait
  EXPECT_EQ(state().settings.Retries, before.Retries);
  EXPECT_EQ(state().settings.NoBoot, before.NoBoot);
  EXPECT_EQ(state().settings.PrintCmd, before.PrintCmd);  // the report's printer command
  EXPECT_EQ(FileBytes(), bytes);
}

}  // namespace
}  // namespace tres::security
