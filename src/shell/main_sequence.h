// The main sequence: everything from the start of the program to its end.
//
//   modules, lowest layer first: screen toolkit and message line (nothing to do at run time),
//     settings (LoadConfig), record engine, report/list/viewer defaults, keyboard translator;
//   reboot guard when NoBoot; SetupPalette; the background (character 176 in 0x07 on every
//   cell); SignOnCheck (refused: straight to closing); the scrambling keys derived; the
//   questions editor on the first start; viewer caption "TRESORIUM"; the vault (record file,
//   main list, command loop); closing: 25-line mode back, RestorePalette; exit code 0.
//
// The record engine and the vault belong to other modules; they plug in through
// MainSequenceHooks. Without runVault the program closes down after the sign-on and
// first-run steps.
#pragma once
#include <functional>

#include "platform/platform.h"
#include "shell/session.h"

namespace tres::shell {

struct MainSequenceHooks {
  // Runs once the settings are loaded, before anything else (--seal and --unseal refuse a
  // vault already in the requested form here).
  std::function<void(Session&)> afterSettings;
  // Starts the record engine (its shutdown goes on the exit chain).
  std::function<void(platform::Platform&)> startEngine;
  // The remaining module defaults (report writer, record file, list, viewer, command loop).
  std::function<void()> initModules;
  // Opens the record file, builds the main list, selects key 1 and runs the command loop;
  // destroys the list and the file before it returns. True when the command loop ran (the
  // screen is then cleared with the background character at the end).
  std::function<bool(platform::Platform&, Session&)> runVault;
};

// Runs the whole program on the machine (which must also be the installed platform: the
// progress refresh of long work renders the installed display) with the session's state, and
// returns its exit code (0). A ProgramExit thrown inside passes through to the caller, which runs the
// exit chain; the session outlives that chain, whose steps may still use it.
int RunMainSequence(platform::Platform& machine, Session& session, const MainSequenceHooks& hooks);

// Blink off; on a colour display palette registers 2, 5, 11, 14 := 0x09, 0x08, 0x37, 0x37 and
// the border 0x08.
void SetupPalette(platform::Display& display);
// The screen cleared with fillChar in 0x07; on a colour display the border back to black and
// palette registers 2, 5, 11, 14 back to 0x02, 0x05, 0x3B, 0x3E (palette 0 to 0x00). Blink
// stays off.
void RestorePalette(platform::Display& display, unsigned char fillChar);

}  // namespace tres::shell
