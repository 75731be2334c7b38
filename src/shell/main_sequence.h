// The main sequence: everything from the start of the program to its end.
//
//   modules initialised, lowest layer first: screen toolkit, message line, settings
//     (LoadConfig), record engine, report/list/viewer defaults, keyboard hooks, command loop;
//   reboot guard when NoBoot; SetupPalette; the background (character 176 in 0x07 everywhere);
//   SignOnCheck (refused: straight to closing); the scrambling keys derived; the questions
//   editor on the first start; the vault (record file, main list, command loop);
//   closing: 25-line mode back, RestorePalette; exit code 0.
//
// The vault part belongs to the record file and main list; they plug in through
// MainSequenceHooks::runVault. Without it the program closes down after the sign-on and
// first-run steps.
#pragma once
#include <functional>

namespace tres::shell {

struct MainSequenceHooks {
  // Module initialisation steps after the settings are loaded (record engine, report and list
  // defaults, keyboard hooks, command loop), run in this order before the main sequence.
  std::function<void()> initEngine;
  std::function<void()> initModules;
  std::function<void()> installKeyboardHooks;
  // Installs the reboot guard (called only when NoBoot is set).
  std::function<void()> installRebootGuard;
  // Opens the record file, builds the main list and runs the command loop; destroys the list
  // and the file before it returns. Its result is ignored: the program ends with code 0 either
  // way (system errors end the program by themselves).
  std::function<void()> runVault;
};

// Runs the whole program on platform::Current() and returns its exit code. ProgramExit thrown
// inside passes through to the caller.
int RunMainSequence(const MainSequenceHooks& hooks);

// Palette set-up and restoration around the run.
void SetupPalette();
void RestorePalette(unsigned char fillChar);

}  // namespace tres::shell
