// The vault part of the main sequence: after a passed sign-on, opens AR.DAT through the
// ArcaFile (which creates it or rebuilds a damaged index itself), builds the main list for
// the current screen over it, orders it by the code key, runs the command loop, and then
// destroys the list and closes the file, in that order. A file that cannot be opened or a
// list that cannot be built ends the run quietly (the file is still closed).
#pragma once
#include "platform/platform.h"

namespace tres::shell {

// Also sets the document viewer's caption ("TRESORIUM"). True when the command loop ran (it
// leaves the background pattern as the screen's fill character).
bool RunVault(platform::Platform& machine);

}  // namespace tres::shell
