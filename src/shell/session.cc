/*
 * Runs one session over the record file and reports whether the command loop was reached.
 */
#include "shell/session.h"

#include "access/record_file.h"
#include "output/document_viewer.h"
#include "shell/command_loop.h"
#include "shell/list_text.h"

namespace tres::shell {

bool RunVault(platform::Platform& machine) {
  output::SetViewerCaption(kListTitle);
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create();
  if (!file) return false;
  bool ran = false;
  {
    // The inner block ends the Vault's life before Done closes the file it was given.
    Vault vault(*file, machine);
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

}  // namespace tres::shell
