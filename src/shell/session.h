// The vault part of the main sequence: after a passed sign-on, opens AR.DAT through the
// ArcaFile (which creates it or rebuilds a damaged index itself), builds the main list for
// the current screen over it, orders it by the code key, runs the command loop, and then
// destroys the list and closes the file, in that order. A file that cannot be opened or a
// list that cannot be built ends the run quietly (the file is still closed).
//
// The command-line tasks run in the vault's place after the same start and sign-on: each
// opens AR.DAT the same way (recovering it as a start does), does its work without the list,
// and closes the file. Each writes one closing line into *report and answers whether it
// succeeded.
#pragma once
#include <string>

#include "platform/platform.h"

namespace tres::shell {

// Also sets the document viewer's caption ("TRESORIUM"). True when the command loop ran (it
// leaves the background pattern as the screen's fill character).
bool RunVault(platform::Platform& machine);

bool RunExport(const std::string& path, std::string* report);
bool RunImport(const std::string& path, std::string* report);
bool RunBackup(const std::string& dir, std::string* report);
// `tresorium --check`, in the place of RunVault after the sign-on: checks AR.DAT and AR.IX as
// they are on disk, without opening (so without repairing) them: headers, free chains, trees,
// every index entry against its record and its key against the record's CodeKey, a journal
// still to replay. Queues one line per problem for standard output, then "AR.DAT, AR.IX:
// sound" or "...: damaged" ("no vault" when there is none); a vault that is not sound ends the
// program with exit code 1. Returns false (no command loop ran).
bool CheckVault(platform::Platform& machine);

}  // namespace tres::shell
