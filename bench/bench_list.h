// The main list of a benchmark's vault: AR.DAT opened through the ArcaFile, the list built
// for the current screen on the first record and drawn; at the end the list is destroyed and
// the file closed with its headers written, as the program does when it leaves the list.
#pragma once
#include <cstdlib>
#include <memory>

#include "access/record_file.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/record_browser.h"
#include "shell/session.h"

namespace tres::bench {

class BenchList {
 public:
  // The list opens the records' texts with the keys they were stored with; a sealed vault's
  // seal (state and keys) is lent to the list's session for the list's life.
  BenchList(platform::Platform& machine, const security::ScrambleKeys& keys, bool draw = true,
            security::VaultSealState* seal = nullptr)
      : file_(access::ArcaFile::Create(machine)),
        vault_(Opened(file_), machine, session_),
        seal_(seal) {
    session_.security.keys = keys;
    session_.report.machine = &machine;
    session_.security.settings = security::DefaultConfig();
    session_.security.settings.Timeout = 0;  // no idle limit while timing
    if (seal_ != nullptr) {
      session_.security.seal.state = seal_->state;
      session_.security.seal.keys = std::move(seal_->keys);
    }
    if (!vault_.BuildList()) std::abort();
    List().SelectKey(1);
    if (draw) List().Draw();
  }
  ~BenchList() {
    vault_.DestroyList();
    file_->Done();
    if (seal_ != nullptr) seal_->keys = std::move(session_.security.seal.keys);
  }
  BenchList(const BenchList&) = delete;
  BenchList& operator=(const BenchList&) = delete;

  shell::RecordBrowser& List() { return *vault_.List(); }
  shell::Vault& Vault() { return vault_; }
  access::ArcaFile& File() { return *file_; }

 private:
  static access::ArcaFile& Opened(const std::unique_ptr<access::ArcaFile>& f) {
    if (!f) std::abort();
    return *f;
  }
  std::unique_ptr<access::ArcaFile> file_;
  shell::Session session_;
  shell::Vault vault_;
  security::VaultSealState* seal_;
};

}  // namespace tres::bench
