/*
 * Connects the report and viewer to the virtual console, and queues callbacks that read the bottom
 * row and press keys when the code under test waits.
 */
#include "output_fixture.h"

#include <sys/stat.h>

namespace tres::testing {

OutputTest::OutputTest() {
  report_.machine = &vc_.platform();
  viewer_.help = &help_;
}

OutputTest::~OutputTest() {
  // The program's way out: whatever is still on the exit chain runs.
  vc_.Exits().Run();
}

bool OutputTest::Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string OutputTest::AsPrinted(std::string file) {
  // Turns "A\f\r\nB" into "A\fB"; searching again from the start also removes a second CR LF
  // behind the same form feed.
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
  // The callback runs after this method has returned, so *message must outlive the wait.
  vc_.OnWait([this, message] {
    *message = vc_.RowText(vc_.Screen().Rows());
    vc_.Keys("Enter");
  });
}

}  // namespace tres::testing
