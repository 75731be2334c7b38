// Requests to end that reach a program busy outside any key wait: one more than the first
// (a hang-up is often told twice) still leaves the program to end in order once it answers,
// with the exit chain (which closes the record files) run; only the third request ends it at
// once (tests/e2e/keyecho_e2e_test.cc).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace tres::testsupport {
namespace {

TEST(HangupE2e, TwoHangUpsWhileBusyStillEndInOrder) {
  ScopedTempDir dir("tres-hangup");
  TmuxSession::Options o;
  o.workDir = dir.Dir();
  TmuxSession s(BuildPath("tests/e2e/keyecho") + " stuck", o);
  ASSERT_TRUE(s.WaitForText("F10 twice ends")) << s.Capture();
  const int pid = s.ProgramPid();
  ASSERT_GT(pid, 0);
  s.SendText("s");
  usleep(300 * 1000);  // busy for 10 s now
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  usleep(200 * 1000);  // handled one by one, not merged into one pending signal
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(s.WaitForExit(20000), 128 + SIGHUP);
  EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
}

}  // namespace
}  // namespace tres::testsupport
