#include "security/keyboard_hooks.h"

#include "platform/platform.h"

namespace tres::security {

namespace {

using platform::KeyWord;

struct HookState {
  platform::Keyboard* keyboard = nullptr;  // where the filter is installed
  platform::Keyboard::Filter previous;     // the filter found there, chained to and put back
  bool translatorInstalled = false;
  bool translatorEnabled = true;
  bool guardInstalled = false;
};
HookState gHooks;

// The guard sees each key first, then the translator, then whatever filter was there before.
bool FilterKey(KeyWord& k) {
  if (gHooks.guardInstalled && (k == platform::key::kCtrlC || k == platform::key::kBreak)) {
    return false;
  }
  if (!gHooks.translatorEnabled && IsEnhancedOnlyKey(k)) return false;
  return gHooks.previous ? gHooks.previous(k) : true;
}

void InstallFilter(platform::Keyboard& keyboard) {
  if (gHooks.keyboard != nullptr) return;
  gHooks.keyboard = &keyboard;
  gHooks.previous = gHooks.keyboard->GetFilter();
  gHooks.keyboard->SetFilter(FilterKey);
}

void RemoveFilterIfUnused() {
  if (gHooks.translatorInstalled || gHooks.guardInstalled || gHooks.keyboard == nullptr) return;
  gHooks.keyboard->SetFilter(std::move(gHooks.previous));
  gHooks.previous = nullptr;
  gHooks.keyboard = nullptr;
}

}  // namespace

bool IsEnhancedOnlyKey(KeyWord k) {
  if (platform::KeyChar(k) != 0) return false;
  uint8_t scan = platform::KeyScan(k);
  // F11/F12 and their variants, Ctrl with the grey and keypad keys, Alt with the grey keys,
  // Ctrl-Tab, Alt-Tab, Alt with keypad Enter: 0x85..0xA6.
  if (scan >= 0x85 && scan <= 0xA6) return true;
  switch (scan) {
    case 0x01:  // Alt-Esc
    case 0x0E:  // Alt-Backspace
    case 0x1A:  // Alt-[
    case 0x1B:  // Alt-]
    case 0x1C:  // Alt-Enter
    case 0x27:  // Alt-;
    case 0x28:  // Alt-'
    case 0x29:  // Alt-`
    case 0x2B:  // Alt-backslash
    case 0x33:  // Alt-,
    case 0x34:  // Alt-.
    case 0x35:  // Alt-/
    case 0x37:  // Alt-keypad *
    case 0x4A:  // Alt-keypad -
    case 0x4C:  // keypad 5 in cursor mode
    case 0x4E:  // Alt-keypad +
      return true;
    default:
      return false;
  }
}

void InstallKeyboardTranslator(platform::Platform& machine) {
  if (gHooks.translatorInstalled) return;
  InstallFilter(*machine.keyboard);
  gHooks.translatorInstalled = true;
  gHooks.translatorEnabled = true;
  machine.exitChain->Push([] {
    gHooks.translatorInstalled = false;
    gHooks.translatorEnabled = true;
    RemoveFilterIfUnused();
  });
}

void InstallRebootGuard(platform::Platform& machine) {
  if (gHooks.guardInstalled) return;
  InstallFilter(*machine.keyboard);
  gHooks.guardInstalled = true;
  platform::Keyboard* kb = gHooks.keyboard;
  kb->SetInterruptSignalsIgnored(true);
  machine.exitChain->Push([kb] {
    gHooks.guardInstalled = false;
    kb->SetInterruptSignalsIgnored(false);
    RemoveFilterIfUnused();
  });
}

void SetTranslatorEnabled(bool enabled) {
  gHooks.translatorEnabled = enabled;
}
bool TranslatorEnabled() {
  return gHooks.translatorEnabled;
}
bool EnhancedKeyboardPresent() {
  return true;
}
bool RebootGuardInstalled() {
  return gHooks.guardInstalled;
}

}  // namespace tres::security
