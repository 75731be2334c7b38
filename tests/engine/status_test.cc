// Status classes, the errno mapping of the file primitives and the FileBlock file names.
#include "engine/internal/status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

using testing::EngineFixture;
using testing::Outcome;

// The class does not follow from a code's numeric position. Neighbours differ: 9900 is class 2,
// 9901 is 4 and 9903 is 1, and 10410 is 1 while 10411 is 4.
TEST(ErrorClassTest, ClassesOfTheTable) {
  struct Case {
    uint16_t status;
    int cls;
  } cases[] = {
      {0, 0},     {9903, 1},  {10205, 1}, {10250, 1}, {10299, 1}, {10410, 1}, {9900, 2},
      {10110, 2}, {10306, 2}, {10330, 2}, {10332, 2}, {10335, 2}, {10355, 2}, {10397, 2},
      {10399, 2}, {10001, 3}, {10004, 3}, {10009, 3}, {10140, 4}, {9901, 4},  {10000, 4},
      {10010, 4}, {10300, 4}, {10411, 4}, {10455, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorClassOf(c.status), c.cls) << c.status;
}

// The part before a semicolon names the DAT and DIA files, the part after it the IX file. An
// extension is cut at the last dot, but a dot in a directory such as DIR.D stays, and blanks are
// dropped.
TEST(FileNameTest, NamesOfAFileBlock) {
  struct Case {
    const char* name;
    const char* ext;
    const char* file;
  } cases[] = {
      {"AR", "DAT", "AR.DAT"},
      {"AR", "IX", "AR.IX"},
      {" A R ", "DIA", "AR.DIA"},
      {"DATA\\X.Y;IDX", "DAT", "DATA\\X.DAT"},
      {"DATA\\X.Y;IDX", "IX", "IDX.IX"},
      {"DATA\\X.Y;IDX", "DIA", "DATA\\X.DIA"},
      {"DIR.D\\NAME", "DAT", "DIR.D\\NAME.DAT"},
      {"./data/AR", "DAT", "./data/AR.DAT"},
      {"AR.OLD.", "SAV", "AR.OLD.SAV"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileBlockFileName(c.name, c.ext), c.file) << c.name;
  std::string longName(80, 'A');
  // Uncut, 80 letters plus ".DAT" would be 84 characters. Only the total length is checked here.
  EXPECT_EQ(FileBlockFileName(longName, "DAT").size(), 64u);
  // Only the first 192 characters of the name count: here 41 of the index name's 60.
  std::string split = std::string(150, 'A') + ";" + std::string(60, 'B');
  // 150 letters and the semicolon use 151 of the 192 characters, which leaves 41.
  EXPECT_EQ(FileBlockFileName(split, "IX"), std::string(41, 'B') + ".IX");
}

class PrimitiveTest : public EngineFixture {};

TEST_F(PrimitiveTest, OpenOfAMissingFile) {
  ResetStatus();
  FileEntry f(File("missing.DAT"));
  EXPECT_FALSE(FOpen(f, false));
  EXPECT_EQ(NetIsamStatus, status::kFileNotFound);
  EXPECT_EQ(ErrorClass(), static_cast<int>(StatusClass::kWarning));
  EXPECT_EQ(DosErrorCode, dos::kFileNotFound);
  // 0x3D is the DOS function number for opening a file. The mask leaves the low byte open.
  EXPECT_EQ(DosCallCode & 0xFF00, 0x3D00);
}

// Several errno values share kDosFailure, so DosErrorCode has to tell them apart: EIO gives 31,
// EAGAIN 32 and EACCES 5.
TEST_F(PrimitiveTest, ErrnoBecomesTheCallsStatus) {
  struct Case {
    platform::FileOp op;
    int err;
    uint16_t status;
    uint16_t dos;
  } cases[] = {
      {platform::FileOp::kRead, EIO, status::kDosFailure, 31},
      {platform::FileOp::kRead, EBADF, status::kInvalidHandle, 6},
      {platform::FileOp::kRead, ENXIO, status::kDriveNotReady, 21},
      {platform::FileOp::kWrite, ENOSPC, status::kShortWrite, 39},
      {platform::FileOp::kWrite, EAGAIN, status::kDosFailure, 32},
      {platform::FileOp::kWrite, ETIMEDOUT, status::kDriveNotReady, 21},
      {platform::FileOp::kOpen, ENOTDIR, status::kPathNotFound, 3},
      {platform::FileOp::kOpen, EMFILE, status::kTooManyOpenFiles, 4},
      {platform::FileOp::kOpen, EACCES, status::kDosFailure, 5},
      {platform::FileOp::kSync, EIO, status::kDosFailure, 31},
  };
  WriteFile(File("f"), std::vector<uint8_t>(100, 7));
  for (const Case& c : cases) {
    ResetStatus();
    FileEntry f(File("f"));
    // The fault has to be armed before FOpen, or the kOpen rows would open the file normally.
    faults_.FailAt(c.op, 1, c.err);
    uint8_t buf[10] = {};
    bool ok = FOpen(f, false);
    if (ok) {
      if (c.op == platform::FileOp::kRead) ok = FReadAt(f, 0, buf, 10);
      if (c.op == platform::FileOp::kWrite) ok = FWriteAt(f, 0, buf, 10);
      if (c.op == platform::FileOp::kSync) ok = FCommit(f);
      // The checks below run after this close, so closing must not overwrite the status of the
      // call that failed.
      FClose(f);
    }
    EXPECT_FALSE(ok) << c.err;
    EXPECT_EQ(NetIsamStatus, c.status) << c.err;
    EXPECT_EQ(DosErrorCode, c.dos) << c.err;
    // A fault left armed could hit the next row's calls.
    faults_.Clear();
  }
}

TEST_F(PrimitiveTest, ShortReadAndShortWrite) {
  WriteFile(File("f"), std::vector<uint8_t>(100, 7));
  ResetStatus();
  FileEntry f(File("f"));
  ASSERT_TRUE(FOpen(f, false));
  uint8_t buf[100];
  // Offset 100 is the end of the 100-byte file, so there is nothing left to read.
  EXPECT_FALSE(FReadAt(f, 100, buf, 100));
  EXPECT_EQ(NetIsamStatus, status::kShortRead);
  ResetStatus();
  faults_.ShortWriteAt(1, 10);
  EXPECT_FALSE(FWriteAt(f, 0, buf, 100));
  // A write that comes up short gets the same status as ENOSPC in the table above.
  EXPECT_EQ(NetIsamStatus, status::kShortWrite);
  FClose(f);
}

TEST_F(PrimitiveTest, RenameNeverReplacesAndCreatedFilesArePrivate) {
  ResetStatus();
  FileEntry a(File("a"));
  ASSERT_TRUE(FCreate(a));
  FClose(a);
  platform::FileStat st;
  ASSERT_EQ(platform::PosixFiles().Stat(File("a"), &st), 0);
  // Owner read and write only. The plain comparison also needs Stat to deliver the mode without
  // file type bits.
  EXPECT_EQ(st.mode, 0600u);
  WriteFile(File("b"), {1});
  // POSIX rename() silently replaces an existing target, so FRename has to refuse this itself.
  EXPECT_FALSE(FRename(File("a"), File("b")));
  EXPECT_EQ(NetIsamStatus, status::kDosFailure);
  ResetStatus();
  EXPECT_FALSE(FRename(File("none"), File("c")));
  EXPECT_EQ(NetIsamStatus, status::kFileNotFound);
  ResetStatus();
  // This can succeed only if the refused rename above left "a" in place.
  EXPECT_TRUE(FRename(File("a"), File("c")));
  EXPECT_TRUE(FExists(File("c")));
  EXPECT_FALSE(FExists(File("a")));
}

}  // namespace
}  // namespace tres::engine
