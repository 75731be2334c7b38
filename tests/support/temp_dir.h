// A fresh private directory for the lifetime of the object, removed with all it holds at the
// end. The program works on its files in the current directory, so by default the test also
// enters it (the old current directory comes back at the end). Aborts when the directory
// cannot be made or entered (a test could only mislead).
#pragma once
#include <string>

namespace tres::testsupport {

class ScopedTempDir {
 public:
  struct Options {
    bool enter = true;      // make it the current directory
    bool inMemory = false;  // under /dev/shm where the machine has it (the engine's logged
                            // operations rewrite their DiaFile constantly; a disk file system
                            // would wait for the device), else under $TMPDIR or /tmp
  };
  explicit ScopedTempDir(const std::string& prefix = "tres-test") : ScopedTempDir(prefix, Options{}) {}
  ScopedTempDir(const std::string& prefix, Options options);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& Dir() const { return dir_; }
  // Dir() + "/" + name.
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Whole-file helpers for fixtures: the bytes of a file ("" and *exists false when it is
  // missing) and writing a file with the given bytes (mode 0600).
  std::string ReadFile(const std::string& name, bool* exists = nullptr) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
  std::string oldCwd_;  // empty when the directory was not entered
};

}  // namespace tres::testsupport
