/*
 * Gives printing tests a CUPS daemon of their own and a fake network printer inside the test
 * process. Start writes a configuration into a new directory, forks the daemon, points this
 * process's environment at its socket and polls until it answers; Stop undoes all that. A queue
 * made by AddQueue sends its jobs to the PrinterListener port, where a background thread collects
 * the bytes of each connection for WaitForJob. The environment is shared by the whole process, so
 * one private server at a time can be in use.
 */
#include "output_cupsd.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tres::testing {
namespace {

bool Executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// Searches this fixed list and not PATH; the result is "" when no directory has the tool.
std::string FindTool(const std::string& name) {
  for (const char* dir :
       {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (Executable(p)) return p;
  }
  return "";
}

// A file that cannot be opened reads as "", so callers can quote logs that may not exist yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv with stdout and stderr into `output`; returns the exit status (-1 on failure).
int Spawn(const std::vector<std::string>& argv, std::string* output) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    dup2(pipeFd[1], 2);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent holds a write end, the read loop below would never see the end of the output.
  close(pipeFd[1]);
  std::string out;
  char buf[4096];
  // The output is drained before waitpid: a child that fills the pipe would otherwise block for
  // ever while the parent waits for its exit.
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = out;
  // A program that could not be executed shows up as 127, one ended by a signal as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivateCupsd::~PrivateCupsd() {
  Stop();
}

// Each failure sets why_ and leaves whatever was set up so far for Stop() in the destructor.
bool PrivateCupsd::Start() {
  std::string cupsd = FindTool("cupsd");
  if (cupsd.empty() || FindTool("lpadmin").empty() || FindTool("cupsdisable").empty()) {
    why_ = "the CUPS daemon and tools are not installed";
    return false;
  }
  if (!Executable("/usr/lib/cups/backend/socket")) {
    why_ = "the CUPS socket backend is not installed";
    return false;
  }
  std::string tmpl = "/tmp/tres-cups-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    why_ = "no temporary directory";
    return false;
  }
  // Set only once the directory exists, because Stop() deletes whatever dir_ names.
  dir_ = tmpl;
  // The job-running user must reach the spool below this directory.
  chmod(dir_.c_str(), 0755);
  for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) {
    std::filesystem::create_directory(dir_ + "/" + sub);
  }
  socket_ = dir_ + "/cups.sock";

  // The Unix socket is the only Listen entry, and the policy asks for no authentication, so
  // lpadmin can run without a password prompt.
  std::ofstream conf(dir_ + "/cupsd.conf");
  conf << "LogLevel warn\n"
          "Listen "
       << socket_
       << "\n"
          "Browsing Off\nDefaultAuthType None\nWebInterface No\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
          "</Policy>\n";
  conf.close();
  std::ofstream files(dir_ + "/cups-files.conf");
  if (geteuid() == 0) {
    if (getpwnam("lp") == nullptr || getgrnam("lp") == nullptr) {
      why_ = "running as root and there is no lp user to run print jobs as";
      return false;
    }
    files << "User lp\nGroup lp\nSystemGroup root\n";
  } else {
    struct group* g = getgrgid(getegid());
    if (g != nullptr) files << "SystemGroup " << g->gr_name << "\n";
  }
  files << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nCacheDir " << dir_
        << "/cache\nStateDir " << dir_ << "/state\nTempDir " << dir_ << "/tmp\nErrorLog " << dir_
        << "/log/error_log\nAccessLog " << dir_ << "/log/access_log\nPageLog " << dir_
        << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n";
  // Both files must be flushed and closed before the fork, since the daemon reads them at start.
  files.close();

  pid_ = fork();
  if (pid_ < 0) {
    why_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    int log = open((dir_ + "/log/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    std::string c = dir_ + "/cupsd.conf", s = dir_ + "/cups-files.conf";
    // With -f cupsd stays in the foreground, so pid_ is the daemon itself and waitpid and kill
    // reach it.
    execl(cupsd.c_str(), cupsd.c_str(), "-c", c.c_str(), "-s", s.c_str(), "-f",
          static_cast<char*>(nullptr));
    _exit(127);
  }

  // Only the private server decides the default destination: no destination named in the
  // environment, and the client-side files (lpoptions, client.conf) read from our directory.
  for (const char* name : {"CUPS_SERVER", "CUPS_SERVERROOT", "LPDEST", "PRINTER"}) {
    const char* value = getenv(name);
    // Only variables that had a value are remembered; the others are simply left unset at the end.
    if (value != nullptr) saved_.emplace_back(name, value);
    unsetenv(name);
  }
  envSet_ = true;
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  setenv("CUPS_SERVERROOT", dir_.c_str(), 1);

  // Up when the scheduler answers; give up after 15 seconds or when the daemon died.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The daemon has been reaped here, so Stop() must not signal a process number that may be
      // reused.
      pid_ = -1;
      why_ = "cupsd exited at start: " + ReadAll(dir_ + "/log/stdout") + ErrorLog();
      return false;
    }
    std::string out;
    // The text is tested as well as the exit status, because lpstat can also report that the
    // scheduler is not running.
    if (Run({FindTool("lpstat"), "-r"}, &out) && out.find("is running") != std::string::npos &&
        out.find("not") == std::string::npos) {
      return true;
    }
    usleep(100 * 1000);
  }
  why_ = "cupsd did not answer: " + ErrorLog();
  return false;
}

// A bare name is looked up with FindTool, one with a slash is used as it stands. A tool that is
// not found becomes "", whose execv fails, so the result is false. The child inherits CUPS_SERVER,
// so this reaches the private server only after Start() has set it.
bool PrivateCupsd::Run(const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> full = argv;
  if (!full.empty() && full[0].find('/') == std::string::npos) full[0] = FindTool(full[0]);
  return Spawn(full, output) == 0;
}

bool PrivateCupsd::AddQueue(const std::string& name, int port, bool makeDefault) {
  std::string out;
  if (!Run({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)},
           &out)) {
    why_ = "lpadmin -p failed: " + out;
    return false;
  }
  // The queue must exist before it can be the default; if this step fails, the queue itself
  // remains.
  if (makeDefault && !Run({"lpadmin", "-d", name}, &out)) {
    why_ = "lpadmin -d failed: " + out;
    return false;
  }
  return true;
}

// Names come in directory order, which is unspecified. An unreadable spool gives an empty list
// instead of an exception.
std::vector<std::string> PrivateCupsd::SpooledDocuments() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool", ec)) {
    std::string name = e.path().filename().string();
    if (!name.empty() && name[0] == 'd') names.push_back(name);
  }
  return names;
}

std::string PrivateCupsd::ErrorLog() const {
  return ReadAll(dir_ + "/log/error_log");
}

// The daemon ends before its directory is removed, so it cannot write there meanwhile. Each part
// resets its own marker, which makes a second call harmless.
void PrivateCupsd::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    // Waits up to 50 times 100 ms, about 5 seconds. If the daemon is reaped here, the next waitpid
    // returns -1 and not 0, so SIGKILL is skipped.
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (envSet_) {
    unsetenv("CUPS_SERVER");
    unsetenv("CUPS_SERVERROOT");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    saved_.clear();
    envSet_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

// ---- PrinterListener ----------------------------------------------------------------------

PrinterListener::PrinterListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd_, 4);
  socklen_t len = sizeof addr;
  // Port 0 let the kernel choose a free port; this reads back which one it was.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pipe2(wakeFd_, O_CLOEXEC) != 0) wakeFd_[0] = wakeFd_[1] = -1;
  // Started last, because Serve() uses the sockets set up above and the mutex and queue, which are
  // declared after thread_.
  thread_ = std::thread([this] { Serve(); });
}

PrinterListener::~PrinterListener() {
  // The byte is never read, so it stays visible to whichever poll in Serve() looks next. The
  // descriptors are closed only after the join, as the thread still uses them.
  if (wakeFd_[1] >= 0 && write(wakeFd_[1], "x", 1) < 0) {
    // nothing else can stop the thread; it ends with the process
  }
  if (thread_.joinable()) thread_.join();
  close(fd_);
  close(wakeFd_[0]);
  close(wakeFd_[1]);
}

// Takes one connection at a time; others wait in the listen backlog. A job ends when the sender
// closes its side.
void PrinterListener::Serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before accept4, which would block if only the wake-up pipe were ready.
    if (fds[1].revents != 0) return;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string job;
    char buf[4096];
    for (;;) {
      pollfd cf[2] = {{c, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
      if (poll(cf, 2, -1) < 0) continue;
      // Shutdown in the middle of a job drops the bytes received so far.
      if (cf[1].revents != 0) {
        close(c);
        return;
      }
      ssize_t n = read(c, buf, sizeof buf);
      // A read error ends the job like a normal close, and a connection that sent nothing is
      // stored as an empty job.
      if (n <= 0) break;
      job.append(buf, static_cast<size_t>(n));
    }
    close(c);
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }
}

std::string PrinterListener::WaitForJob(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return jobs_.size() > taken_; })) {
    return "";
  }
  // Jobs stay in jobs_ and only the index moves: after two arrivals and one call, taken_ is 1 and
  // JobCount() still returns 2.
  return jobs_[taken_++];
}

int PrinterListener::JobCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(jobs_.size());
}

}  // namespace tres::testing
