// The idle limit on every key wait after the sign-on: whatever screen is open when nobody
// types any more (an entry screen with data in clear, the report on screen or its question,
// the questions editor, setup, a notice, help, About), the program ends in order after the
// time the main list would have waited, and the report does not outlive it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "shell/command_loop.h"
#include "shell/idle_key_wait.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

struct ScreenCase {
  const char* name;
  const char* keys;    // typed in the list
  const char* marker;  // shown while the screen waits
  const char* answer;  // typed at the first wait when not null (a question that discards
                       // keys typed ahead)
};

class IdleEveryScreenTest : public testing::ShellTest,
                            public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(IdleEveryScreenTest, EndsInOrderAfterTheLimitAndTheReportIsGone) {
  const ScreenCase c = GetParam();
  {
    std::ofstream help("ArcHelp.HLP");
    help << "@topic 1 Keys\nwhat the keys do\n";
  }
  Add("bank", "current account", "pin 4711");
  security::LoadConfig(machineFiles(),
                       security().settings);  // the questions editor and setup read the file again
  security().settings.Timeout = 1;
  security::SaveConfig(machineFiles(), security().settings);
  BuildList();
  vc().Keys(c.keys);
  bool seen = false;
  uint64_t lastKeyMs = 0;
  if (c.answer != nullptr) vc().OnWait([&] { vc().Keys(c.answer); });
  // Once the screen waits: note it, and type nothing more.
  vc().OnWait([&] {
    seen = vc().Dump().find(c.marker) != std::string::npos;
    lastKeyMs = vc().NowMs();
  });
  IdleLimitOnEveryWait limit(*vc().platform().keyboard, *vc().platform().clock,
                             security().settings);
  platform::TakeExitMessages();
  std::optional<int> code;
  try {
    CommandLoop(vault());
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  } catch (const platform::NoMoreKeys& e) {
    ADD_FAILURE() << "still waiting:\n" << e.screen;
  }
  EXPECT_TRUE(seen) << c.name << ": " << vc().Dump();
  ASSERT_EQ(code, 0) << c.name;
  // 21 clock writes 60 ticks apart, as in the list: about 69 s.
  EXPECT_GE(vc().NowMs() - lastKeyMs, 65000u) << c.name;
  EXPECT_LE(vc().NowMs() - lastKeyMs, 70000u) << c.name;
  const auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u) << c.name;
  EXPECT_EQ(messages[0].second, IdleEndText(1)) << c.name;
  vc().Exits().Run();  // the program's way out
  struct stat st;
  EXPECT_NE(lstat("temp.doc", &st), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, IdleEveryScreenTest,
    ::testing::Values(ScreenCase{"EditScreen", "Enter", "TRESORIUM Data Edit", nullptr},
                      ScreenCase{"AddScreen", "F2", "TRESORIUM Data Add", nullptr},
                      ScreenCase{"DeleteQuestion", "F3", "Delete this record?", nullptr},
                      ScreenCase{"QuestionsEditor", "F4", "Edit SignOn", nullptr},
                      ScreenCase{"Setup", "F6", "Setup", nullptr},
                      ScreenCase{"StatisticsNotice", "F7", "Records Active:1", nullptr},
                      ScreenCase{"PrintQuestion", "F8", "Write to Screen or Printer", nullptr},
                      ScreenCase{"ReportViewer", "F8", "<Esc>Exit", "s"},
                      ScreenCase{"Help", "F1", "Keys", nullptr},
                      ScreenCase{"About", "F11", "Version", nullptr}),
    [](const ::testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tres::shell
