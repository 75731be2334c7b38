// A station in another process: `isamtool exec` run as a child with its standard input and
// output on pipes, spoken to one command line at a time (the tool answers every command with
// exactly one line). Used by the multi-station tests to put real processes on one FileBlock.
#pragma once

#include <sys/types.h>

#include <string>

namespace tres::testing {

class IsamtoolStation {
 public:
  IsamtoolStation() = default;
  ~IsamtoolStation();
  IsamtoolStation(const IsamtoolStation&) = delete;
  IsamtoolStation& operator=(const IsamtoolStation&) = delete;

  // build/isamtool next to the test executables (tests live in build/tests/<subsystem>/), or
  // "" when it has not been built.
  static std::string ToolPath();

  // Starts the tool in directory cwd; false when it cannot be started.
  bool Start(const std::string& cwd);
  // Sends one command and returns its answer line without the newline; "" when the tool ended
  // or did not answer within timeoutMs.
  std::string Ask(const std::string& command, int timeoutMs = 30000);
  // Sends a command that ends the tool (kill) and waits for it; returns the wait status.
  int SendAndWait(const std::string& command);
  // Closes standard input and waits for the end (killing the tool after 10 s); returns the
  // wait status.
  int Finish();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // our end of the tool's standard input
  int out_ = -1;  // our end of the tool's standard output
  std::string pending_;
};

}  // namespace tres::testing
