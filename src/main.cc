// Program entry: builds the real machine (terminal display and keyboard, real clock, POSIX
// files, the CUPS printer as LPT1), runs the main sequence, and on every way out runs the exit
// chain, restores the terminal and only then writes the lines queued for standard output and
// standard error. The command line (kOptions) may name the data directory and one option.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "access/system_error.h"
#include "platform/cups_printer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal_platform.h"
#include "security/help.h"
#include "shell/main_sequence.h"
#include "shell/seal_command.h"
#include "shell/session.h"
#include "shell/start_guard.h"

namespace {

constexpr char kVersionLine[] = "TRESORIUM Version 6.00";
constexpr char kAbout[] =
    "TRESORIUM keeps short confidential texts behind a question-and-answer sign-on.\n"
    "It runs in the data directory, the directory that holds its files (DIR when given,\n"
    "else the current directory; it creates them there on the first start). The\n"
    "directory must belong to you and must not be writable by the group or others. The\n"
    "terminal must be at least 80 x 25. F1 shows help on every screen.\n";
constexpr char kFilesText[] =
    "Files in the data directory:\n"
    "  ArcaCF.DAT     settings, key seed, scrambled sign-on questions and answers\n"
    "                 (sealed: no answers, the record key wrapped under them)\n"
    "  ArcaCF.$$$     a sealed vault's new settings, renamed over ArcaCF.DAT at once\n"
    "  AR.DAT, AR.IX  the records and their index\n"
    "  AR.JNL         record writes on their way into AR.DAT (none pending once it is closed)\n"
    "  AR.DAT$, AR.IX$\n"
    "                 while the first start makes the vault, renamed when complete\n"
    "  AR$.DAT, AR$.IX\n"
    "                 during a pack or an import: the new files, renamed over AR.DAT,\n"
    "                 AR.IX when done\n"
    "  AR.MSG         after a pack: records removed as duplicates\n"
    "  AR.SAV         an earlier release's interrupted pack; taken back in at the next start\n"
    "  temp.doc       the report while it is shown or printed, wiped afterwards\n"
    "  ArcHelp.HLP    help texts (optional; else share/tresorium/ArcHelp.HLP)\n"
    "\n"
    "See tresorium(1).";

int ShowHelpText(const std::string&);
int ShowVersion(const std::string&) {
  return std::puts(kVersionLine) < 0 ? 1 : 0;
}

// --seal and --unseal plug into the main sequence themselves (shell/seal_command.h).
void InstallSealCommand(tres::shell::MainSequenceHooks& hooks, tres::shell::SealCommand command) {
  hooks.afterSettings = [command](tres::shell::Session& s) {
    tres::shell::RefuseSealCommandIfDone(command, s.security.settings);
  };
  hooks.runVault = [command](tres::platform::Platform& m, tres::shell::Session& s) {
    return tres::shell::RunSealCommand(m, command, tres::security::SealPolicy::Program(),
                                       s.security);
  };
}
void InstallSeal(tres::shell::MainSequenceHooks& hooks, const std::string&) {
  InstallSealCommand(hooks, tres::shell::SealCommand::kSeal);
}
void InstallUnseal(tres::shell::MainSequenceHooks& hooks, const std::string&) {
  InstallSealCommand(hooks, tres::shell::SealCommand::kUnseal);
}
// --check reports and sets the exit code itself (shell/session.h).
void InstallCheck(tres::shell::MainSequenceHooks& hooks, const std::string&) {
  hooks.runVault = tres::shell::CheckVault;
}

// The command-line options, one row each (the help text may go on over more lines, "\n"
// between them). A row with `now` runs at once and ends the program (nothing is opened); a
// row with `task` runs in the vault's place after the start checks and the sign-on: it writes
// one line for standard output (or, failed, for standard error) and decides the exit code (0
// done, 1 not done); a row with `install` sets the main sequence's hooks itself and reports
// and ends as they do. Relative FILE and DIR arguments are taken from the directory the
// program was started in, before it changes to the data directory.
struct Option {
  const char* name;
  const char* shortName;  // or nullptr
  const char* argument;   // the argument's name, or nullptr when it takes none
  const char* help;
  int (*now)(const std::string& argument);
  bool (*task)(tres::platform::Platform& machine, const std::string& argument,
               tres::shell::Session& session, std::string* report);
  void (*install)(tres::shell::MainSequenceHooks& hooks, const std::string& argument);
};

constexpr Option kOptions[] = {
    {"--help", "-h", nullptr, "show this text and end", ShowHelpText, nullptr, nullptr},
    {"--version", "-V", nullptr, "show the version and end", ShowVersion, nullptr, nullptr},
    {"--export", nullptr, "FILE", "after the sign-on: the records in clear as CSV into new FILE",
     nullptr, tres::shell::RunExport, nullptr},
    {"--import", nullptr, "FILE", "after the sign-on: add the records of a CSV FILE, all or none",
     nullptr, tres::shell::RunImport, nullptr},
    {"--backup", nullptr, "DIR", "after the sign-on: a checked copy of the vault into DIR", nullptr,
     tres::shell::RunBackup, nullptr},
    {"--seal", nullptr, nullptr,
     "seal the vault: records and the record key locked by the\nanswers (asks the sign-on "
     "first; in a new directory: a new,\nsealed vault)",
     nullptr, nullptr, InstallSeal},
    {"--unseal", nullptr, nullptr, "turn a sealed vault back into the scrambled form", nullptr,
     nullptr, InstallUnseal},
    {"--check", nullptr, nullptr,
     "sign on, check AR.DAT and AR.IX (every key against its\nrecord) without changing them, "
     "print what was found;\nexit 1 if not sound",
     nullptr, nullptr, InstallCheck},
};

std::string UsageLine() {
  std::string line = "usage: tresorium [DIR] [";
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const Option& o = kOptions[i];
    if (i > 0) line += " | ";
    line += o.shortName != nullptr ? o.shortName : o.name;
    if (o.argument != nullptr) line += std::string(" ") + o.argument;
  }
  return line + "]";
}

int ShowHelpText(const std::string&) {
  std::string text = UsageLine() + "\n\n" + kAbout + "\nOptions:\n";
  for (const Option& o : kOptions) {
    std::string left = "  ";
    if (o.shortName != nullptr) left += std::string(o.shortName) + ", ";
    left += o.name;
    if (o.argument != nullptr) left += std::string(" ") + o.argument;
    if (left.size() < 22) left.resize(22, ' ');
    std::string help = o.help;
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(23, ' '));
    text += left + " " + help + "\n";
  }
  text += std::string("\n") + kFilesText;
  return std::puts(text.c_str()) < 0 ? 1 : 0;
}

struct Arguments {
  std::string dir;                 // the data directory, or empty
  const Option* option = nullptr;  // the one option given, or nullptr
  std::string argument;            // its argument
  std::string error;               // why the command line is refused
};

std::string FromStart(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Option* found = nullptr;
    for (const Option& o : kOptions)
      if (arg == o.name || (o.shortName != nullptr && arg == o.shortName)) found = &o;
    if (found == nullptr && !arg.empty() && arg.front() == '-') {
      a.error = "unknown option " + arg;
      return a;
    }
    if (found == nullptr) {
      if (!a.dir.empty()) {
        a.error = "more than one data directory";
        return a;
      }
      a.dir = arg;
      continue;
    }
    if (a.option != nullptr) {
      a.error = std::string(found->name) + " after " + a.option->name + ": one option at a time";
      return a;
    }
    a.option = found;
    if (found->argument != nullptr) {
      if (i + 1 >= argc) {
        a.error = std::string(found->name) + " needs " + found->argument;
        return a;
      }
      a.argument = FromStart(argv[++i]);
    }
  }
  return a;
}

// The installed help file: share/tresorium beside the bin directory the program runs from,
// else the one under the prefix it was built for.
std::string InstalledHelpFile() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    const std::string beside = dir + "/../share/tresorium/ArcHelp.HLP";
    if (access(beside.c_str(), R_OK) == 0) return beside;
  }
  return TRES_INSTALLED_HELP_FILE;
}

// A start that cannot use the terminal (too small, no terminal at all) still wipes a report
// that a killed run left in clear: the user may well not start again here for a while. The
// wipe is done as at every start, under the directory lock, so the live report of another
// copy is never touched; a directory the program refuses is left alone (the next start that
// gets a terminal says why).
void WipeLeftoversWithoutTerminal() {
  tres::platform::ExitChain exits;
  tres::platform::Platform bare;
  bare.files = &tres::platform::PosixFiles();
  bare.exitChain = &exits;
  tres::shell::DataLock lock;
  try {
    tres::shell::GuardDataDirectory(bare, lock);
  } catch (const tres::platform::ProgramExit&) {
  }
  lock.Release();
  exits.Run();
  tres::platform::TakeExitMessages();
}

}  // namespace

using namespace tres;

int main(int argc, char** argv) {
  const Arguments args = ParseArguments(argc, argv);
  if (!args.error.empty()) {
    std::fprintf(stderr, "tresorium: %s; %s\n", args.error.c_str(), UsageLine().c_str());
    return 2;
  }
  if (args.option != nullptr && args.option->now != nullptr) return args.option->now(args.argument);
  if (!args.dir.empty() && chdir(args.dir.c_str()) != 0) {
    std::fprintf(stderr, "tresorium: cannot use %s as the data directory: %s\n", args.dir.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // The program holds answers and records in clear: no core file may catch them. A developer
  // who needs one for debugging sets TRES_KEEP_CORE_DUMPS=1.
  const char* keepCores = std::getenv("TRES_KEEP_CORE_DUMPS");
  platform::DisableCoreDumps(keepCores != nullptr && std::string_view(keepCores) == "1");

  std::string error;
  std::unique_ptr<platform::RealPlatform> machine = platform::MakeTerminalPlatform(&error);
  if (!machine) {
    WipeLeftoversWithoutTerminal();
    std::fprintf(stderr, "tresorium: %s\n", error.c_str());
    return 1;
  }
  platform::CupsPrinterPort printer;
  machine->platform().printer = &printer;
  platform::SetCurrent(&machine->platform());

  shell::MainSequenceHooks hooks;
  hooks.startEngine = access::StartNetIsam;
  hooks.runVault = shell::RunVault;
  // A task runs in the vault's place; it is not run when the sign-on refused the user.
  const Option* task =
      args.option != nullptr && args.option->task != nullptr ? args.option : nullptr;
  bool taskRan = false, taskDone = false;
  if (args.option != nullptr && args.option->install != nullptr)
    args.option->install(hooks, args.argument);
  if (task != nullptr) {
    hooks.runVault = [&](platform::Platform& m, shell::Session& session) {
      std::string report;
      taskRan = true;
      taskDone = task->task(m, args.argument, session, &report);
      platform::QueueExitMessage(!taskDone, taskDone ? report : "tresorium: " + report);
      return false;
    };
  }

  // The session outlives the exit chain below, whose steps may still use its state.
  shell::Session session;
  session.security.help.installed = InstalledHelpFile();
  int code = 0;
  try {
    code = shell::RunMainSequence(machine->platform(), session, hooks);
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
  if (task != nullptr && code == 0) {
    if (!taskRan) std::fprintf(stderr, "tresorium: no sign-on, so %s did nothing\n", task->name);
    code = taskDone ? 0 : 1;
  }
  return code;
}
