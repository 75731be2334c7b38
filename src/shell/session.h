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
//
// The session: the program's state for one run, made by the program's entry and handed to
// the main sequence, which passes each part, with the platform, to what needs it. Nothing of
// this lives in module-level stores, so a test makes a session of its own instead of
// resetting globals.
#pragma once
#include <cstdint>
#include <string>

#include "output/document_viewer.h"
#include "output/report_file.h"
#include "platform/platform.h"
#include "security/security_state.h"
#include "shell/start_guard.h"

namespace tres::shell {

struct Session {
  Session() { viewer.help = &security.help; }

  // The character the screen is cleared with at the end: a blank until the command loop
  // (or F12) has filled the screen with the background pattern.
  uint8_t fillChar = ' ';
  // The data directory's lock, from the start guard to the end of the run.
  DataLock dataLock;
  // The sign-on's part (first start).
  security::SecurityState security;
  // The report that exists now (F8) and the exit-chain step that destroys it.
  output::ReportState report;
  // The document viewer's file, caption and hard-copy request; its F1 reads the security
  // part's help.
  output::ViewerState viewer;
};

// Also sets the document viewer's caption ("TRESORIUM"). True when the command loop ran (it
// leaves the background pattern as the screen's fill character).
bool RunVault(platform::Platform& machine, Session& session);

bool RunExport(platform::Platform& machine, const std::string& path, Session& session,
               std::string* report);
bool RunImport(platform::Platform& machine, const std::string& path, Session& session,
               std::string* report);
bool RunBackup(platform::Platform& machine, const std::string& dir, Session& session,
               std::string* report);
// `tresorium --check`, in the place of RunVault after the sign-on: checks AR.DAT and AR.IX as
// they are on disk, without opening (so without repairing) them: headers, free chains, trees,
// every index entry against its record and its key against the record's CodeKey, a journal
// still to replay. Queues one line per problem for standard output, then "AR.DAT, AR.IX:
// sound" or "...: damaged" ("no vault" when there is none); a vault that is not sound ends the
// program with exit code 1. Returns false (no command loop ran).
bool CheckVault(platform::Platform& machine, Session& session);

}  // namespace tres::shell
