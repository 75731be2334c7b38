// A whole session of the real program in a real terminal (tmux, 80x25 and 80x50): the first
// start with its questions, records added, found, edited and deleted, the counts, Pack, the
// line switch and Esc; then a second start that signs on and finds the records again. The
// files are checked afterwards: isamtool finds AR.DAT and AR.IX sound, and the protected
// texts are not in AR.DAT in clear.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/platform_tmux.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = 8000;

class ShellSessionE2eTest : public ::testing::TestWithParam<int> {
 protected:
  ShellSessionE2eTest() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-shell-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~ShellSessionE2eTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::unique_ptr<TmuxSession> Start() {
    TmuxSession::Options o;
    o.rows = GetParam();
    o.workDir = dir_;
    return std::make_unique<TmuxSession>(BuildPath("tresorium"), o);
  }

  std::string FileBytes(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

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

  std::string dir_;
};

// The program reads keys through the PC's 15-key type-ahead buffer, which drops what does
// not fit: text goes in small pieces with a pause after each.
void Type(TmuxSession& s, const std::string& text) {
  for (size_t i = 0; i < text.size(); i += 8) {
    s.SendText(text.substr(i, 8));
    usleep(150000);
  }
}
void Key(TmuxSession& s, const std::string& key) {
  s.SendKey(key);
  usleep(100000);
}

#define WAIT_FOR(s, text)                                                             \
  ASSERT_TRUE((s).WaitForText(text, kWaitMs)) << "waiting for \"" << (text) << "\"\n" \
                                              << (s).Capture()

TEST_P(ShellSessionE2eTest, WholeSessionFromFirstStart) {
  const int rows = GetParam();
  {
    auto s = Start();
    ASSERT_TRUE(s->Started());
    // First start: the questions editor.
    WAIT_FOR(*s, "TRESORIUM Edit SignOn");
    Type(*s, "first question");
    Key(*s, "Tab");
    Type(*s, "Alpha");
    Key(*s, "Tab");
    Type(*s, "second question");
    Key(*s, "Tab");
    Type(*s, "Beta");
    Key(*s, "Tab");
    Type(*s, "third question");
    Key(*s, "Tab");
    Type(*s, "Gamma");
    Key(*s, "F5");

    // An empty file: the notice, then the question, then the add screen.
    WAIT_FOR(*s, "Nothing Found. Press any key...");
    Key(*s, "Space");
    WAIT_FOR(*s, "No records exist. Add a record? [Y]");
    Key(*s, "Enter");
    WAIT_FOR(*s, "TRESORIUM Data Add");
    Type(*s, "bank");
    Key(*s, "Tab");
    Type(*s, "my current account");
    Key(*s, "Tab");
    Type(*s, "pin 4711 secret");
    Key(*s, "F5");
    WAIT_FOR(*s, "My Current Account");

    for (const char* rec : {"mail\tmy mailbox\tpassword horse", "bank\tsavings\tpin 0815",
                            "zoo\tthe zoo card\tnumber 42"}) {
      Key(*s, "F2");
      WAIT_FOR(*s, "TRESORIUM Data Add");
      std::string text = rec;
      size_t start = 0;
      for (;;) {
        const size_t tab = text.find('\t', start);
        Type(*s, text.substr(start, tab - start));
        if (tab == std::string::npos) break;
        Key(*s, "Tab");
        start = tab + 1;
      }
      Key(*s, "F5");
      ASSERT_TRUE(s->WaitForTextGone("TRESORIUM Data Add", kWaitMs)) << s->Capture();
    }
    WAIT_FOR(*s, "The Zoo Card");
    EXPECT_NE(s->Capture().find("Savings"), std::string::npos);

    // Typing to find, then edit the record found.
    Type(*s, "ma");
    WAIT_FOR(*s, "KEY \"MA\"");
    Key(*s, "Enter");
    WAIT_FOR(*s, "TRESORIUM Data Edit");
    EXPECT_NE(s->Capture().find("My Mailbox"), std::string::npos);
    Key(*s, "Tab");
    Type(*s, "mail at work");
    Key(*s, "F5");
    WAIT_FOR(*s, "Mail At Work");

    // Delete the last record.
    Key(*s, "C-q");
    Key(*s, "C-c");
    Key(*s, "F3");
    WAIT_FOR(*s, "Delete this record? [N]");
    EXPECT_NE(s->Capture().find("TRESORIUM Delete"), std::string::npos);
    Type(*s, "y");
    ASSERT_TRUE(s->WaitForTextGone("The Zoo Card", kWaitMs)) << s->Capture();

    Key(*s, "F7");
    WAIT_FOR(*s, "Records Active:3, Records Deleted:1. Press any key...");
    Key(*s, "Space");
    ASSERT_TRUE(s->WaitForTextGone("Records Active", kWaitMs));

    Key(*s, "F9");
    Key(*s, "F7");
    WAIT_FOR(*s, "Records Active:3, Records Deleted:0. Press any key...");
    Key(*s, "Space");

    if (rows >= 50) {
      // VGA class: F12 switches to 50 lines and back.
      WAIT_FOR(*s, "<F12>50Line");
      Key(*s, "F12");
      WAIT_FOR(*s, "<F12>25Line");
      EXPECT_NE(s->Line(48).find("<F12>25Line"), std::string::npos) << s->Capture();
      EXPECT_NE(s->Capture().find("Mail At Work"), std::string::npos);
      Key(*s, "F12");
      WAIT_FOR(*s, "<F12>50Line");
      EXPECT_NE(s->Line(23).find("<F12>50Line"), std::string::npos) << s->Capture();
    } else {
      // No font switch on a 25-line terminal: the caption is blank and F12 keeps 25 lines.
      EXPECT_EQ(s->Capture().find("<F12>"), std::string::npos);
      Key(*s, "F12");
      WAIT_FOR(*s, "<F3>Delete");
    }
    Key(*s, "Escape");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  }

  {
    // Second start: the three questions, then the records.
    auto s = Start();
    WAIT_FOR(*s, "First Question");
    Type(*s, "Alpha");
    Key(*s, "Enter");
    WAIT_FOR(*s, "Second Question");
    Type(*s, "Beta");
    Key(*s, "Enter");
    WAIT_FOR(*s, "Third Question");
    Type(*s, "Gamma");
    Key(*s, "Enter");
    WAIT_FOR(*s, "Mail At Work");
    EXPECT_NE(s->Capture().find("My Current Account"), std::string::npos);
    EXPECT_NE(s->Capture().find("Savings"), std::string::npos);
    EXPECT_EQ(s->Capture().find("The Zoo Card"), std::string::npos);
    Key(*s, "F10");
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
