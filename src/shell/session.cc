#include "shell/session.h"

#include "access/record_file.h"
#include "access/vault_record.h"
#include "engine/inspect.h"
#include "output/document_viewer.h"
#include "shell/command_loop.h"
#include "shell/list_text.h"

namespace tres::shell {

bool RunVault(platform::Platform& machine, Session& session) {
  output::SetViewerCaption(kListTitle);
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  if (!file) return false;
  bool ran = false;
  {
    Vault vault(*file, machine, session);
    if (vault.BuildList()) {
      vault.List()->SelectKey(1);
      CommandLoop(vault);
      ran = true;
    }
    vault.DestroyList();
  }
  file->Done();
  return ran;
}

bool CheckVault(platform::Platform&, Session&) {
  const engine::VerifyResult r = engine::VerifyFileBlock("AR", false, true, access::VaultKeyOf);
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
