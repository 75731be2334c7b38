/*
 * Opens the record file for one task of the run, does the task and closes the file again. RunVault
 * does this for the list and the command loop, while export, import and backup share
 * WithRecordFile. CheckVault stands apart: it creates no ArcaFile and gives its verdict through
 * exit messages and ProgramExit, not its return value.
 */
#include "shell/session.h"

#include "access/record_file.h"
#include "access/vault_record.h"
#include "engine/inspect.h"
#include "output/document_viewer.h"
#include "shell/backup.h"
#include "shell/command_loop.h"
#include "shell/list_text.h"
#include "shell/transfer.h"

namespace tres::shell {

bool RunVault(platform::Platform& machine, Session& session) {
  session.viewer.SetCaption(kListTitle);
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(machine);
  if (!file) return false;
  bool ran = false;
  {
    // The inner block ends the Vault, which was built on *file, before Done closes the file.
    Vault vault(*file, machine, session);
    if (vault.BuildList()) {
      vault.List()->SelectKey(1);
      CommandLoop(vault);
      ran = true;
    }
    // Reached after a failed BuildList too, so DestroyList has to cope with a list that was not
    // completed.
    vault.DestroyList();
  }
  file->Done();
  return ran;
}

namespace {

// Fills *report only when the file cannot be opened; after that the line is the task's to write.
// Done runs whether the task succeeded or not.
template <typename Task>
bool WithRecordFile(platform::Platform& machine, std::string* report, Task task) {
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(machine);
  if (!file) {
    *report = "AR.DAT cannot be opened";
    return false;
  }
  const bool ok = task(*file);
  file->Done();
  return ok;
}

}  // namespace

bool RunExport(platform::Platform& machine, const std::string& path, Session& session,
               std::string* report) {
  return WithRecordFile(machine, report, [&](access::ArcaFile& file) {
    return ExportRecords(file, session.security, path, report);
  });
}

bool RunImport(platform::Platform& machine, const std::string& path, Session& session,
               std::string* report) {
  return WithRecordFile(machine, report, [&](access::ArcaFile& file) {
    return ImportRecords(file, session.security, path, report);
  });
}

// The copy starts only once the file has been closed again; if opening fails, && skips BackupVault
// and the open error stays in *report.
bool RunBackup(platform::Platform& machine, const std::string& dir, Session&, std::string* report) {
  // Opened and closed once: recovered if it needed it, and closed clean, headers written.
  return WithRecordFile(machine, report, [](access::ArcaFile&) { return true; }) &&
         BackupVault(platform::FilesOf(machine), dir, report);
}

bool CheckVault(platform::Platform& machine, Session&) {
  const engine::VerifyResult r =
      engine::VerifyFileBlock(platform::FilesOf(machine), "AR", false, true, access::VaultKeyOf);
  if (r.outcome == engine::VerifyResult::kCannotOpen) {
    platform::QueueExitMessage(false, "AR.DAT, AR.IX: no vault (" + r.problems.front() + ")");
    throw platform::ProgramExit{1};
  }
  for (const std::string& p : r.problems) platform::QueueExitMessage(false, p);
  const bool sound = r.outcome == engine::VerifyResult::kSound;
  platform::QueueExitMessage(false, sound ? "AR.DAT, AR.IX: sound" : "AR.DAT, AR.IX: damaged");
  if (!sound) throw platform::ProgramExit{1};
  return false;
}

}  // namespace tres::shell
