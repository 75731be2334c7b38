// The real program against someone on the same machine: the report in clear (temp.doc) never
// outlives it, whatever mix of signals ends it; a report left by an earlier run is wiped at
// the next start; no core file can be written; a directory others can write, and a second
// copy on the same records, are refused before the sign-on.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

class SecretsE2eTest : public ::testing::Test {
 protected:
  std::unique_ptr<TmuxSession> Start(std::vector<std::string> env = {}) {
    TmuxSession::Options o;
    o.workDir = dir_;
    o.env = std::move(env);
    auto s = std::make_unique<TmuxSession>(BuildPath("tresorium"), o);
    EXPECT_TRUE(s->Started());
    return s;
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat((dir_ + "/" + name).c_str(), &st) == 0;
  }
  // /proc/<pid>/limits: the soft core size limit ("0", "unlimited", ...).
  static std::string CoreLimit(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Max core file size", 0) != 0) continue;
      std::istringstream fields(line.substr(18));
      std::string soft;
      fields >> soft;
      return soft;
    }
    return "?";
  }

  tres::testsupport::ScopedTempDir tmp_{"tres-secrets-e2e"};
  const std::string& dir_ = tmp_.Dir();
};

// A first start up to the report on screen: questions left empty, one record, F8, S.
void ShowReport(TmuxSession& s) {
  WAIT_FOR(s, "TRESORIUM Edit SignOn");
  s.KeyPaced("Escape");
  ASSERT_NO_FATAL_FAILURE(
      tres::testsupport::AddFirstRecord(s, "bank", "current account", "pin 4711"));
  WAIT_FOR(s, "Current Account");
  s.KeyPaced("F8");
  WAIT_FOR(s, "Write to Screen or Printer");
  s.KeyPaced("s");
  WAIT_FOR(s, "<Esc>Exit");
}

// The requests to end a logout, a kill or an impatient user send, all at once while the
// report is on screen: the program ends with the status of one of them (signals sent together
// are not delivered in the order sent), and temp.doc is gone.
TEST_F(SecretsE2eTest, ReportIsGoneAfterAnyMixOfSignals) {
  const std::vector<std::vector<int>> kMixes = {{SIGTERM, SIGHUP},
                                                {SIGHUP, SIGTERM},
                                                {SIGINT, SIGQUIT},
                                                {SIGTERM, SIGTERM},
                                                {SIGHUP, SIGINT, SIGTERM, SIGQUIT},
                                                // signals whose default would kill it
                                                {SIGUSR1},
                                                {SIGALRM, SIGUSR2},
                                                {SIGXCPU, SIGPROF, SIGTERM}};
  for (const auto& mix : kMixes) {
    auto s = Start();
    ShowReport(*s);
    ASSERT_TRUE(Exists("temp.doc"));
    const int pid = s->ProgramPid();
    ASSERT_GT(pid, 0);
    for (int sig : mix) kill(pid, sig);
    const int status = s->WaitForExit();
    bool fromTheMix = false;
    for (int sig : mix) fromTheMix = fromTheMix || status == 128 + sig;
    EXPECT_TRUE(fromTheMix) << status << " after " << mix.size() << " signals";
    EXPECT_FALSE(Exists("temp.doc")) << "first signal " << mix.front();
    EXPECT_FALSE(Exists("TMP00000.$$$"));
    s->Kill();
    for (const char* f : {"ArcaCF.DAT", "AR.DAT", "AR.IX"}) unlink((dir_ + "/" + f).c_str());
  }
}

// A terminal without an alternate screen keeps what "clear" takes off the screen in its
// scrollback (tmux does): neither the repaint after a change of the window's size nor the
// end of a program ended while the report is shown leaves any of the report there.
TEST_F(SecretsE2eTest, ReportOnScreenIsNotLeftInTheScrollback) {
  for (const char* term : {"vt100", "linux"}) {
    TmuxSession::Options o;
    o.workDir = dir_;
    o.term = term;
    o.historyLines = 1000;
    TmuxSession s(BuildPath("tresorium"), o);
    ASSERT_TRUE(s.Started());
    ShowReport(s);
    WAIT_FOR(s, "Pin 471");
    s.Resize(90, 30);
    WAIT_FOR(s, "Pin 471");
    s.Resize(80, 25);
    WAIT_FOR(s, "Pin 471");
    kill(s.ProgramPid(), SIGTERM);
    EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM) << term;
    const std::string all = s.CaptureWithHistory();
    EXPECT_EQ(all.find("Pin 471"), std::string::npos) << term << "\n" << all;
    EXPECT_EQ(all.find("Current Account"), std::string::npos) << term;
    s.Kill();
    for (const char* f : {"ArcaCF.DAT", "AR.DAT", "AR.IX"}) unlink((dir_ + "/" + f).c_str());
  }
}

// The process id of the one child of process parent, or -1.
int ChildOf(int parent) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    const int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the fields after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found = pid;
  }
  closedir(d);
  return found;
}

// Stopped with SIGTSTP (Ctrl-Z) from an interactive shell while the report is shown: the
// report does not stay on the screen under the shell, and after fg it is shown again.
TEST_F(SecretsE2eTest, ReportIsNotLeftOnTheScreenOfAStoppedProgram) {
  for (const char* term : {"vt100", "linux", "xterm-256color"}) {
    TmuxSession::Options o;
    o.workDir = dir_;
    o.term = term;
    TmuxSession s("bash --norc --noprofile -i", o);
    ASSERT_TRUE(s.Started());
    s.SendText(BuildPath("tresorium"));
    s.SendKey("Enter");
    ShowReport(s);
    WAIT_FOR(s, "Pin 471");
    const int pid = ChildOf(s.ProgramPid());
    ASSERT_GT(pid, 0) << term;
    kill(pid, SIGTSTP);
    EXPECT_TRUE(s.WaitForText("Stopped")) << term << "\n" << s.Capture();
    EXPECT_EQ(s.Capture().find("Pin 471"), std::string::npos) << term << "\n" << s.Capture();
    EXPECT_EQ(s.Capture().find("Current Account"), std::string::npos) << term;
    s.SendText("fg");
    s.SendKey("Enter");
    EXPECT_TRUE(s.WaitForText("Pin 471")) << term << "\n" << s.Capture();
    kill(pid, SIGTERM);
    EXPECT_TRUE(s.WaitForTextGone("Pin 471")) << term;
    s.Kill();
    for (const char* f : {"ArcaCF.DAT", "AR.DAT", "AR.IX"}) unlink((dir_ + "/" + f).c_str());
  }
}

// A file size limit (ulimit -f) smaller than the report: the write fails and the program
// ends through its I/O error path, the report wiped, instead of being killed by SIGXFSZ in the
// middle of it with the records written so far left in clear.
TEST_F(SecretsE2eTest, FileSizeLimitEndsTheReportInOrder) {
  {
    auto first = Start();
    ShowReport(*first);
    first->KeyPaced("Escape");
    WAIT_FOR(*first, "<F10>Exit");
    first->KeyPaced("F10");
    ASSERT_EQ(first->WaitForExit(), 0);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 512;  // below the one-page report; the headers at the files' starts fit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto s = Start();  // the terminal's server, and so the program, inherit the limit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  for (int answer = 0; answer < 3; ++answer) s->KeyPaced("Enter");  // the empty answers
  WAIT_FOR(*s, "Current Account");
  s->KeyPaced("F8");
  EXPECT_EQ(s->WaitForExit(), 101) << s->Capture();  // run-time I/O error, not SIGXFSZ
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

TEST_F(SecretsE2eTest, LeftoverReportIsWipedAtStart) {
  tmp_.WriteFile("temp.doc", "bank  pin 4711\r\n");
  tmp_.WriteFile("TMP00000.$$$", "more records\r\n");
  auto s = Start();
  WAIT_FOR(*s, "TRESORIUM Edit SignOn");
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

// Most terminals open at 80 x 24, where the program cannot run: the report a killed run left
// in clear is wiped all the same, not kept until a start that gets a larger window.
TEST_F(SecretsE2eTest, LeftoverReportIsWipedWhenTheTerminalIsTooSmall) {
  tmp_.WriteFile("temp.doc", "bank  pin 4711\r\n");
  tmp_.WriteFile("TMP00000.$$$", "more records\r\n");
  TmuxSession::Options o;
  o.workDir = dir_;
  o.rows = 24;
  TmuxSession s(BuildPath("tresorium"), o);
  ASSERT_TRUE(s.Started());
  EXPECT_EQ(s.WaitForExit(), 1);
  WAIT_FOR(s, "the terminal is too small");
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

TEST_F(SecretsE2eTest, NoCoreFileUnlessAsked) {
  const rlimit some{1 << 24, 1 << 24};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &some), 0);  // inherited by the tmux server and the program
  for (bool keep : {false, true}) {
    auto s = Start(keep ? std::vector<std::string>{"TRES_KEEP_CORE_DUMPS=1"}
                        : std::vector<std::string>{});
    WAIT_FOR(*s, "TRESORIUM Edit SignOn");
    EXPECT_EQ(CoreLimit(s->ProgramPid()), keep ? std::to_string(1 << 24) : "0");
    s->Kill();
    unlink((dir_ + "/ArcaCF.DAT").c_str());
  }
}

TEST_F(SecretsE2eTest, SecondCopyIsRefusedBeforeTheSignOn) {
  auto first = Start();
  WAIT_FOR(*first, "TRESORIUM Edit SignOn");
  auto second = Start();
  EXPECT_EQ(second->WaitForExit(), 1);
  WAIT_FOR(*second, "tresorium: the records are open in another TRESORIUM (process " +
                        std::to_string(first->ProgramPid()) + ")");
  EXPECT_GT(first->ProgramPid(), 0);  // the first runs on undisturbed
}

TEST_F(SecretsE2eTest, DirectoryOthersCanWriteIsRefused) {
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  auto s = Start();
  EXPECT_EQ(s->WaitForExit(), 1);
  WAIT_FOR(*s, "tresorium: the data directory can be written by other users");
  EXPECT_FALSE(Exists("ArcaCF.DAT"));
  chmod(dir_.c_str(), 0700);
}

}  // namespace
