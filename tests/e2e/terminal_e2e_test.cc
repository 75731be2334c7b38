// The program meeting a real terminal (tmux): a window too small at start and while running,
// the 43/50-line screen falling back when the window shrinks, and the terminal given back on
// every way out and on every terminal type the program accepts.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = tres::testsupport::kE2eWaitMs;
constexpr char kNotice[] = "The window is too small.";

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// What a file holds now ("" while it is missing), and a wait of up to 5 s for a text in it.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
bool WaitForFileText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 100 && FileText(path).find(text) == std::string::npos; ++i) Pause(50);
  return FileText(path).find(text) != std::string::npos;
}

class TerminalE2eTest : public ::testing::Test {
 protected:
  // A first start (no files yet) in a fresh directory, which dir() then names.
  std::unique_ptr<TmuxSession> Start(int cols, int rows, const std::string& term = "tmux-256color",
                                     const std::string& command = "") {
    cwd_.reset();  // each directory puts the working directory back as it found it
    cwd_ = std::make_unique<tres::testsupport::ScopedTempDir>("tres-terminal-e2e");
    TmuxSession::Options o;
    o.cols = cols;
    o.rows = rows;
    o.term = term;
    o.workDir = dir();
    return std::make_unique<TmuxSession>(command.empty() ? BuildPath("tresorium") : command, o);
  }

  // First start up to the main list with one record.
  static void ReachMainList(TmuxSession& s) {
    WAIT_FOR(s, "TRESORIUM Edit SignOn");
    for (const char* field : {"q one", "a", "q two", "b", "q three"}) {
      s.TypePaced(field);
      s.KeyPaced("Tab");
    }
    s.TypePaced("c");
    s.KeyPaced("F5");
    ASSERT_NO_FATAL_FAILURE(tres::testsupport::AddFirstRecord(s, "code", "the first one", ""));
    WAIT_FOR(s, "The First One");
  }

  const std::string& dir() const { return cwd_->Dir(); }

  std::unique_ptr<tres::testsupport::ScopedTempDir> cwd_;
};

TEST_F(TerminalE2eTest, TooSmallAtStartSaysWhatIsNeededOnTheNormalScreenAndEnds) {
  auto s = Start(80, 24);
  ASSERT_TRUE(s->Started());
  EXPECT_EQ(s->WaitForExit(kWaitMs), 1);
  const std::string pane = s->Capture();
  EXPECT_NE(pane.find("it has 80 x 24, TRESORIUM needs 80 x 25"), std::string::npos) << pane;
  EXPECT_EQ(s->Format("#{alternate_on}"), "0");
  std::ifstream settings(dir() + "/ArcaCF.DAT");
  EXPECT_FALSE(settings.good()) << "nothing is created when the program cannot start";
}

TEST_F(TerminalE2eTest, NoticeSwallowsKeysAndGivesTheScreenBackWhenItFits) {
  auto s = Start(80, 25);
  WAIT_FOR(*s, "TRESORIUM Edit SignOn");
  s->Resize(79, 25);
  WAIT_FOR(*s, kNotice);
  EXPECT_NE(s->Capture().find("now 79 x 25"), std::string::npos) << s->Capture();
  s->TypePaced("zz");
  s->KeyPaced("Enter");
  s->KeyPaced("F5");
  Pause(300);
  EXPECT_GT(s->ProgramPid(), 0) << "keys under the notice do nothing";
  s->Resize(80, 25);
  WAIT_FOR(*s, "TRESORIUM Edit SignOn");
  EXPECT_EQ(s->Capture().find("zz"), std::string::npos) << s->Capture();
  // The editor still takes keys.
  s->TypePaced("typed");
  WAIT_FOR(*s, "yped");
}

TEST_F(TerminalE2eTest, NoticeLeavesInOrderWithEscF10AndCtrlC) {
  for (const char* key : {"Escape", "F10", "C-c"}) {
    SCOPED_TRACE(key);
    auto s = Start(80, 25);
    WAIT_FOR(*s, "TRESORIUM Edit SignOn");
    s->Resize(80, 20);
    WAIT_FOR(*s, kNotice);
    s->KeyPaced(key);
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
    EXPECT_EQ(s->Format("#{alternate_on}"), "0");
    EXPECT_TRUE(s->Cursor().visible);
    std::ifstream settings(dir() + "/ArcaCF.DAT");
    EXPECT_TRUE(settings.good()) << "the settings file was written before the end";
  }
}

TEST_F(TerminalE2eTest, TallScreenFallsBackTo25LinesWhenTheWindowShrinks) {
  auto s = Start(80, 50);
  ReachMainList(*s);
  WAIT_FOR(*s, "<F12>50Line");
  s->KeyPaced("F12");
  WAIT_FOR(*s, "<F12>25Line");
  // 30 lines: the 50-line screen no longer fits; the list comes back with 25 lines and no
  // line switch on offer.
  s->Resize(80, 30);
  ASSERT_TRUE(s->WaitForTextGone("<F12>25Line", kWaitMs)) << s->Capture();
  WAIT_FOR(*s, "<F9>Pack");
  EXPECT_EQ(s->Capture().find(kNotice), std::string::npos) << s->Capture();
  EXPECT_NE(s->Line(23).find("<F9>Pack"), std::string::npos) << s->Capture();
  // F12 does nothing at this height, and switches again once 50 lines fit.
  s->KeyPaced("F12");
  Pause(300);
  EXPECT_EQ(s->Capture().find(kNotice), std::string::npos) << s->Capture();
  s->Resize(80, 50);
  s->KeyPaced("F12");
  WAIT_FOR(*s, "<F12>25Line");
  // Smaller than even 25 lines: the screen falls back all the same and the notice asks for
  // 25 lines, not 50.
  s->Resize(80, 20);
  WAIT_FOR(*s, "Please enlarge it to 80 x 25.");
  s->Resize(80, 25);
  WAIT_FOR(*s, "<F9>Pack");
  s->KeyPaced("F10");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
}

// The background colour in force where `text` first appears in an escaped capture: the SGR
// number (40-47, 100-107), 49 for the default, -1 when the text is not there.
int BackgroundAt(const std::string& coloured, const std::string& text) {
  const size_t at = coloured.find(text);
  if (at == std::string::npos) return -1;
  int bg = 49;
  for (size_t i = 0; i < at;) {
    if (coloured.compare(i, 2, "\033[") != 0) {
      ++i;
      continue;
    }
    const size_t end = coloured.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos) break;
    if (coloured[end] == 'm') {
      std::vector<int> params;
      std::string num;
      for (char c : coloured.substr(i + 2, end - i - 2) + ";") {
        if (c == ';') {
          params.push_back(num.empty() ? 0 : std::stoi(num));
          num.clear();
        } else {
          num += c;
        }
      }
      for (size_t k = 0; k < params.size(); ++k) {
        const int p = params[k];
        if (p == 0 || p == 49) bg = 49;
        if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) bg = p;
        if ((p == 38 || p == 48) && k + 1 < params.size()) k += params[k + 1] == 5 ? 2 : 4;
      }
    }
    i = end + 1;
  }
  return bg;
}

TEST_F(TerminalE2eTest, MainListIsBlueAndItsHighlightApartOnSixteenAndEightColours) {
  for (const char* term : {"xterm-16color", "screen"}) {
    SCOPED_TRACE(term);
    auto s = Start(80, 25, term);
    ReachMainList(*s);
    const std::string coloured = s->Capture(true);
    // A list row that is not highlighted (the column header) and the highlighted record.
    const int list = BackgroundAt(coloured, "Code      Data Description");
    const int highlight = BackgroundAt(coloured, "The First One");
    EXPECT_EQ(list, 44) << "the list is blue, not magenta (45)";
    EXPECT_NE(highlight, list) << "the highlight stands apart";
    EXPECT_NE(highlight, 40);
    EXPECT_NE(highlight, 49);
    s->KeyPaced("F10");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
  }
}

// Alt-C sends the highlighted record's Data through OSC 52 and empties the clipboard 30 s
// later; tmux, told to take clipboard texts from programs, holds it as its paste buffer.
TEST_F(TerminalE2eTest, AltCCopiesTheDataToTheClipboardAndEmptiesItAfterThirtySeconds) {
  auto s = Start(80, 25);
  s->Command({"set-option", "-g", "set-clipboard", "on"});
  ReachMainList(*s);
  const std::string out = dir() + "/pane-output";
  s->Command({"pipe-pane", "-o", "cat >> '" + out + "'"});
  s->KeyPaced("M-c");
  WAIT_FOR(*s, "Data copied to the clipboard");
  auto written = [&] { return FileText(out); };
  // ReachMainList stored no data: "code" has an empty Data. Add one that has.
  EXPECT_NE(written().find("\033]52;c;\a"), std::string::npos) << "an empty Data copies empty";
  s->KeyPaced("F2");
  WAIT_FOR(*s, "TRESORIUM Data Add");
  s->TypePaced("key");
  s->KeyPaced("Tab");
  s->TypePaced("door");
  s->KeyPaced("Tab");
  s->TypePaced("1234-5678");
  s->KeyPaced("M-c");  // in the record screen: the Data as typed
  WAIT_FOR(*s, "Data copied to the clipboard");
  const std::string copied = "\033]52;c;MTIzNC01Njc4\a";  // base64 of "1234-5678"
  ASSERT_TRUE(WaitForFileText(out, copied)) << written();
  EXPECT_EQ(s->Command({"show-buffer"}), "1234-5678");
  const size_t at = written().rfind(copied);
  Pause(31000);
  EXPECT_NE(written().find("\033]52;c;\a", at), std::string::npos)
      << "emptied again after 30 seconds, also while nobody types";
  s->KeyPaced("Escape");
  s->KeyPaced("F10");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
}

TEST_F(TerminalE2eTest, AltCOnATerminalWithoutClipboardSaysSo) {
  auto s = Start(80, 25, "vt220");
  ReachMainList(*s);
  s->KeyPaced("M-c");
  WAIT_FOR(*s, "This terminal takes no clipboard copies (OSC 52). Press any key...");
  s->KeyPaced("Space");
  s->KeyPaced("F10");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
}

// A copy is not left on the clipboard by a program that ends before its 30 seconds are over:
// the way out empties it, whichever way (F10, a signal).
TEST_F(TerminalE2eTest, AQuitBeforeThirtySecondsEmptiesTheClipboard) {
  for (const char* way : {"F10", "SIGTERM"}) {
    SCOPED_TRACE(way);
    auto s = Start(80, 25);
    s->Command({"set-option", "-g", "set-clipboard", "on"});
    ReachMainList(*s);
    s->KeyPaced("Enter");
    WAIT_FOR(*s, "TRESORIUM Data Edit");
    s->KeyPaced("Tab");
    s->KeyPaced("Tab");
    s->TypePaced("1234-5678");
    const std::string out = dir() + "/pane-output";
    s->Command({"pipe-pane", "-o", "cat >> '" + out + "'"});
    s->KeyPaced("M-c");
    WAIT_FOR(*s, "Data copied to the clipboard");
    auto written = [&] { return FileText(out); };
    const std::string copied = "\033]52;c;MTIzNC01Njc4\a";  // base64 of "1234-5678"
    ASSERT_TRUE(WaitForFileText(out, copied)) << written();
    if (std::string(way) == "F10") {
      s->KeyPaced("Escape");
      s->KeyPaced("F10");
      EXPECT_EQ(s->WaitForExit(kWaitMs), 0);
    } else {
      kill(s->ProgramPid(), SIGTERM);
      EXPECT_EQ(s->WaitForExit(kWaitMs), 128 + SIGTERM);
    }
    // What the pane received reaches the file a little later.
    auto emptied = [&] {
      const std::string all = written();
      return all.find("\033]52;c;\a", all.rfind(copied)) != std::string::npos;
    };
    for (int i = 0; i < 100 && !emptied(); ++i) Pause(50);
    EXPECT_TRUE(emptied()) << "the copy stays on the clipboard after the end";
  }
}

// The child process of a process (the program under its wrapper shell), or -1.
int ChildOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = -1;
  in >> child;
  return child;
}

TEST_F(TerminalE2eTest, TerminalRestoredOnEveryTypeAndEveryWayOut) {
  // A shell runs the program and then writes a line: it must land on a clean normal screen,
  // in plain attributes, with the cursor shown.
  const std::string command =
      "/bin/sh -c '\"$0\"; echo after-exit' '" + BuildPath("tresorium") + "'";
  for (const char* term :
       {"xterm-256color", "xterm", "tmux-256color", "screen", "linux", "vt100", "vt220"}) {
    for (const char* way : {"notice-esc", "SIGTERM", "SIGHUP", "SIGINT"}) {
      SCOPED_TRACE(std::string(term) + " " + way);
      auto s = Start(80, 25, term, command);
      WAIT_FOR(*s, "TRESORIUM Edit SignOn");
      if (std::string(way) == "notice-esc") {
        s->Resize(80, 24);
        WAIT_FOR(*s, kNotice);
        s->KeyPaced("Escape");
      } else {
        const int program = ChildOf(s->ProgramPid());
        ASSERT_GT(program, 0);
        const int sig = std::string(way) == "SIGTERM"  ? SIGTERM
                        : std::string(way) == "SIGHUP" ? SIGHUP
                                                       : SIGINT;
        kill(program, sig);
      }
      WAIT_FOR(*s, "after-exit");
      const std::string pane = s->Capture();
      EXPECT_EQ(pane.find("TRESORIUM"), std::string::npos) << pane;
      EXPECT_EQ(pane.find("\u2591"), std::string::npos) << "backdrop left\n" << pane;
      EXPECT_EQ(s->Format("#{alternate_on}"), "0");
      EXPECT_TRUE(s->Cursor().visible);
      const std::string coloured = s->Capture(true);
      const size_t at = coloured.find("after-exit");
      const size_t lineStart = coloured.rfind('\n', at);
      const std::string line =
          coloured.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at);
      EXPECT_EQ(line.find('\033'), std::string::npos) << "attributes left on: " << line;
    }
  }
}

}  // namespace
