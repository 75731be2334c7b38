// Keyboard hooks: the keyboard translator and the reboot guard, as key filters on the
// platform keyboard (there are no keyboard interrupts to hook on a terminal).
//
// The translator. The terminal keyboard already decodes F11, F12, the grey cursor keys and
// the Ctrl/Alt combinations of the enhanced keyboard into their key words (Ctrl-Up 0x8D00,
// Alt-Home 0x9700, Ctrl-Tab 0x9400, Alt-Esc 0x0100, ...). The translator's enabled switch
// decides whether those enhanced-only words reach the program: disabled, they are dropped as
// the plain keyboard services of an old BIOS would. An enhanced keyboard is always present,
// so the main list switches it on.
//
// The reboot guard. While installed, Ctrl-C (0x2E03) and Break (0x0000, the terminal's
// Ctrl-\) are dropped before they reach the type-ahead buffer, and SIGINT, SIGQUIT and SIGTSTP
// are ignored. Ctrl-Alt-Del never reaches a terminal program.
//
// Both are removed by the exit chain (guard first, then translator).
//
// The hooks' state is part of the security layer's state for a run (SecurityState): which
// hooks are installed, on which keyboard, and the filter found there. An object that goes
// while its hooks are installed takes its steps off the exit chain and its filter off the
// keyboard, so no filter or step is left pointing at a gone object.
#pragma once
#include "platform/keys.h"
#include "platform/platform.h"

namespace tres::security {

class KeyboardHooks {
 public:
  KeyboardHooks() = default;
  ~KeyboardHooks();
  KeyboardHooks(const KeyboardHooks&) = delete;
  KeyboardHooks& operator=(const KeyboardHooks&) = delete;

  // Once at start-up, on the machine's keyboard, removed by its exit chain; a second call
  // does nothing.
  void InstallTranslator(platform::Platform& machine);
  // After the translator, when NoBoot is set; a second call does nothing.
  void InstallRebootGuard(platform::Platform& machine);

  void SetTranslatorEnabled(bool enabled) { translatorEnabled_ = enabled; }
  bool TranslatorEnabled() const { return translatorEnabled_; }
  bool RebootGuardInstalled() const { return guardInstalled_; }

 private:
  bool FilterKey(platform::KeyWord& k) const;
  void InstallFilter(platform::Platform& machine);
  void RemoveTranslator();
  void RemoveGuard();
  void RemoveFilterIfUnused();

  platform::Keyboard* keyboard_ = nullptr;  // where the filter is installed
  platform::Keyboard::Filter previous_;     // the filter found there, chained to and put back
  platform::ExitChain* chain_ = nullptr;    // where the removal steps are
  platform::ExitChain::Id translatorStep_ = 0;
  platform::ExitChain::Id guardStep_ = 0;
  bool translatorInstalled_ = false;
  bool translatorEnabled_ = true;
  bool guardInstalled_ = false;
};

bool EnhancedKeyboardPresent();

// True for the key words only the enhanced keyboard's services deliver.
bool IsEnhancedOnlyKey(platform::KeyWord k);

}  // namespace tres::security
