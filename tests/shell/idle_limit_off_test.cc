// Timeout 0 switches the idle limit off: neither the main list's own wait nor the limit on
// every other wait may end the program, however long nobody types.
#include <gtest/gtest.h>

#include <optional>

#include "shell/command_loop.h"
#include "shell/idle_key_wait.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

class IdleLimitOffTest : public testing::ShellTest {};

TEST_F(IdleLimitOffTest, TenMinutesOnAScreenAndInTheListEndNothing) {
  Add("bank", "current account", "pin 4711");
  security().settings.Timeout = 0;
  BuildList();
  // About waits ten minutes for its key, then the list ten more for Esc.
  vc().Keys("F11");
  vc().KeysAfter(600000, "Esc");
  vc().KeysAfter(1200000, "Esc");
  IdleLimitOnEveryWait limit(*vc().platform().keyboard, *vc().platform().clock,
                             security().settings);
  std::optional<int> code;
  try {
    EXPECT_TRUE(RunLoop());
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, std::nullopt) << "ended after " << vc().NowMs() << " ms";
  EXPECT_GE(vc().NowMs(), 1200000u);
  EXPECT_EQ(IdleLimitMs(0), 0u) << "no limit at all";
}

}  // namespace
}  // namespace tres::shell
