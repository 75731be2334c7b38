// temp.doc on disk: the wipe's passes, the rename that never replaces, links not followed,
// the retrying opener and the text reader.
#include "output/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault_files.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "support/output_fixture.h"

namespace tres::output {
namespace {

using testing::OutputTest;

// Passes every call to the POSIX layer and records what the wipe did.
class RecordingFiles : public platform::FaultFileSystem {
 public:
  RecordingFiles() : FaultFileSystem(platform::PosixFiles()) {}
  struct Write {
    int64_t offset;
    std::string bytes;
  };
  std::vector<std::string> events;

  int64_t PWrite(int fd, const void* buf, size_t count, int64_t offset) override {
    int64_t n = FaultFileSystem::PWrite(fd, buf, count, offset);
    const auto* p = static_cast<const uint8_t*>(buf);
    for (size_t i = 1; i < count; ++i) EXPECT_EQ(p[i], p[0]) << "mixed bytes in one pass";
    char text[64];
    std::snprintf(text, sizeof text, "write %02X @%lld x%zu", count ? p[0] : 0,
                  static_cast<long long>(offset), count);
    events.push_back(text);
    return n;
  }
  int Sync(int fd) override {
    events.push_back("sync");
    return FaultFileSystem::Sync(fd);
  }
  int Truncate(int fd, int64_t size) override {
    events.push_back("truncate " + std::to_string(size));
    return FaultFileSystem::Truncate(fd, size);
  }
  int Rename(std::string_view from, std::string_view to, bool noReplace) override {
    events.push_back("rename " + std::string(from) + " " + std::string(to) +
                     (noReplace ? " noreplace" : ""));
    return FaultFileSystem::Rename(from, to, noReplace);
  }
  int Unlink(std::string_view path) override {
    events.push_back("unlink " + std::string(path));
    return FaultFileSystem::Unlink(path);
  }
};

class WipeTest : public OutputTest {
 protected:
  int ExitCodeOfWipe() {
    try {
      WipeFile("temp.doc", report_);
    } catch (const platform::ProgramExit& e) {
      platform::TakeExitMessages();
      return e.code;
    }
    return 0;
  }
};

// A run's report state that goes while its report is live (a session ended without its exit
// chain) leaves no report in clear behind and no step on the chain pointing at it.
TEST_F(WipeTest, ReportOfAStateThatGoesIsWipedAndItsStepTakenOff) {
  {
    ReportState state;
    state.machine = &vc_.platform();
    auto file = ReportFile::CreateFresh("temp.doc", state);
    file->Write("records in clear");
    file->Close();
    EXPECT_TRUE(ExitWipeArmed(state));
    EXPECT_FALSE(vc_.Exits().Empty());
  }
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_TRUE(vc_.Exits().Empty());
}

// The report lives on the machine its state names: with another console installed, making,
// reading and wiping it and its exit step all go to the state's machine, nothing to the
// installed one.
TEST_F(WipeTest, TheReportKeepsToTheMachineItsStateNames) {
  platform::FaultFileSystem own(platform::PosixFiles()), installedFiles(platform::PosixFiles());
  vc_.SetFiles(&own);
  platform::VirtualConsole installed;
  installed.SetFiles(&installedFiles);
  const platform::ScopedPlatform use(&installed.platform());

  WriteLiveReport("records in clear");
  EXPECT_TRUE(ExitWipeArmed(report_));
  EXPECT_FALSE(vc_.Exits().Empty());
  std::string shown;
  EXPECT_EQ(ReadReport("temp.doc", report_, &shown), 0);
  EXPECT_EQ(shown, "records in clear");
  WipeFile("temp.doc", report_);
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_GT(own.Calls(platform::FileOp::kWrite), 0);
  for (int op = 0; op < static_cast<int>(platform::FileOp::kCount); ++op)
    EXPECT_EQ(installedFiles.Calls(static_cast<platform::FileOp>(op)), 0) << "file op " << op;
  EXPECT_TRUE(installed.Exits().Empty());
  vc_.SetFiles(nullptr);
}

TEST_F(WipeTest, SevenSyncedPassesThenTruncateRenameAndDelete) {
  WriteFile("temp.doc", "secret data\r\n\f");
  RecordingFiles files;
  vc_.SetFiles(&files);
  WipeFile("temp.doc", report_);
  vc_.SetFiles(nullptr);
  std::vector<std::string> expected;
  for (const char* v : {"FF", "00", "FF", "00", "FF", "00", "F6"}) {
    expected.push_back(std::string("write ") + v + " @0 x14");
    expected.push_back("sync");
  }
  expected.push_back("truncate 0");
  expected.push_back("rename temp.doc TMP00000.$$$ noreplace");
  expected.push_back("unlink TMP00000.$$$");
  EXPECT_EQ(files.events, expected);
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

TEST_F(WipeTest, LeftoverRenameTargetIsARunTimeErrorAndStaysUntouched) {
  WriteFile("temp.doc", "secret");
  WriteFile("TMP00000.$$$", "someone else's");
  EXPECT_EQ(ExitCodeOfWipe(), 5);
  EXPECT_EQ(ReadFile("TMP00000.$$$"), "someone else's");
  // What is left under the old name holds nothing any more.
  EXPECT_EQ(ReadFile("temp.doc"), "");
}

TEST_F(WipeTest, LinkNamedTempDocIsNotFollowed) {
  WriteFile("elsewhere", "not the report");
  ASSERT_EQ(symlink("elsewhere", "temp.doc"), 0);
  EXPECT_EQ(ExitCodeOfWipe(), 5);
  EXPECT_EQ(ReadFile("elsewhere"), "not the report");
}

TEST_F(WipeTest, FailuresEndTheProgramWithTheirIoResult) {
  struct Case {
    platform::FileOp op;
    int err;
    int exitCode;
  };
  for (Case c :
       {Case{platform::FileOp::kOpen, EACCES, 5}, Case{platform::FileOp::kWrite, EIO, 101},
        Case{platform::FileOp::kSync, ENOSPC, 101}, Case{platform::FileOp::kTruncate, EROFS, 5},
        Case{platform::FileOp::kRename, EXDEV, 101}, Case{platform::FileOp::kUnlink, EBUSY, 162},
        Case{platform::FileOp::kClose, EIO, 101}}) {
    WriteFile("temp.doc", "secret");
    platform::FaultFileSystem faults(platform::PosixFiles());
    vc_.SetFiles(&faults);
    faults.FailAt(c.op, 1, c.err);
    EXPECT_EQ(ExitCodeOfWipe(), c.exitCode) << static_cast<int>(c.op);
    vc_.SetFiles(nullptr);
    unlink("temp.doc");
    unlink("TMP00000.$$$");
  }
  EXPECT_EQ(ExitCodeOfWipe(), 2);  // no file at all
}

// The report lives on the handle that created it. Whatever someone who can reach the
// directory does to the name meanwhile, nothing of it survives the wipe and nothing else is
// written.
TEST_F(WipeTest, ReportIsWipedThroughItsHandleWhateverHappenedToTheName) {
  enum class Done { kRenamedAway, kRenamedAwayAndDecoyPlanted, kLinkedElsewhere, kSwappedForLink };
  for (Done d : {Done::kRenamedAway, Done::kRenamedAwayAndDecoyPlanted, Done::kLinkedElsewhere,
                 Done::kSwappedForLink}) {
    WriteLiveReport("secret data\r\n\f");
    WriteFile("decoy", "not the report");
    switch (d) {
      case Done::kRenamedAway:
        ASSERT_EQ(rename("temp.doc", "moved"), 0);
        break;
      case Done::kRenamedAwayAndDecoyPlanted:
        ASSERT_EQ(rename("temp.doc", "moved"), 0);
        ASSERT_EQ(link("decoy", "temp.doc"), 0);
        break;
      case Done::kLinkedElsewhere:
        ASSERT_EQ(link("temp.doc", "moved"), 0);
        break;
      case Done::kSwappedForLink:
        ASSERT_EQ(rename("temp.doc", "moved"), 0);
        ASSERT_EQ(symlink("decoy", "temp.doc"), 0);
        break;
    }
    // Read through the handle, a moved report is still the report; one that got a second
    // name is not shown any more (someone else may be reading along).
    std::string shown;
    const bool linked = d == Done::kLinkedElsewhere;
    EXPECT_EQ(ReadReport("temp.doc", report_, &shown), linked ? 5 : 0) << static_cast<int>(d);
    EXPECT_EQ(shown, linked ? "" : "secret data\r\n\f");
    const int code = ExitCodeOfWipe();
    EXPECT_EQ(ReadFile("moved"), "") << static_cast<int>(d);
    EXPECT_EQ(ReadFile("decoy"), "not the report") << static_cast<int>(d);
    // The wipe finishes only when the name still led to the report; otherwise it ends the
    // program, and the name someone else put there stays.
    EXPECT_EQ(code, d == Done::kLinkedElsewhere ? 0 : 2) << static_cast<int>(d);
    EXPECT_EQ(Exists("temp.doc"), d != Done::kRenamedAway && d != Done::kLinkedElsewhere);
    vc_.Exits().Run();
    unlink("temp.doc");
    unlink("moved");
    unlink("decoy");
  }
}

// An old report under the name (a run that could not clean up) is destroyed, not just
// unlinked, when the next report is made or the next run starts: whoever still holds it open
// finds nothing in it.
TEST_F(WipeTest, OldReportsAreWipedNeverJustUnlinked) {
  for (bool atStart : {false, true}) {
    WriteFile("temp.doc", "old secret");
    WriteFile("TMP00000.$$$", "older secret");
    const int keptOpen = open("temp.doc", O_RDONLY);
    const int keptOpenToo = open("TMP00000.$$$", O_RDONLY);
    if (atStart) {
      WipeLeftoverReports(platform::FilesOf(vc_.platform()));
      EXPECT_FALSE(Exists("temp.doc"));
      EXPECT_FALSE(Exists("TMP00000.$$$"));
    } else {
      WriteLiveReport("new");
      std::string shown;
      ASSERT_EQ(ReadReport("temp.doc", report_, &shown), 0);
      EXPECT_EQ(shown, "new");
    }
    struct stat st;
    ASSERT_EQ(fstat(keptOpen, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "at start " << atStart;
    ASSERT_EQ(fstat(keptOpenToo, &st), 0);
    EXPECT_EQ(st.st_size, atStart ? 0 : 12) << "the rename target is the start's business";
    close(keptOpen);
    close(keptOpenToo);
    vc_.Exits().Run();
    unlink("TMP00000.$$$");
  }
  // A link left under the name is removed; its target is not written.
  WriteFile("elsewhere", "someone's file");
  ASSERT_EQ(symlink("elsewhere", "temp.doc"), 0);
  WipeLeftoverReports(platform::FilesOf(vc_.platform()));
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_EQ(ReadFile("elsewhere"), "someone's file");
}

class OpenerTest : public OutputTest {};

TEST_F(OpenerTest, MissingFileIsTriedOnce) {
  int fd = OpenRetrying(vc_.platform(), "temp.doc", platform::kOpenRead);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(vc_.DelayedMs(), 100u);
}

TEST_F(OpenerTest, OtherFailuresAreTried51TimesAndShown) {
  WriteFile("temp.doc", "x");
  platform::FaultFileSystem faults(platform::PosixFiles());
  vc_.SetFiles(&faults);
  faults.FailAt(platform::FileOp::kOpen, 1, EACCES, true);
  vc_.Screen().WriteText(25, 1, "under", 0x07);
  int fd = OpenRetrying(vc_.platform(), "temp.doc", platform::kOpenRead);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(faults.Calls(platform::FileOp::kOpen), 51);
  EXPECT_EQ(vc_.DelayedMs(), 5100u);
  // The message line is restored afterwards.
  EXPECT_EQ(vc_.Text(25, 1, 5), "under");
  vc_.SetFiles(nullptr);
}

TEST_F(OpenerTest, MessageNamesFileResultAndAttempt) {
  WriteFile("temp.doc", "x");
  // Fails the first two opens with "access denied" and notes the message line at each open.
  struct Watching : platform::FaultFileSystem {
    platform::VirtualConsole* vc;
    std::vector<std::string> seen;
    explicit Watching(platform::VirtualConsole* v)
        : FaultFileSystem(platform::PosixFiles()), vc(v) {}
    int Open(std::string_view path, unsigned flags) override {
      seen.push_back(vc->RowText(25).substr(0, 30));
      return FaultFileSystem::Open(path, flags);
    }
  } files(&vc_);
  vc_.SetFiles(&files);
  files.FailAt(platform::FileOp::kOpen, 1, EACCES);
  files.FailAt(platform::FileOp::kOpen, 2, EACCES);
  int fd = OpenRetrying(vc_.platform(), "temp.doc", platform::kOpenRead);
  ASSERT_GE(fd, 0);
  files.Close(fd);
  vc_.SetFiles(nullptr);
  ASSERT_EQ(files.seen.size(), 3u);
  EXPECT_EQ(files.seen[1], "temp.doc open error = 5  1    ");
  EXPECT_EQ(files.seen[2], "temp.doc open error = 5  2    ");
  EXPECT_EQ(vc_.DelayedMs(), 200u);
}

TEST_F(OpenerTest, TextReaderSplitsLinesAndStopsAtCtrlZ) {
  WriteFile("temp.doc", "one\r\n\r\ntwo\nthree\r\n" + std::string(300, 'x') + "\r\nlast\x1Ahidden");
  auto reader = TextReader::OpenRetrying(vc_.platform(), "temp.doc");
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> lines;
  std::string line;
  while (!reader->Eof()) {
    ASSERT_TRUE(reader->ReadLine(&line));
    lines.push_back(line);
  }
  std::vector<std::string> expected = {"one", "", "two", "three", std::string(255, 'x'), "last"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace tres::output
