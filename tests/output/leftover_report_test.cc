// Reports found under the report's names at start (or before a new report is made) that this
// run did not write: a plain file of ours is overwritten pass by pass, each pass synced before
// the next, and removed; a file with another name as well (a hard link) is only removed, so
// that the other name's content is never written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output/report_file.h"
#include "platform/fault_files.h"
#include "support/output_fixture.h"

namespace tres::output {
namespace {

using testing::OutputTest;

class LeftoverReportTest : public OutputTest {};

TEST_F(LeftoverReportTest, AHardLinkIsRemovedAndTheOtherNameKeepsItsContent) {
  struct Case {
    const char* name;
    bool newReport;  // found when a new report is made rather than at start
  };
  for (const Case c :
       {Case{"temp.doc", false}, Case{"TMP00000.$$$", false}, Case{"temp.doc", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.newReport ? " before a new report" : " at start"));
    WriteFile("victim", "someone's letter");
    ASSERT_EQ(link("victim", c.name), 0);
    if (c.newReport) {
      WriteLiveReport("the new report");
      EXPECT_EQ(ReadFile("temp.doc"), "the new report");
      vc_.Exits().Run();
    } else {
      WipeLeftoverReports(platform::FilesOf(vc_.platform()));
      EXPECT_FALSE(Exists(c.name));
    }
    EXPECT_EQ(ReadFile("victim"), "someone's letter");
    unlink("victim");
    unlink("temp.doc");
  }
}

// Records the wipe's writes (one letter per pass value) and syncs in order.
class PassRecorder : public platform::FaultFileSystem {
 public:
  PassRecorder() : FaultFileSystem(platform::PosixFiles()) {}
  std::string log;
  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override {
    const uint8_t v = count > 0 ? *static_cast<const uint8_t*>(buf) : 0;
    log += v == 0xFF ? "F" : v == 0x00 ? "0" : v == 0xF6 ? "6" : "?";
    return FaultFileSystem::PWrite(fd, buf, count, offset);
  }
  int Sync(int fd) override {
    log += "s ";
    return FaultFileSystem::Sync(fd);
  }
  int Truncate(int fd, int64_t size) override {
    log += "t" + std::to_string(size) + " ";
    return FaultFileSystem::Truncate(fd, size);
  }
};

TEST_F(LeftoverReportTest, EveryPassOverALeftoverIsSyncedBeforeTheNext) {
  WriteFile("temp.doc", "an old report in clear");
  PassRecorder files;
  vc_.SetFiles(&files);
  WipeLeftoverReports(platform::FilesOf(vc_.platform()));
  vc_.SetFiles(nullptr);
  EXPECT_EQ(files.log, "Fs 0s Fs 0s Fs 0s 6s t0 s ");
  EXPECT_FALSE(Exists("temp.doc"));
}

}  // namespace
}  // namespace tres::output
