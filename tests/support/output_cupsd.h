// A private print system for the printing tests: a cupsd of our own in a temporary
// directory, reached only through a Unix socket there, with raw socket queues whose far end
// is a listener inside the test process.
//
//   PrivateCupsd cups;
//   if (!cups.Start()) GTEST_SKIP() << cups.Why();
//   PrinterListener printer;                         // 127.0.0.1, a free port
//   cups.AddQueue("tres", printer.Port(), true);     // lpadmin -p -E -v socket://..., -d
//   ... print ...
//   std::string job = printer.WaitForJob(10000);
//
// Start() points libcups of this process at the private server (CUPS_SERVER, and
// CUPS_SERVERROOT for the client files; LPDEST and PRINTER cleared) and puts the old
// settings back in the destructor, which also stops the daemon and removes the directory.
// cupsd will not run jobs as root, so when the test runs as root the daemon's User and Group
// are lp; otherwise it runs everything as the test's own user.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tres::testing {

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // False (with Why()) when cupsd or lpadmin is not installed or the daemon does not come up.
  bool Start();
  const std::string& Why() const { return why_; }
  const std::string& Socket() const { return socket_; }
  // Names of the job document files ("d...") in the server's spool.
  std::vector<std::string> SpooledDocuments() const;

  // Runs one of the CUPS command-line tools against the private server; true on exit 0.
  bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);
  bool AddQueue(const std::string& name, int port, bool makeDefault);

  // The daemon's error log, for failure messages.
  std::string ErrorLog() const;

 private:
  void Stop();

  std::string dir_;
  std::string socket_;
  std::string why_;
  pid_t pid_ = -1;
  bool envSet_ = false;
  std::vector<std::pair<std::string, std::string>> saved_;  // environment put back at the end
};

// Accepts connections on 127.0.0.1 and keeps the bytes of each one (one job each).
class PrinterListener {
 public:
  PrinterListener();
  ~PrinterListener();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  int Port() const { return port_; }
  // The bytes of the next job not yet taken, waiting up to timeoutMs; "" on time-out (check
  // JobCount to tell an empty job from none).
  std::string WaitForJob(int timeoutMs);
  int JobCount();

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  int wakeFd_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
  size_t taken_ = 0;
};

}  // namespace tres::testing
