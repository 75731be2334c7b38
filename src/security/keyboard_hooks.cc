#include "security/keyboard_hooks.h"

#include "platform/platform.h"

namespace tres::security {

using platform::KeyWord;

// The guard sees each key first, then the translator, then whatever filter was there before.
bool KeyboardHooks::FilterKey(KeyWord& k) const {
  if (guardInstalled_ && (k == platform::key::kCtrlC || k == platform::key::kBreak)) {
    return false;
  }
  if (!translatorEnabled_ && IsEnhancedOnlyKey(k)) return false;
  return previous_ ? previous_(k) : true;
}

void KeyboardHooks::InstallFilter(platform::Platform& machine) {
  chain_ = machine.exitChain;
  if (keyboard_ != nullptr) return;
  keyboard_ = machine.keyboard;
  previous_ = keyboard_->GetFilter();
  keyboard_->SetFilter([this](KeyWord& k) { return FilterKey(k); });
}

void KeyboardHooks::RemoveFilterIfUnused() {
  if (translatorInstalled_ || guardInstalled_ || keyboard_ == nullptr) return;
  keyboard_->SetFilter(std::move(previous_));
  previous_ = nullptr;
  keyboard_ = nullptr;
}

void KeyboardHooks::RemoveTranslator() {
  translatorInstalled_ = false;
  translatorEnabled_ = true;
  translatorStep_ = 0;
  RemoveFilterIfUnused();
}

void KeyboardHooks::RemoveGuard() {
  guardInstalled_ = false;
  guardStep_ = 0;
  keyboard_->SetInterruptSignalsIgnored(false);
  RemoveFilterIfUnused();
}

KeyboardHooks::~KeyboardHooks() {
  if (guardInstalled_) {
    chain_->Remove(guardStep_);
    RemoveGuard();
  }
  if (translatorInstalled_) {
    chain_->Remove(translatorStep_);
    RemoveTranslator();
  }
}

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

void KeyboardHooks::InstallTranslator(platform::Platform& machine) {
  if (translatorInstalled_) return;
  InstallFilter(machine);
  translatorInstalled_ = true;
  translatorEnabled_ = true;
  translatorStep_ = chain_->Push([this] { RemoveTranslator(); });
}

void KeyboardHooks::InstallRebootGuard(platform::Platform& machine) {
  if (guardInstalled_) return;
  InstallFilter(machine);
  guardInstalled_ = true;
  keyboard_->SetInterruptSignalsIgnored(true);
  guardStep_ = chain_->Push([this] { RemoveGuard(); });
}

bool EnhancedKeyboardPresent() {
  return true;
}

}  // namespace tres::security
