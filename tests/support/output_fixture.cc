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
  // The program's way out: whatever is still on the exit chain runs.
  vc_.Exits().Run();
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

std::string OutputTest::AsPrinted(std::string file) {
  for (size_t p; (p = file.find("\f\r\n")) != std::string::npos;) file.erase(p + 1, 2);
  return file;
}

void OutputTest::Answer(const std::string& key) {
  vc_.OnWait([this, key] {
    EXPECT_EQ(vc_.RowText(vc_.Screen().Rows()).substr(0, 31), "Write to Screen or Printer [S] ");
    if (key == "Enter") {
      vc_.Keys("Enter");
    } else {
      vc_.Type(key);
    }
  });
}

void OutputTest::NoteMessageThenEnter(std::string* message) {
  vc_.OnWait([this, message] {
    *message = vc_.RowText(vc_.Screen().Rows());
    vc_.Keys("Enter");
  });
}

}  // namespace tres::testing
