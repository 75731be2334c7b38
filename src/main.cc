// Program entry: builds the real machine (terminal display and keyboard, real clock, POSIX
// files, the CUPS printer as LPT1), runs the main sequence, and on every way out runs the exit
// chain, restores the terminal and only then writes the lines queued for standard output and
// standard error. The program takes no arguments but --help, --version, --seal, --unseal and
// --check.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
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
constexpr char kHelpText[] =
    "Usage: tresorium [--help | --version | --seal | --unseal | --check]\n"
    "\n"
    "TRESORIUM keeps short confidential texts behind a question-and-answer sign-on.\n"
    "It takes no other arguments and no environment settings: start it in the data\n"
    "directory, the directory that holds its files (it creates them there on the first\n"
    "start). The directory must belong to you and must not be writable by the group or\n"
    "others. The terminal must be at least 80 x 25. F1 shows help on every screen.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "  --seal     seal the vault: records and the record key locked by the answers\n"
    "             (asks the sign-on first; in a new directory: a new, sealed vault)\n"
    "  --unseal   turn a sealed vault back into the scrambled form\n"
    "  --check    sign on, check AR.DAT and AR.IX (every key against its record)\n"
    "             without changing them, print what was found; exit 1 if not sound\n"
    "\n"
    "Files in the data directory:\n"
    "  ArcaCF.DAT     settings, key seed, scrambled sign-on questions and answers\n"
    "                 (sealed: no answers, the record key wrapped under them)\n"
    "  ArcaCF.$$$     a sealed vault's new settings, renamed over ArcaCF.DAT at once\n"
    "  AR.DAT, AR.IX  the records and their index\n"
    "  AR.JNL         record writes on their way into AR.DAT (empty once it is closed)\n"
    "  AR.DAT$, AR.IX$\n"
    "                 while the first start makes the vault, renamed when complete\n"
    "  AR$.DAT, AR$.IX\n"
    "                 during a pack: the new files, renamed over AR.DAT, AR.IX when done\n"
    "  AR.MSG         after a pack: records removed as duplicates\n"
    "  AR.SAV         an earlier release's interrupted pack; taken back in at the next start\n"
    "  temp.doc       the report while it is shown or printed, wiped afterwards\n"
    "  ArcHelp.HLP    help texts (optional; else share/tresorium/ArcHelp.HLP)\n"
    "\n"
    "See tresorium(1).";
constexpr char kUsageLine[] = "usage: tresorium [--help | --version | --seal | --unseal | --check]";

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
  tres::platform::ScopedPlatform use(&bare);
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
  std::optional<shell::SealCommand> sealCommand;
  bool check = false;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && arg == "--help") return std::puts(kHelpText) < 0 ? 1 : 0;
    if (argc == 2 && arg == "--version") return std::puts(kVersionLine) < 0 ? 1 : 0;
    if (argc == 2 && arg == "--seal") sealCommand = shell::SealCommand::kSeal;
    if (argc == 2 && arg == "--unseal") sealCommand = shell::SealCommand::kUnseal;
    if (argc == 2 && arg == "--check") check = true;
    if (!sealCommand && !check) {
      std::fprintf(stderr, "%s\n", kUsageLine);
      return 2;
    }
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
  security::SetInstalledHelpFile(InstalledHelpFile());

  shell::MainSequenceHooks hooks;
  hooks.startEngine = access::StartNetIsam;
  hooks.runVault = check ? shell::CheckVault : shell::RunVault;
  if (sealCommand) {
    hooks.afterSettings = [c = *sealCommand] { shell::RefuseSealCommandIfDone(c); };
    hooks.runVault = [c = *sealCommand](platform::Platform& m, shell::Session& s) {
      return shell::RunSealCommand(m, c, security::SealPolicy::Program(), s.security.keys);
    };
  }

  // The session outlives the exit chain below, whose steps may still use its state.
  shell::Session session;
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
  return code;
}
