/*
 * Drives a program inside a detached tmux server by running one short-lived tmux client per
 * request. The constructor writes a configuration and starts a pane whose shell leaves the
 * program's process id and exit status as files in a private directory. ProgramPid and WaitForExit
 * read those files, while the screen readers ask tmux for the pane. Requests to tmux go through
 * Tmux(), and the waits poll against a deadline. Kill stops the server and then removes the
 * directory.
 */
#include "support/platform_tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tres::testsupport {

namespace {

std::atomic<int> gSessionCounter{0};

// Single quotes keep the shell from interpreting the text but cannot contain a single quote, so
// each one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::string BuildPath(const std::string& relative) {
  const char* dir = std::getenv("TRES_BUILD_DIR");
  if (dir == nullptr || *dir == 0) return relative;
  return std::string(dir) + "/" + relative;
}

TmuxSession::TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}

TmuxSession::TmuxSession(const std::string& command, const Options& o) {
  int n = gSessionCounter++;
  // The process id keeps test processes running side by side apart, the counter keeps sessions
  // within one process apart.
  socket_ = "tres-e2e-" + std::to_string(getpid()) + "-" + std::to_string(n);
  char dirTemplate[] = "/tmp/tres-e2e-XXXXXX";
  // On failure dir_ stays empty and started_ false, the state that Kill, ProgramPid and
  // WaitForExit check for.
  if (mkdtemp(dirTemplate) == nullptr) return;
  dir_ = dirTemplate;
  configPath_ = dir_ + "/tmux.conf";
  {
    // The enclosing block closes the stream, so the settings are on disk before the first tmux
    // command reads them.
    std::ofstream conf(configPath_);
    conf << "set -g status off\n"
            "set -g escape-time 0\n"
            "set -g history-limit "
         << o.historyLines
         << "\n"
            "set -g default-shell /bin/sh\n"
            "set -g default-terminal "
         << ShellQuote(o.term) << "\n";
  }
  // The program runs as the child of a shell that notes its process id and exit status and
  // then keeps the pane open, so that its last output stays visible.
  std::string inner = "echo $$ > " + ShellQuote(dir_ + "/pid") +
                      "; exec env LANG=" + ShellQuote(o.locale) +
                      " LC_ALL=" + ShellQuote(o.locale) + " TERM=" + ShellQuote(o.term);
  for (const std::string& e : o.env) inner += " " + ShellQuote(e);
  // The command stays unquoted because it is already shell words. exec and env replace the process
  // instead of forking, so the id written by echo $$ remains the program's.
  inner += " " + command;
  // The inner text is quoted a second time because two shells parse it in turn. The status is
  // written under a temporary name and renamed, so a poll cannot find a status file that is still
  // empty.
  std::string pane = "/bin/sh -c " + ShellQuote(inner) + "; echo $? > " +
                     ShellQuote(dir_ + "/status.tmp") + "; mv " + ShellQuote(dir_ + "/status.tmp") +
                     " " + ShellQuote(dir_ + "/status") + "; exec sleep 100000";
  std::vector<std::string> args = {
      "new-session",         "-d", "-s", "main", "-x", std::to_string(o.cols), "-y",
      std::to_string(o.rows)};
  if (!o.workDir.empty()) {
    args.push_back("-c");
    args.push_back(o.workDir);
  }
  args.push_back(pane);
  // Tmux leaves the status alone when it cannot make its pipe, so the start value must already
  // mean failure.
  int status = -1;
  Tmux(args, &status);
  started_ = status == 0;
  if (started_) {
    // A detached session keeps the size it was made with.
    Tmux({"set-option", "-g", "window-size", "manual"});
    Tmux({"resize-window", "-t", "main", "-x", std::to_string(o.cols), "-y",
          std::to_string(o.rows)});
  }
}

TmuxSession::~TmuxSession() {
  Kill();
}

void TmuxSession::Kill() {
  if (started_) {
    Tmux({"kill-server"});
    started_ = false;
  }
  if (!dir_.empty()) {
    // rmdir removes only an empty directory, so a new file placed there must be added to this
    // list.
    for (const char* f : {"/tmux.conf", "/pid", "/status", "/status.tmp"}) {
      unlink((dir_ + f).c_str());
    }
    rmdir(dir_.c_str());
    // Makes a second Kill, such as the destructor's after an explicit one, do nothing.
    dir_.clear();
  }
}

// Forks a client on this session's socket and returns its standard output. The status becomes the
// client's exit code, 127 when tmux could not be executed, or -1 when it ended by a signal.
std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) const {
  int out[2];
  // Close-on-exec drops both original pipe ends in the client; the copies made by dup2 lack the
  // flag and survive execvp.
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    // The server that new-session starts must not hold our pipe open: give it /dev/null.
    bool starts = !args.empty() && args[0] == "new-session";
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(starts ? devnull : out[1], STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    unsetenv("TMUX");
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm", 1);
    std::vector<std::string> all = {"tmux", "-u", "-L", socket_, "-f", configPath_};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer into the strings of `all`, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    _exit(127);
  }
  // While the parent held this write end, the read loop below would never see end of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  close(out[0]);
  int st = 0;
  // Waiting comes after reading to the end: a client with more output than the pipe holds would
  // otherwise block and never exit.
  waitpid(pid, &st, 0);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(const std::string& text) {
  // With -l the text "Enter" is typed as five letters instead of pressing the key.
  Tmux({"send-keys", "-t", "main", "-l", text});
}

void TmuxSession::Paste(const std::string& text) {
  Tmux({"set-buffer", "-b", "tres-paste", text});
  Tmux({"paste-buffer", "-p", "-d", "-b", "tres-paste", "-t", "main"});
}

void TmuxSession::TypePaced(const std::string& text, size_t chunk, int pauseMs) {
  // A step of zero would never advance the loop.
  if (chunk == 0) chunk = 1;
  // With a chunk of 8, 20 bytes go out as 8, 8 and 4, with a pause after the last piece too.
  for (size_t i = 0; i < text.size(); i += chunk) {
    SendText(text.substr(i, chunk));
    Sleep(pauseMs);
  }
}

void TmuxSession::KeyPaced(const std::string& tmuxKey, int pauseMs) {
  SendKey(tmuxKey);
  Sleep(pauseMs);
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux({"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TmuxSession::Capture(bool escapes) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "main"};
  if (escapes) args.push_back("-e");
  return Tmux(args);
}

std::string TmuxSession::CaptureWithHistory() const {
  // "-S -" starts the capture at the oldest line of the history.
  return Tmux({"capture-pane", "-p", "-S", "-", "-t", "main"});
}

TmuxSession::CursorState TmuxSession::Cursor() const {
  std::istringstream in(
      Tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x} #{cursor_flag}"}));
  CursorState c;
  int flag = 0;
  in >> c.row >> c.col >> flag;
  // tmux counts from 0, so a reply of "0 5 1" becomes row 1, column 6, visible.
  ++c.row;
  ++c.col;
  c.visible = flag != 0;
  return c;
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", "-t", "main", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string TmuxSession::Line(int row) const {
  std::istringstream in(Capture());
  std::string line;
  for (int r = 1; std::getline(in, line); ++r) {
    if (r == row) return line;
  }
  return "";
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs, int row) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string where = row > 0 ? Line(row) : Capture();
    if (where.find(text) != std::string::npos) return true;
    // The deadline is checked after the look, so even a time-out of 0 examines the pane once.
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(25);
  }
}

bool TmuxSession::WaitForTextGone(const std::string& text, int timeoutMs) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Capture().find(text) == std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(25);
  }
}

namespace {

// The number in a small file, or -1 when it is missing or empty.
int ReadNumber(const std::string& path) {
  std::ifstream in(path);
  int v = -1;
  // Extraction of text that is no number stores 0 in v, which would pass for a successful exit
  // status.
  if (!(in >> v)) return -1;
  return v;
}

}  // namespace

int TmuxSession::ProgramPid() const {
  // The status file is checked first because the system may give the id of an ended program to
  // another process.
  if (dir_.empty() || ReadNumber(dir_ + "/status") >= 0) return -1;
  int pid = ReadNumber(dir_ + "/pid");
  // Signal 0 delivers nothing and only tests whether the process can be signalled.
  if (pid <= 0 || kill(pid, 0) != 0) return -1;
  return pid;
}

int TmuxSession::WaitForExit(int timeoutMs) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = dir_.empty() ? -1 : ReadNumber(dir_ + "/status");
    // Exit statuses are never negative, so -1 is free to mean "not ended yet".
    if (status >= 0) return status;
    if (std::chrono::steady_clock::now() >= end) return -1;
    Sleep(25);
  }
}

}  // namespace tres::testsupport
