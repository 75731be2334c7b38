#include "enginenet_station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tres::testing {

IsamtoolStation::~IsamtoolStation() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

std::string IsamtoolStation::ToolPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  // <build>/tests/<subsystem>/<test> -> <build>/isamtool
  for (int i = 0; i < 3; ++i) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.erase(slash);
  }
  path += "/isamtool";
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

bool IsamtoolStation::Start(const std::string& cwd) {
  std::string tool = ToolPath();
  if (tool.empty()) return false;
  // A station that was killed must not take the test down with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  // Close-on-exec: a station started meanwhile from another thread must not inherit this
  // station's pipe ends, or this one would never see the end of its input.
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(tool.c_str(), tool.c_str(), "exec", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  if (pid_ < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  in_ = toChild[1];
  out_ = fromChild[0];
  return true;
}

std::string IsamtoolStation::Ask(const std::string& command, int timeoutMs) {
  if (in_ < 0) return "";
  std::string line = command + "\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = write(in_, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return "";
    done += static_cast<size_t>(w);
  }
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string answer = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return answer;
    }
    pollfd p{out_, POLLIN, 0};
    int rc = poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return "";
    char buf[4096];
    ssize_t r = read(out_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    pending_.append(buf, static_cast<size_t>(r));
  }
}

int IsamtoolStation::SendAndWait(const std::string& command) {
  if (in_ >= 0) {
    std::string line = command + "\n";
    [[maybe_unused]] ssize_t w = write(in_, line.data(), line.size());
  }
  return Finish();
}

int IsamtoolStation::Finish() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  int st = 0;
  if (pid_ > 0) {
    // The tool ends at the end of its input; one that does not within 10 s is killed.
    for (int waited = 0;; waited += 10) {
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) break;
      if (waited >= 10000) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      usleep(10000);
    }
  }
  pid_ = -1;
  return st;
}

}  // namespace tres::testing
