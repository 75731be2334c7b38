/*
 * Creates a uniquely named directory, optionally makes it the current one, and undoes both at
 * destruction. Set-up and write failures abort at once, while a missing file on reading is an
 * ordinary result.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tres::testsupport {

ScopedTempDir::ScopedTempDir(const std::string& prefix, Options options) {
  std::string base;
  if (options.inMemory && ::access("/dev/shm", W_OK) == 0) {
    base = "/dev/shm";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
  }
  std::string tmpl = base + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  dir_ = tmpl;
  if (!options.enter) return;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
  oldCwd_ = cwd;
  if (chdir(dir_.c_str()) != 0) std::abort();
}

ScopedTempDir::~ScopedTempDir() {
  // The process goes back before the directory disappears; an empty oldCwd_ means it was never
  // entered.
  if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::abort();
  std::error_code ec;
  // The error_code form reports failures without throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string ScopedTempDir::ReadFile(const std::string& name, bool* exists) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ScopedTempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the data, so the loop continues from what is done.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace tres::testsupport
