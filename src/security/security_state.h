// The security layer's part of the program's state for one run. The session owns it and
// hands it to the sign-on and to what else reads or changes it; nothing of it lives in
// module-level stores.
#pragma once
#include "security/config.h"
#include "security/help.h"
#include "security/keyboard_hooks.h"
#include "security/scrambler.h"
#include "security/seal.h"

namespace tres::security {

struct SecurityState {
  // The settings record (ArcaCF.DAT), loaded at the start and changed by the setup screen, the
  // sign-on, the questions editor and --seal/--unseal.
  ConfigRecord settings;
  // Derived from KeySeed at the sign-on (and again once a first start has made the seed).
  ScrambleKeys keys;
  // Set by SignOnCheck when it has just created KeySeed (a first start); the main sequence
  // opens the questions editor then and clears it.
  bool firstRun = false;
  // The keyboard translator and the reboot guard.
  KeyboardHooks keyboardHooks;
  // The seal's state and, once unlocked, the vault's keys.
  VaultSealState seal;
  // Where F1 finds its help file.
  HelpSource help;
};

}  // namespace tres::security
