// Program entry: builds the real machine (terminal display and keyboard, real clock, POSIX
// files, the CUPS printer as LPT1), runs the main sequence, and on every way out runs the exit
// chain, restores the terminal and only then writes the lines queued for standard output and
// standard error. The program takes no arguments.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "access/system_error.h"
#include "platform/cups_printer.h"
#include "platform/platform.h"
#include "platform/terminal_platform.h"
#include "shell/main_sequence.h"
#include "shell/session.h"

namespace {

constexpr char kVersionLine[] = "TRESORIUM Version 6.00";
constexpr char kHelpLine[] =
    "Usage: tresorium (no arguments; start it in the directory that holds its files, F1 for help)";
constexpr char kUsageLine[] = "usage: tresorium [--help | --version]";

}  // namespace

using namespace tres;

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && arg == "--help") return std::puts(kHelpLine) < 0 ? 1 : 0;
    if (argc == 2 && arg == "--version") return std::puts(kVersionLine) < 0 ? 1 : 0;
    std::fprintf(stderr, "%s\n", kUsageLine);
    return 2;
  }

  std::string error;
  std::unique_ptr<platform::RealPlatform> machine = platform::MakeTerminalPlatform(&error);
  if (!machine) {
    std::fprintf(stderr, "tresorium: %s\n", error.c_str());
    return 1;
  }
  platform::CupsPrinterPort printer;
  machine->platform().printer = &printer;
  platform::SetCurrent(&machine->platform());

  shell::MainSequenceHooks hooks;
  hooks.startEngine = access::StartNetIsam;
  hooks.runVault = shell::RunVault;

  int code = 0;
  try {
    code = shell::RunMainSequence(hooks);
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    platform::QueueExitMessage(false, "Insufficient memory");
    code = 0;
  }
  // A step of the chain may itself end the program (an engine that cannot close its files);
  // the remaining steps still run, and the first such code counts when the run ended with 0.
  while (!machine->platform().exitChain->Empty()) {
    try {
      machine->platform().exitChain->Run();
    } catch (const platform::ProgramExit& e) {
      if (code == 0) code = e.code;
    }
  }
  machine->RestoreTerminal();
  for (const auto& [toStderr, line] : platform::TakeExitMessages())
    std::fprintf(toStderr ? stderr : stdout, "%s\n", line.c_str());
  return code;
}
