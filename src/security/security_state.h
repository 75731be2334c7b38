// The security layer's part of the program's state for one run. The session owns it and
// hands it to the sign-on and to what else reads or changes it; nothing of it lives in
// module-level stores.
#pragma once

namespace tres::security {

struct SecurityState {
  // Set by SignOnCheck when it has just created KeySeed (a first start); the main sequence
  // opens the questions editor then and clears it.
  bool firstRun = false;
};

}  // namespace tres::security
