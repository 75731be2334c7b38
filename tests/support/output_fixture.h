// Fixtures of the output tests: a fresh working directory per test (temp.doc and
// TMP00000.$$$ are relative names), the virtual console installed as the platform, and
// helpers to read files back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "output/document_viewer.h"
#include "output/report_file.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/temp_dir.h"
#include "ui/context.h"

namespace tres::testing {

class OutputTest : public ::testing::Test {
 protected:
  OutputTest();
  ~OutputTest() override;

  // The content of a file in the working directory ("" when it is missing).
  std::string ReadFile(const std::string& name) const { return dir_.ReadFile(name); }
  void WriteFile(const std::string& name, const std::string& content) const {
    dir_.WriteFile(name, content);
  }
  // Writes temp.doc as the program does (ReportFile): the report then lives on its handle,
  // which the viewer, the printer and the wipe use.
  void WriteLiveReport(const std::string& content) {
    auto file = output::ReportFile::CreateFresh("temp.doc", report_);
    file->Write(content);
    file->Close();
  }
  static bool Exists(const std::string& name);
  // What a printer receives for a report file: every CR LF after a form feed dropped.
  static std::string AsPrinted(std::string file);

  // Queues the answer to "Write to Screen or Printer [S]" ("Enter" or a letter), typed once
  // the question waits (it discards keys typed ahead).
  void Answer(const std::string& key);
  // Queues a look at the message line at the next key wait, answered with Enter.
  void NoteMessageThenEnter(std::string* message);

  testsupport::ScopedTempDir dir_{"tres-output"};
  platform::VirtualConsole vc_;
  ui::Context ctx_{vc_.platform()};
  platform::ScopedPlatform use_{&vc_.platform()};
  // The run's live report and viewer (the report goes before the console's exit chain); the
  // viewer's F1 reads the working directory's help file.
  output::ReportState report_;
  security::HelpSource help_;
  output::ViewerState viewer_;
};

}  // namespace tres::testing
