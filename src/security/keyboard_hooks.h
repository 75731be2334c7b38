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
#pragma once
#include "platform/keys.h"
#include "platform/platform.h"

namespace tres::security {

// Once at start-up, on the machine's keyboard, removed by its exit chain; a second call does
// nothing.
void InstallKeyboardTranslator(platform::Platform& machine);
// After the translator, when NoBoot is set; a second call does nothing.
void InstallRebootGuard(platform::Platform& machine);

void SetTranslatorEnabled(bool enabled);
bool TranslatorEnabled();
bool EnhancedKeyboardPresent();
bool RebootGuardInstalled();

// True for the key words only the enhanced keyboard's services deliver.
bool IsEnhancedOnlyKey(platform::KeyWord k);

}  // namespace tres::security
