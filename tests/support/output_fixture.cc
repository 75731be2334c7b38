#include "output_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tres::testing {

OutputTest::OutputTest() {
  char buf[4096];
  oldDir_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/tmp";
  std::string tmpl = (std::filesystem::temp_directory_path() / "tres-output-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = tmpl;
  if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
}

OutputTest::~OutputTest() {
  if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string OutputTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void OutputTest::WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
}

bool OutputTest::Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

}  // namespace tres::testing
