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

namespace tres::bench {

class BenchList {
 public:
  explicit BenchList(platform::Platform& machine, bool draw = true)
      : file_(access::ArcaFile::Create()), vault_(Opened(file_), machine) {
    if (!vault_.BuildList()) std::abort();
    List().SelectKey(1);
    if (draw) List().Draw();
  }
  ~BenchList() {
    vault_.DestroyList();
    file_->Done();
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
  shell::Vault vault_;
};

}  // namespace tres::bench
