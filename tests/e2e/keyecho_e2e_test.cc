// The terminal platform in a real terminal (tmux): key decoding end to end, the CP437 glyph
// chart, colours by terminal depth, the line-mode switch, the too-small notice and an orderly
// end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace tres::testsupport {
namespace {

const std::string kReady = "F10 twice ends";
// Generous: CI machines run the e2e tests next to the sanitizer builds.
constexpr int kWaitMs = tres::testsupport::kE2eWaitMs;

std::string KeyEcho() {
  return BuildPath("tests/e2e/keyecho");
}

TmuxSession::Options Size(int cols, int rows) {
  TmuxSession::Options o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

struct EchoCase {
  std::string tmuxKey;  // as tmux send-keys names it ("" when text is sent literally)
  std::string text;
  std::string shown;  // "Last: " line
};

TEST(KeyEchoE2E, TypedKeysArriveAsTheirKeyWords) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  const std::vector<EchoCase> cases = {
      {"F1", "", "F1 0x3B00"},
      {"F2", "", "F2 0x3C00"},
      {"F5", "", "F5 0x3F00"},
      {"F10", "", "F10 0x4400"},
      {"F11", "", "F11 0x8500"},
      {"F12", "", "F12 0x8600"},
      {"M-F1", "", "Alt-F1 0x6800"},
      {"S-F3", "", "Shift-F3 0x5600"},
      {"C-F5", "", "Ctrl-F5 0x6200"},
      {"Enter", "", "Enter 0x1C0D"},
      {"Escape", "", "Esc 0x011B"},
      {"Tab", "", "Tab 0x0F09"},
      {"BTab", "", "Shift-Tab 0x0F00"},
      {"BSpace", "", "Backspace 0x0E08"},
      {"Up", "", "Up 0x4800"},
      {"Down", "", "Down 0x5000"},
      {"Left", "", "Left 0x4B00"},
      {"Right", "", "Right 0x4D00"},
      {"PPage", "", "PgUp 0x4900"},
      {"NPage", "", "PgDn 0x5100"},
      {"Home", "", "Home 0x4700"},
      {"End", "", "End 0x4F00"},
      {"IC", "", "Ins 0x5200"},
      {"DC", "", "Del 0x5300"},
      {"C-Left", "", "Ctrl-Left 0x7300"},
      {"C-Right", "", "Ctrl-Right 0x7400"},
      {"C-Home", "", "Ctrl-Home 0x7700"},
      {"C-End", "", "Ctrl-End 0x7500"},
      {"C-PPage", "", "Ctrl-PgUp 0x8400"},
      {"C-NPage", "", "Ctrl-PgDn 0x7600"},
      {"C-Up", "", "Ctrl-Up 0x8D00"},
      {"M-Home", "", "Alt-Home 0x9700"},
      {"M-Down", "", "Alt-Down 0xA000"},
      {"C-q", "", "Ctrl-Q 0x1011"},
      {"C-c", "", "Ctrl-C 0x2E03"},
      {"C-s", "", "Ctrl-S 0x1F13"},
      {"C-\\", "", "Break 0x0000"},
      {"M-x", "", "Alt-X 0x2D00"},
      {"M-p", "", "Alt-P 0x1900"},
      {"M-h", "", "Alt-H 0x2300"},
      {"", "a", "a 0x1E61"},
      {"", "Z", "Z 0x2C5A"},
      {"", "+", "+ 0x0D2B"},
      {"", "\xC3\xBC", "\xC3\xBC 0x0081"},
      {"", "\xC3\x91", "\xC3\x91 0x00A5"},
  };
  for (const EchoCase& c : cases) {
    if (c.tmuxKey.empty()) {
      s.SendText(c.text);
    } else {
      s.SendKey(c.tmuxKey);
    }
    EXPECT_TRUE(s.WaitForText("Last: " + c.shown, kWaitMs, 22))
        << (c.tmuxKey.empty() ? c.text : c.tmuxKey) << " shows: " << s.Line(22);
  }
  // A character without a CP437 equivalent is dropped (with a bell): the last key stays.
  s.SendText("\xE2\x82\xAC");  // euro sign
  s.SendText("q");
  EXPECT_TRUE(s.WaitForText("Last: q 0x1071", kWaitMs, 22)) << s.Line(22);
  EXPECT_EQ(s.Line(23).find("\xE2\x82\xAC"), std::string::npos);
}

TEST(KeyEchoE2E, PasteLongerThanTheTypeAheadBufferIsKept) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendText("abcdefghijklmnopqrstuvwxyz0123");  // arrives at once, twice the buffer
  EXPECT_TRUE(s.WaitForText("x y z 0 1 2 3", kWaitMs, 23)) << s.Line(23);
  EXPECT_EQ(s.Line(23), "a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3");
}

// A pasted text is characters only: its line breaks and tab are no Enter or Tab (which would
// carry the rest of it into other fields of an entry screen, or save the screen).
TEST(KeyEchoE2E, PastedLineBreaksAndTabsAreBlanks) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.Paste("ab\ncd\tef\n");
  s.SendKey("Enter");  // typed after the paste: a key again
  EXPECT_TRUE(s.WaitForText("Last: Enter 0x1C0D", kWaitMs, 22)) << s.Line(22);
  EXPECT_EQ(s.Line(23), "a b Space c d Space e f Enter");
}

// A paste whose closing bracket never comes (the terminal broke off): once the terminal has
// been silent for a moment, keys are keys again.
TEST(KeyEchoE2E, PasteWithoutItsEndStopsBeingAPaste) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendText("\x1b[200~ab\r");
  EXPECT_TRUE(s.WaitForText("Last: b 0x3062", kWaitMs, 22)) << s.Line(22);
  usleep(1500 * 1000);
  s.SendKey("Enter");
  EXPECT_TRUE(s.WaitForText("Last: Enter 0x1C0D", kWaitMs, 22)) << s.Line(22);
  EXPECT_EQ(s.Line(23), "a b Enter");
}

TEST(KeyEchoE2E, GlyphChartShowsEveryCp437Glyph) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  const std::vector<std::string> rows = {
      "0_    \u263A \u263B \u2665 \u2666 \u2663 \u2660 \u2022 \u25D8 \u25CB \u25D9 \u2642 "
      "\u2640 \u266A \u266B \u263C",
      "1_  \u25BA \u25C4 \u2195 \u203C \u00B6 \u00A7 \u25AC \u21A8 \u2191 \u2193 \u2192 "
      "\u2190 \u221F \u2194 \u25B2 \u25BC",
      "2_    ! \" # $ % & ' ( ) * + , - . /",
      "7_  p q r s t u v w x y z { | } ~ \u2302",
      "8_  \u00C7 \u00FC \u00E9 \u00E2 \u00E4 \u00E0 \u00E5 \u00E7 \u00EA \u00EB \u00E8 "
      "\u00EF \u00EE \u00EC \u00C4 \u00C5",
      "9_  \u00C9 \u00E6 \u00C6 \u00F4 \u00F6 \u00F2 \u00FB \u00F9 \u00FF \u00D6 \u00DC "
      "\u00A2 \u00A3 \u00A5 \u20A7 \u0192",
      "A_  \u00E1 \u00ED \u00F3 \u00FA \u00F1 \u00D1 \u00AA \u00BA \u00BF \u2310 \u00AC "
      "\u00BD \u00BC \u00A1 \u00AB \u00BB",
      "B_  \u2591 \u2592 \u2593 \u2502 \u2524 \u2561 \u2562 \u2556 \u2555 \u2563 \u2551 "
      "\u2557 \u255D \u255C \u255B \u2510",
      "C_  \u2514 \u2534 \u252C \u251C \u2500 \u253C \u255E \u255F \u255A \u2554 \u2569 "
      "\u2566 \u2560 \u2550 \u256C \u2567",
      "D_  \u2568 \u2564 \u2565 \u2559 \u2558 \u2552 \u2553 \u256B \u256A \u2518 \u250C "
      "\u2588 \u2584 \u258C \u2590 \u2580",
      "E_  \u03B1 \u00DF \u0393 \u03C0 \u03A3 \u03C3 \u00B5 \u03C4 \u03A6 \u0398 \u03A9 "
      "\u03B4 \u221E \u03C6 \u03B5 \u2229",
      "F_  \u2261 \u00B1 \u2265 \u2264 \u2320 \u2321 \u00F7 \u2248 \u00B0 \u2219 \u00B7 "
      "\u221A \u207F \u00B2 \u25A0",
  };
  std::string pane = s.Capture();
  for (const std::string& r : rows) EXPECT_NE(pane.find(r), std::string::npos) << r << "\n" << pane;
}

TEST(KeyEchoE2E, WithoutUtf8FramesUseTheLineSetAndTheRestLookAlikes) {
  TmuxSession::Options o;
  o.locale = "C";
  TmuxSession s(KeyEcho(), o);
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  EXPECT_TRUE(s.WaitForText("utf8=0", kWaitMs, 1)) << s.Line(1);
  // tmux keeps alternate-character-set cells as the set's letters between SO and SI; they
  // are shown here as [x]. Double lines become single ones.
  std::string raw = s.Capture(true), pane;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      while (i < raw.size() && raw[i] != 'm') ++i;
    } else if (raw[i] == '\x0e') {
      pane += '[';
    } else if (raw[i] == '\x0f') {
      pane += ']';
    } else {
      pane += raw[i];
    }
  }
  EXPECT_NE(pane.find("C_  [m] [v] [w] [t] [q] [n] [t] [t] [m] [l] [v] [w] [t] [q] [n] [v]"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("B_  [h] [a] [a] [x] [u]"), std::string::npos) << pane;
  EXPECT_NE(pane.find("8_  C u e a a a a c e e e i i i A A"), std::string::npos) << pane;
  EXPECT_NE(pane.find("E_  a B G [{] S s u t F T O d 8 f e n"), std::string::npos) << pane;
}

struct ColourCase {
  std::string term;
  std::string expected1E;  // escapes tmux shows before the "Ab" drawn in attribute 0x1E
  std::string expected70;
};

class KeyEchoColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(KeyEchoColours, AttributesBecomeTerminalColours) {
  TmuxSession::Options o;
  o.term = GetParam().term;
  TmuxSession s(KeyEcho(), o);
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  std::string pane = s.Capture(true);
  size_t row = pane.find("1E:");
  ASSERT_NE(row, std::string::npos) << pane;
  std::string after1E = pane.substr(row + 3, pane.find("Ab", row) - row - 3);
  EXPECT_EQ(after1E, GetParam().expected1E);
  size_t r70 = pane.find("70:");
  std::string after70 = pane.substr(r70 + 3, pane.find("Ab", r70) - r70 - 3);
  EXPECT_EQ(after70, GetParam().expected70);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, KeyEchoColours,
    ::testing::Values(
        // Yellow on blue: 256 colours, nearest cube entries.
        ColourCase{"tmux-256color", "\x1b[38;5;227m\x1b[48;5;19m", "\x1b[38;5;16m\x1b[48;5;248m"},
        // Direct colour: the EGA values themselves.
        ColourCase{"tmux-direct", "\x1b[38;2;255;255;85m\x1b[48;2;0;0;170m",
                   "\x1b[38;2;1;1;1m\x1b[48;2;170;170;170m"},
        // Sixteen colours.
        ColourCase{"xterm-16color", "\x1b[93m\x1b[44m", "\x1b[30m\x1b[47m"},
        // Eight colours: the bright foreground is bold.
        ColourCase{"xterm-color", "\x1b[1m\x1b[33m\x1b[44m", "\x1b[30m\x1b[47m"},
        // No colours: monochrome, 0x70 reversed.
        ColourCase{"vt100", "\x1b[1m", "\x1b[7m"}),
    [](const ::testing::TestParamInfo<ColourCase>& info) {
      std::string n;
      for (char c : info.param.term) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(KeyEchoE2E, PaletteChangeRecoloursTheScreen) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendKey("F11");  // palette register 1 := 0x3C (bright red)
  ASSERT_TRUE(s.WaitForText("Last: F11", kWaitMs, 22));
  std::string pane = s.Capture(true);
  size_t row = pane.find("1E:");
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(pane.substr(row + 3, pane.find("Ab", row) - row - 3),
            "\x1b[38;5;227m\x1b[48;5;203m");  // background FF5555
}

TEST(KeyEchoE2E, CursorAndBorder) {
  TmuxSession s(KeyEcho(), Size(84, 26));
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendText("a");
  ASSERT_TRUE(s.WaitForText("Last: a 0x1E61", kWaitMs, 22));
  TmuxSession::CursorState c = s.Cursor();
  EXPECT_EQ(c.row, 22);
  EXPECT_EQ(c.col, 15);  // just behind the text
  EXPECT_TRUE(c.visible);
  // Beyond column 80 and below row 25 the terminal shows the border colour.
  s.SendKey("F9");  // border red, cursor hidden
  ASSERT_TRUE(s.WaitForText("Last: F9", kWaitMs, 22));
  auto belowAndBeside = [&] {
    std::string pane = s.Capture(true);
    size_t lastRow = pane.rfind('\n', pane.size() - 2);  // row 26
    size_t row3 = 0;
    for (int i = 0; i < 2; ++i) row3 = pane.find('\n', row3) + 1;
    // Row 3 ends with the glyph chart and then the border columns.
    return pane.substr(lastRow) + "|" + pane.substr(row3, pane.find('\n', row3) - row3);
  };
  std::string red = belowAndBeside();
  EXPECT_NE(red.find("\x1b[48;5;124m"), std::string::npos) << red;  // AA0000
  EXPECT_FALSE(s.Cursor().visible);
  s.SendKey("F9");
  ASSERT_TRUE(s.WaitForText("F9 F9", kWaitMs, 23));
  std::string black = belowAndBeside();
  EXPECT_EQ(black.find("\x1b[48;5;124m"), std::string::npos) << black;
  EXPECT_TRUE(s.Cursor().visible);
}

TEST(KeyEchoE2E, TallTerminalIsVgaAndSwitchesToFiftyLines) {
  TmuxSession s(KeyEcho(), Size(80, 50));
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  EXPECT_TRUE(s.WaitForText("rows=25 adapter=VGA", kWaitMs, 1)) << s.Line(1);
  EXPECT_EQ(s.Line(25), kReady);
  s.SendKey("F12");
  EXPECT_TRUE(s.WaitForText("rows=50 adapter=VGA", kWaitMs, 1)) << s.Capture();
  EXPECT_TRUE(s.WaitForText(kReady, kWaitMs, 50)) << s.Capture();
  s.SendKey("F12");
  EXPECT_TRUE(s.WaitForText(kReady, kWaitMs, 25)) << s.Capture();
  EXPECT_EQ(s.Line(50), "");
}

TEST(KeyEchoE2E, FortyThreeRowsIsEga) {
  TmuxSession s(KeyEcho(), Size(80, 45));
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendKey("F12");
  EXPECT_TRUE(s.WaitForText("rows=43 adapter=EGA", kWaitMs, 1)) << s.Capture();
}

TEST(KeyEchoE2E, TooSmallShowsANoticeUntilResized) {
  TmuxSession s(KeyEcho(), Size(80, 25));
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.Resize(80, 20);
  ASSERT_TRUE(s.WaitForText("The window is too small.")) << s.Capture();
  EXPECT_TRUE(s.WaitForText("Please enlarge it to 80 x 25.", kWaitMs));
  // Keys typed meanwhile would act on a screen nobody sees: they are dropped.
  s.SendText("k");
  usleep(200000);
  s.Resize(80, 25);
  EXPECT_TRUE(s.WaitForText(kReady)) << s.Capture();
  EXPECT_EQ(s.Line(22).find("Last: k"), std::string::npos) << s.Capture();
  // Narrower than 80 columns is too small as well.
  s.Resize(60, 25);
  EXPECT_TRUE(s.WaitForText("The window is too small.")) << s.Capture();
  s.Resize(100, 30);
  EXPECT_TRUE(s.WaitForText(kReady)) << s.Capture();
}

TEST(KeyEchoE2E, TerminalThatCannotPlaceTheCursorIsRefused) {
  TmuxSession::Options o;
  o.term = "dumb";
  TmuxSession s(KeyEcho(), o);
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_TRUE(s.WaitForText("keyecho: the terminal type (TERM) cannot position the cursor"))
      << s.Capture();
}

TEST(KeyEchoE2E, EndsThroughTheExitChain) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  s.SendKeys({"F10", "F10"});
  EXPECT_EQ(s.WaitForExit(), 0);
  // The terminal is back on its normal screen, where the message was written.
  EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
  EXPECT_EQ(s.Capture().find(kReady), std::string::npos);
}

class KeyEchoSignals : public ::testing::TestWithParam<int> {};

TEST_P(KeyEchoSignals, SignalEndsInOrder) {
  TmuxSession s(KeyEcho());
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  int pid = s.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(s.WaitForExit(), 128 + GetParam());
  EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
}

INSTANTIATE_TEST_SUITE_P(TermHupInt, KeyEchoSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

// Whether the system's default action for sig ends a process: a child with the default
// raises it and is seen to die of it (or to stop, continue or go on).
enum class Default { kEnds, kStops, kGoesOn };

Default DefaultFor(int sig) {
  const pid_t child = fork();
  if (child == 0) {
    // The kernel's own default: an action of all zero bytes is SIG_DFL in the kernel's form on
    // every architecture, also for the two signals the C library keeps to itself (and may
    // have installed its handlers for in this process).
    alignas(16) unsigned char dfl[256] = {};
    syscall(SYS_rt_sigaction, sig, dfl, nullptr, _NSIG / 8);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    kill(getpid(), sig);
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return Default::kStops;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == sig ? Default::kEnds : Default::kGoesOn;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the program's output, recorded by pipe-pane into path, comes to hold the OSC 52
// that empties the clipboard (the recording lags a little behind the program).
bool ClipboardEmptied(const std::string& path) {
  constexpr char kEmptyClipboard[] = "\033]52;c;\a";
  for (int t = 0; t < 50; ++t) {
    if (FileText(path).find(kEmptyClipboard) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every signal of the system (1..SIGRTMAX, the real-time ones and the C library's own two
// included) whose default action would end a process ends the program in order: the exit
// chain runs (it wipes the report and closes the record files), the status tells the signal,
// and the clipboard the program filled is emptied. SIGKILL alone cannot be caught.
TEST(KeyEchoE2E, EverySignalWhoseDefaultEndsAProcessEndsInOrder) {
  std::vector<int> ending, goingOn;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const Default d = DefaultFor(sig);
    if (sig != SIGKILL && d == Default::kEnds) ending.push_back(sig);
    if (d == Default::kGoesOn) goingOn.push_back(sig);
  }
  ASSERT_GT(ending.size(), 50u) << "the real-time signals end a process by default";
  {
    // Those whose default is to go on (SIGCHLD, SIGURG, SIGWINCH, SIGCONT) leave it running.
    TmuxSession s(KeyEcho());
    ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
    for (int sig : goingOn) ASSERT_EQ(kill(s.ProgramPid(), sig), 0) << sig;
    s.SendText("k");
    EXPECT_TRUE(s.WaitForText("Last: k", kWaitMs, 22)) << s.Capture();
    EXPECT_GT(s.ProgramPid(), 0);
  }
  ScopedTempDir dir("tres-keyecho-signals");
  constexpr size_t kBatch = 12;
  for (size_t from = 0; from < ending.size(); from += kBatch) {
    std::vector<std::unique_ptr<TmuxSession>> sessions;
    std::vector<int> sigs;
    for (size_t i = from; i < ending.size() && i < from + kBatch; ++i) {
      sessions.push_back(std::make_unique<TmuxSession>(KeyEcho() + " clip"));
      sigs.push_back(ending[i]);
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
      TmuxSession& s = *sessions[i];
      ASSERT_TRUE(s.WaitForText(kReady)) << sigs[i] << "\n" << s.Capture();
      const std::string out = dir.Dir() + "/out" + std::to_string(sigs[i]);
      s.Command({"pipe-pane", "-o", "cat >> '" + out + "'"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pipes are open
    for (size_t i = 0; i < sessions.size(); ++i) {
      const int pid = sessions[i]->ProgramPid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, sigs[i]), 0);
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
      TmuxSession& s = *sessions[i];
      const int sig = sigs[i];
      EXPECT_EQ(s.WaitForExit(), 128 + sig) << "signal " << sig;
      EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << "signal " << sig << "\n"
                                                            << s.Capture();
      const std::string out = dir.Dir() + "/out" + std::to_string(sig);
      EXPECT_TRUE(ClipboardEmptied(out)) << "signal " << sig;
    }
  }
}

// A real fault cannot end in order, but the secret file is wiped, the clipboard emptied and
// the terminal given back before the default action ends the process.
TEST(KeyEchoE2E, CrashWipesTheSecretEmptiesTheClipboardAndGivesTheTerminalBack) {
  ScopedTempDir dir("tres-keyecho-crash");
  TmuxSession::Options o;
  o.workDir = dir.Dir();
  TmuxSession s(KeyEcho() + " stuck clip crash", o);
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  const std::string out = dir.Dir() + "/out";
  s.Command({"pipe-pane", "-o", "cat >> '" + out + "'"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s.SendText("x");
  EXPECT_EQ(s.WaitForExit(), 128 + SIGSEGV);
  struct stat st;
  EXPECT_NE(lstat((dir.Dir() + "/secret.txt").c_str(), &st), 0);
  EXPECT_TRUE(ClipboardEmptied(out));
  EXPECT_EQ(s.Format("#{alternate_on}"), "0");
}

// What tmux does with the program's clipboard copies, with a client attached (its terminal is
// a pseudo-terminal whose output is recorded): with set-clipboard on it passes the copy to the
// outer terminal and also keeps it as a paste buffer, and it ignores the empty copy that
// empties the clipboard, so the text stays in both until removed (tmux delete-buffer); with
// external (its default) or off it passes nothing on and keeps nothing. No setting passes the
// copy on without keeping a buffer.
TEST(KeyEchoE2E, TmuxKeepsTheCopyAsAPasteBufferWhereItPassesItOn) {
  if (system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
  ScopedTempDir dir("tres-keyecho-tmux-clip");
  const struct {
    const char* setting;
    bool passedOn, buffered;
  } cases[] = {{"on", true, true}, {"external", false, false}, {"off", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    TmuxSession s(KeyEcho() + " clip");
    ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
    s.Command({"set-option", "-g", "set-clipboard", c.setting});
    std::string socket = s.Command({"display-message", "-p", "#{socket_path}"});
    while (!socket.empty() && socket.back() == '\n') socket.pop_back();
    const std::string outer = dir.Dir() + "/outer-" + c.setting;
    const std::string attach = "TERM=xterm-256color script -qfc 'tmux -S " + socket + " attach' '" +
                               outer + "' < /dev/null > /dev/null 2>&1 &";
    ASSERT_EQ(system(attach.c_str()), 0);
    for (int t = 0; t < 50 && s.Command({"list-clients"}).empty(); ++t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(s.Command({"list-clients"}).empty()) << "no client attached";
    s.SendText("c");
    ASSERT_TRUE(s.WaitForText("Last: c", kWaitMs, 22)) << s.Capture();
    s.SendKeys({"F10", "F10"});  // the end empties the clipboard
    EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string toOuter = FileText(outer);
    EXPECT_EQ(toOuter.find("]52;;c2VjcmV0") != std::string::npos, c.passedOn) << "the copy";
    EXPECT_EQ(toOuter.find("]52;;\a"), std::string::npos) << "the emptying never reaches it";
    const std::string buffers = s.Command({"list-buffers", "-F", "#{buffer_sample}"});
    EXPECT_EQ(buffers.find("secret") != std::string::npos, c.buffered) << buffers;
    if (c.buffered) {
      s.Command({"delete-buffer"});
      s.Command({"delete-buffer"});
      EXPECT_EQ(s.Command({"list-buffers"}), "") << "tmux delete-buffer removes them";
    }
    s.Kill();
  }
}

// Any second request to end, of any kind, arriving while the exit chain runs (a logout sends
// SIGTERM and SIGHUP together; a hang-up often comes twice: the kernel signals the session and
// the foreground group, and the end of terminal input counts as one too) lets the chain finish: it
// is what wipes the report and closes the record files. The exit status is that of the first
// request.
class KeyEchoSignalPairs : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(KeyEchoSignalPairs, SecondSignalWhileEndingLetsTheExitChainFinish) {
  const auto [first, second] = GetParam();
  TmuxSession s(KeyEcho() + " slowexit");
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  int pid = s.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, first), 0);
  usleep(150 * 1000);  // inside the slow step
  kill(pid, second);
  EXPECT_EQ(s.WaitForExit(), 128 + first);
  EXPECT_TRUE(s.WaitForText("keyecho: slow exit step done")) << s.Capture();
  EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
}

INSTANTIATE_TEST_SUITE_P(Mixed, KeyEchoSignalPairs,
                         ::testing::Values(std::pair{SIGHUP, SIGTERM}, std::pair{SIGTERM, SIGHUP},
                                           std::pair{SIGTERM, SIGINT}, std::pair{SIGINT, SIGQUIT},
                                           std::pair{SIGQUIT, SIGTERM}, std::pair{SIGTERM, SIGTERM},
                                           std::pair{SIGHUP, SIGHUP}));

// A program busy outside any key wait cannot answer: two more requests after the first end it
// at once, and the secret file is emptied and removed first.
TEST(KeyEchoE2E, StuckProgramIsEndedAtTheThirdRequestWithTheSecretWiped) {
  ScopedTempDir dir("tres-keyecho");
  TmuxSession::Options o;
  o.workDir = dir.Dir();
  TmuxSession s(KeyEcho() + " stuck", o);
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  int pid = s.ProgramPid();
  ASSERT_GT(pid, 0);
  s.SendText("s");
  usleep(300 * 1000);  // busy now
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) kill(pid, sig);
  // Long before the 10 s are over, with the status of one of them (signals sent together are
  // not delivered in the order sent).
  const int status = s.WaitForExit(3000);
  EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGHUP || status == 128 + SIGINT)
      << status;
  struct stat st;
  EXPECT_NE(lstat((dir.Dir() + "/secret.txt").c_str(), &st), 0);
}

// Raw mode makes the terminal's suspend key a key: without the reboot guard Ctrl-Z stops the
// program all the same, handing the terminal back to the shell, and fg takes it again; with
// the guard it is read as the key Ctrl-Z.
TEST(KeyEchoE2E, CtrlZSuspendsUnlessTheGuardHoldsTheInterruptKeys) {
  for (const char* mode : {"", " guard"}) {
    SCOPED_TRACE(mode);
    TmuxSession s("bash --norc --noprofile -i");
    ASSERT_TRUE(s.Started());
    s.SendText(KeyEcho() + mode);
    s.SendKey("Enter");
    ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
    s.SendKey("C-z");
    if (*mode == 0) {
      EXPECT_TRUE(s.WaitForText("Stopped")) << s.Capture();
      EXPECT_EQ(s.Capture().find(kReady), std::string::npos) << s.Capture();
      s.SendText("fg");
      s.SendKey("Enter");
      EXPECT_TRUE(s.WaitForText(kReady)) << s.Capture();
      s.SendText("k");
      EXPECT_TRUE(s.WaitForText("Last: k", kWaitMs, 22)) << s.Capture();
    } else {
      EXPECT_TRUE(s.WaitForText("Last: Ctrl-Z 0x2C1A", kWaitMs, 22)) << s.Capture();
    }
    s.SendKeys({"F10", "F10"});
    EXPECT_TRUE(s.WaitForText("keyecho: exit chain ran")) << s.Capture();
  }
}

TEST(KeyEchoE2E, IgnoredInterruptSignalsLeaveTheProgramRunning) {
  TmuxSession s(KeyEcho() + " guard");
  ASSERT_TRUE(s.WaitForText(kReady)) << s.Capture();
  int pid = s.ProgramPid();
  ASSERT_GT(pid, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) ASSERT_EQ(kill(pid, sig), 0);
  s.SendText("k");
  EXPECT_TRUE(s.WaitForText("Last: k", kWaitMs, 22)) << s.Capture();
  EXPECT_EQ(s.ProgramPid(), pid);
  ASSERT_EQ(kill(pid, SIGTERM), 0);  // the orderly end still works
  EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace tres::testsupport
