// A fresh directory for one test's files. The engine's logged operations truncate and rewrite
// their DiaFile constantly; on a disk file system that waits for the device, so memory
// (/dev/shm) is used where the machine has it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace tres::testing {

inline std::string MakeTempDir(const std::string& prefix) {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  std::string tmpl = base + prefix + "XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
}

}  // namespace tres::testing
