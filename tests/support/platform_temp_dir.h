// A fresh private directory as the current directory for the lifetime of the object: the
// program works on its files in the current directory, so a test gets a clean one and leaves
// nothing behind. The old current directory is put back and the directory removed with all
// it holds. Aborts when the directory cannot be made or entered (a test could only mislead).
#pragma once
#include <string>

namespace tres::testsupport {

class ScopedTempCwd {
 public:
  // The directory is made under $TMPDIR (or /tmp) with the prefix in its name.
  explicit ScopedTempCwd(const std::string& prefix = "tres-test");
  ~ScopedTempCwd();
  ScopedTempCwd(const ScopedTempCwd&) = delete;
  ScopedTempCwd& operator=(const ScopedTempCwd&) = delete;

  const std::string& Dir() const { return dir_; }
  // Dir() + "/" + name.
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Whole-file helpers for fixtures: the bytes of a file ("" and *exists false when it is
  // missing) and writing a file with the given bytes (mode 0600).
  std::string ReadFile(const std::string& name, bool* exists = nullptr) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
  std::string oldCwd_;
};

}  // namespace tres::testsupport
