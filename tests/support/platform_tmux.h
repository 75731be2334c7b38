// End-to-end harness: runs a program in a detached tmux session of a chosen size, sends it
// keys and reads what the terminal shows. Each session has its own tmux server (a private
// socket) with no user configuration, no status line (the pane is exactly cols x rows),
// and no escape delay. The pane stays open after the program ends so that its last output
// can be read, and its exit status is kept. Works headless: no terminal needs to be attached.
//
//   TmuxSession s(BuildPath("tresorium"), {.rows = 50, .workDir = dir});
//   ASSERT_TRUE(s.WaitForText("Question 1"));
//   s.SendText("answer");  s.SendKeys({"Enter", "F2", "C-q", "M-x"});
//   EXPECT_EQ(s.Line(1).substr(0, 9), "TRESORIUM");
//
// Keys are tmux key names: Enter, Escape, Tab, BTab (Shift-Tab), BSpace, Up, Down, Left,
// Right, Home, End, PPage, NPage, IC, DC, F1-F12, C-x (Ctrl), M-x (Alt), S-F1 ...
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tres::testsupport {

// Path of a file in the build directory (TRES_BUILD_DIR, set by CTest for e2e tests; the
// current directory otherwise).
std::string BuildPath(const std::string& relative);

class TmuxSession {
 public:
  struct Options {
    int cols = 80;
    int rows = 25;
    std::string workDir;                 // empty: the current directory
    std::string term = "tmux-256color";  // TERM inside the pane
    std::string locale = "C.UTF-8";      // LANG and LC_ALL inside the pane
    std::vector<std::string> env;        // more NAME=value settings for the program
    int historyLines = 0;                // scrollback kept by tmux (0: none)
  };

  // Starts `command` (a program and its arguments, as shell words, run with exec) in a new
  // session.
  explicit TmuxSession(const std::string& command);
  TmuxSession(const std::string& command, const Options& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }

  void SendKeys(const std::vector<std::string>& tmuxKeys);
  void SendKey(const std::string& tmuxKey) { SendKeys({tmuxKey}); }
  // Types text literally (UTF-8).
  void SendText(const std::string& text);
  // Pastes text as a terminal does: line feeds become CR, and the text is bracketed when the
  // program has switched bracketed paste mode on.
  void Paste(const std::string& text);
  // Like a person typing: text in pieces of `chunk` characters and a key, each followed by a
  // pause, so that the program reads them as it would typed keys.
  void TypePaced(const std::string& text, size_t chunk = 8, int pauseMs = 150);
  void KeyPaced(const std::string& tmuxKey, int pauseMs = 100);
  void Resize(int cols, int rows);

  // The pane's text, one line per row (trailing blanks removed by tmux); with escapes the
  // colours and attributes are included as escape sequences.
  std::string Capture(bool escapes = false) const;
  // The scrollback (Options::historyLines) followed by the pane's text.
  std::string CaptureWithHistory() const;
  // Row `row` (1-based) of the pane, without escapes; "" beyond the pane.
  std::string Line(int row) const;
  // The terminal cursor: 1-based position and whether it is shown.
  struct CursorState {
    int row = 0, col = 0;
    bool visible = false;
  };
  CursorState Cursor() const;
  // A tmux format of the pane, for example "#{alternate_on}" (1 while the terminal shows its
  // alternate screen).
  std::string Format(const std::string& format) const;
  // Runs any tmux command against the session's server and returns its output (for example
  // {"pipe-pane", "-o", "cat >> FILE"} to record what the program writes, or {"show-buffer"}).
  std::string Command(const std::vector<std::string>& args) const { return Tmux(args); }
  // Polls the pane until `text` appears anywhere (or on row `row` when > 0).
  bool WaitForText(const std::string& text, int timeoutMs = 10000, int row = 0) const;
  // Polls until the text is gone.
  bool WaitForTextGone(const std::string& text, int timeoutMs = 10000) const;

  // Process id of the program (the pane's process), or -1 once it has ended.
  int ProgramPid() const;
  // Waits for the program to end; its exit status (128 + signal for a signal) or -1 on
  // time-out.
  int WaitForExit(int timeoutMs = 10000) const;

  // Ends the session and its server (also done by the destructor).
  void Kill();

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr) const;

  std::string socket_;
  std::string dir_;  // private directory: tmux.conf, pid and status of the program
  std::string configPath_;
  bool started_ = false;
};

// How long an e2e test waits for a screen text before it fails.
inline constexpr int kE2eWaitMs = 8000;

}  // namespace tres::testsupport

// Waits for a text on the session's screen; fails the test with the screen shown otherwise.
#define WAIT_FOR(s, text)                                             \
  ASSERT_TRUE((s).WaitForText(text, ::tres::testsupport::kE2eWaitMs)) \
      << "waiting for \"" << (text) << "\"\n"                         \
      << (s).Capture()

namespace tres::testsupport {

// On a vault without records: takes the "Nothing Found" notice, answers the question to add a
// first record and saves it with the texts given (an empty data field is left as it is).
inline void AddFirstRecord(TmuxSession& s, const std::string& code, const std::string& description,
                           const std::string& data) {
  WAIT_FOR(s, "Nothing Found. Press any key...");
  s.KeyPaced("Space");
  WAIT_FOR(s, "No records exist. Add a record? [Y]");
  s.KeyPaced("Enter");
  WAIT_FOR(s, "TRESORIUM Data Add");
  s.TypePaced(code);
  s.KeyPaced("Tab");
  s.TypePaced(description);
  if (!data.empty()) {
    s.KeyPaced("Tab");
    s.TypePaced(data);
  }
  s.KeyPaced("F5");
}

}  // namespace tres::testsupport
