// A whole session of the real program in a real terminal (tmux, 80x25 and 80x50): the first
// start with its questions, records added, found, edited and deleted, the counts, Pack, the
// line switch and Esc; then a second start that signs on and finds the records again. The
// files are checked afterwards: isamtool finds AR.DAT and AR.IX sound, and the protected
// texts are not in AR.DAT in clear.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = tres::testsupport::kE2eWaitMs;

class ShellSessionE2eTest : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<TmuxSession> Start() {
    TmuxSession::Options o;
    o.rows = GetParam();
    o.workDir = dir_;
    return std::make_unique<TmuxSession>(BuildPath("tresorium"), o);
  }

  std::string FileBytes(const std::string& name) const { return cwd_.ReadFile(name); }

  // Runs a command in the data directory; its output, and its exit status in *status.
  std::string Run(const std::string& command, int* status) const {
    const std::string full = "cd '" + dir_ + "' && " + command + " 2>&1";
    std::string out;
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
  }

  tres::testsupport::ScopedTempDir cwd_{"tres-shell-e2e"};
  const std::string& dir_ = cwd_.Dir();
};

TEST_P(ShellSessionE2eTest, WholeSessionFromFirstStart) {
  const int rows = GetParam();
  {
    auto s = Start();
    ASSERT_TRUE(s->Started());
    // First start: the questions editor.
    WAIT_FOR(*s, "TRESORIUM Edit SignOn");
    s->TypePaced("first question");
    s->KeyPaced("Tab");
    s->TypePaced("Alpha");
    s->KeyPaced("Tab");
    s->TypePaced("second question");
    s->KeyPaced("Tab");
    s->TypePaced("Beta");
    s->KeyPaced("Tab");
    s->TypePaced("third question");
    s->KeyPaced("Tab");
    s->TypePaced("Gamma");
    s->KeyPaced("F5");

    // An empty file: the notice, then the question, then the add screen.
    ASSERT_NO_FATAL_FAILURE(
        tres::testsupport::AddFirstRecord(*s, "bank", "my current account", "pin 4711 secret"));
    WAIT_FOR(*s, "My Current Account");

    for (const char* rec : {"mail\tmy mailbox\tpassword horse", "bank\tsavings\tpin 0815",
                            "zoo\tthe zoo card\tnumber 42"}) {
      s->KeyPaced("F2");
      WAIT_FOR(*s, "TRESORIUM Data Add");
      std::string text = rec;
      size_t start = 0;
      for (;;) {
        const size_t tab = text.find('\t', start);
        s->TypePaced(text.substr(start, tab - start));
        if (tab == std::string::npos) break;
        s->KeyPaced("Tab");
        start = tab + 1;
      }
      s->KeyPaced("F5");
      ASSERT_TRUE(s->WaitForTextGone("TRESORIUM Data Add", kWaitMs)) << s->Capture();
    }
    WAIT_FOR(*s, "The Zoo Card");
    EXPECT_NE(s->Capture().find("Savings"), std::string::npos);

    // Typing to find, then edit the record found.
    s->TypePaced("ma");
    WAIT_FOR(*s, "KEY \"MA\"");
    s->KeyPaced("Enter");
    WAIT_FOR(*s, "TRESORIUM Data Edit");
    EXPECT_NE(s->Capture().find("My Mailbox"), std::string::npos);
    s->KeyPaced("Tab");
    s->TypePaced("mail at work");
    s->KeyPaced("F5");
    WAIT_FOR(*s, "Mail At Work");

    // Delete the last record.
    s->KeyPaced("C-q");
    s->KeyPaced("C-c");
    s->KeyPaced("F3");
    WAIT_FOR(*s, "Delete this record? [N]");
    EXPECT_NE(s->Capture().find("TRESORIUM Delete"), std::string::npos);
    s->TypePaced("y");
    ASSERT_TRUE(s->WaitForTextGone("The Zoo Card", kWaitMs)) << s->Capture();

    s->KeyPaced("F7");
    WAIT_FOR(*s, "Records Active:3, Records Deleted:1, Vault Not Sealed. Press any key...");
    s->KeyPaced("Space");
    ASSERT_TRUE(s->WaitForTextGone("Records Active", kWaitMs));

    s->KeyPaced("F9");
    s->KeyPaced("F7");
    WAIT_FOR(*s, "Records Active:3, Records Deleted:0, Vault Not Sealed. Press any key...");
    s->KeyPaced("Space");

    if (rows >= 50) {
      // VGA class: F12 switches to 50 lines and back.
      WAIT_FOR(*s, "<F12>50Line");
      s->KeyPaced("F12");
      WAIT_FOR(*s, "<F12>25Line");
      EXPECT_NE(s->Line(48).find("<F12>25Line"), std::string::npos) << s->Capture();
      EXPECT_NE(s->Capture().find("Mail At Work"), std::string::npos);
      s->KeyPaced("F12");
      WAIT_FOR(*s, "<F12>50Line");
      EXPECT_NE(s->Line(23).find("<F12>50Line"), std::string::npos) << s->Capture();
    } else {
      // No font switch on a 25-line terminal: the caption is blank and F12 keeps 25 lines.
      EXPECT_EQ(s->Capture().find("<F12>"), std::string::npos);
      s->KeyPaced("F12");
      WAIT_FOR(*s, "<F3>Delete");
    }
    s->KeyPaced("Escape");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  }

  {
    // Second start: the three questions, then the records.
    auto s = Start();
    WAIT_FOR(*s, "First Question");
    s->TypePaced("Alpha");
    s->KeyPaced("Enter");
    WAIT_FOR(*s, "Second Question");
    s->TypePaced("Beta");
    s->KeyPaced("Enter");
    WAIT_FOR(*s, "Third Question");
    s->TypePaced("Gamma");
    s->KeyPaced("Enter");
    WAIT_FOR(*s, "Mail At Work");
    EXPECT_NE(s->Capture().find("My Current Account"), std::string::npos);
    EXPECT_NE(s->Capture().find("Savings"), std::string::npos);
    EXPECT_EQ(s->Capture().find("The Zoo Card"), std::string::npos);
    s->KeyPaced("F10");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  }

  int status = -1;
  const std::string check = Run("'" + BuildPath("isamtool") + "' check AR", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("ok"), std::string::npos) << check;
  const std::string dat = FileBytes("AR.DAT");
  ASSERT_FALSE(dat.empty());
  for (const char* plain : {"My Current Account", "Pin 4711 Secret", "Mail At Work",
                            "Password Horse", "Savings", "Pin 0815"}) {
    EXPECT_EQ(dat.find(plain), std::string::npos) << plain;
  }
  // The code is in clear: the index sorts by it.
  EXPECT_NE(dat.find("Bank"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ShellSessionE2eTest, ::testing::Values(25, 50),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

}  // namespace
