// --backup DIR: a copy of the vault (ArcaCF.DAT, AR.DAT, AR.IX) that can be used as it is.
//
// Made after the sign-on, with the data directory's lock held (start_guard.h), so no other
// TRESORIUM changes the files meanwhile. The record file is opened first (which recovers or
// rebuilds it as every start does) and closed again with its headers written, so the copy is
// a clean pair. DIR is made with mode 0700 when missing; an existing DIR must be a directory
// of the user's that nobody else may read or write, and must not hold a vault already (any of
// the three names there refuses the backup: it never writes over another copy). Each file is
// created new (never through a link), written, and committed; then DIR itself. The copy is
// checked as `isamtool check` checks a FileBlock (engine/inspect.h: every tree, every free
// chain and every key against the records); a copy that fails the check is reported as such.
#pragma once
#include <string>

#include "platform/files.h"

namespace tres::shell {

// The data file must be closed. One closing line in *report; true when the copy is complete
// and sound.
bool BackupVault(platform::FileSystem& fs, const std::string& dir, std::string* report);

}  // namespace tres::shell
