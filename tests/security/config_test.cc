#include "security/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "support/security_fixture.h"
#include "ui/entry_field.h"

namespace tres::security {
namespace {

using platform::FileOp;
using testing::SecurityTest;

std::string DefaultBytes() {
  std::string b(kConfigRecordSize, '\0');
  b[config_offset::kPrintCmd] = 8;
  b.replace(config_offset::kPrintCmd + 1, 8, "~027~015");
  b[config_offset::kTimeout] = 15;
  b[config_offset::kRetries] = 3;
  b[config_offset::kShowPswd] = 1;
  return b;
}

class ConfigFileTest : public SecurityTest {
 protected:
  // Exactly one line queued for after the terminal is restored.
  static void ExpectExitMessage(bool toStderr, const std::string& line) {
    const auto messages = platform::TakeExitMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, toStderr);
    EXPECT_EQ(messages[0].second, line);
  }
};

TEST_F(ConfigFileTest, FirstStartCreatesTheDefaultRecordWithModeOwnerOnly) {
  LoadConfig(machineFiles(), state().settings);
  EXPECT_EQ(FileBytes(), DefaultBytes());
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/ArcaCF.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const ConfigRecord& c = state().settings;
  EXPECT_EQ(c.PrintCmd, "~027~015");
  EXPECT_EQ(c.Timeout, 15);
  EXPECT_EQ(c.Retries, 3);
  EXPECT_TRUE(c.ShowPswd);
  EXPECT_FALSE(c.NoBoot);
  EXPECT_EQ(c.KeySeed, 0u);
  EXPECT_EQ(c.Question1, "");
}

// The key seed is the only way back to the records, which the engine makes durable as they
// are written: a power loss right after the first start saved it must not take the settings.
TEST_F(ConfigFileTest, SavedSettingsSurviveAPowerLoss) {
  faults().PassSyncs(false);
  faults().TrackDurability(true);
  LoadConfig(machineFiles(), state().settings);  // the first start creates the file
  state().settings.KeySeed = 0x12345678;
  state().settings.Question1 = "pet?";
  SaveConfig(machineFiles(), state().settings);
  faults().CrashAtStep(1);
  const int fd = machineFiles().Open("AR.DAT", platform::kOpenReadWrite | platform::kOpenCreate);
  EXPECT_LT(fd, 0) << "the power is gone";
  ASSERT_TRUE(faults().Crashed());
  faults().Restore();
  faults().TrackDurability(false);
  state().settings = ConfigRecord{};
  LoadConfig(machineFiles(), state().settings);
  EXPECT_EQ(state().settings.KeySeed, 0x12345678u);
  EXPECT_EQ(state().settings.Question1, "pet?");
}

TEST_F(ConfigFileTest, LoadAndSaveKeepEveryByteIncludingOddValuesAndTail) {
  // Random bytes stand for a file written by another tool: length bytes above the field
  // maximum, booleans other than 0 and 1, reserved areas in use, and 20 bytes past the record.
  std::mt19937 rng(5);
  std::string bytes(kConfigRecordSize + 20, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng() & 0xFF);
  bytes[config_offset::kNoBoot] = 5;
  bytes[config_offset::kAnswer2] = static_cast<char>(200);
  bytes[config_offset::kRetries] = 20;
  bytes[config_offset::kRetries + 1] = 0;
  WriteFileBytes(bytes);
  LoadConfig(machineFiles(), state().settings);
  EXPECT_EQ(state().settings.Retries, 20);  // used as it stands
  EXPECT_TRUE(state().settings.NoBoot);
  EXPECT_EQ(state().settings.Answer2.size(), kAnswerMax);
  SaveConfig(machineFiles(), state().settings);
  EXPECT_EQ(FileBytes(), bytes);
}

TEST_F(ConfigFileTest, SaveWritesOnlyWhatChanged) {
  LoadConfig(machineFiles(), state().settings);
  state().settings.Timeout = 99;
  state().settings.PrintCmd = std::string(40, 'P');
  state().settings.ShowPswd = false;
  SaveConfig(machineFiles(), state().settings);
  std::string want = DefaultBytes();
  want[config_offset::kTimeout] = 99;
  want[config_offset::kPrintCmd] = 40;
  want.replace(config_offset::kPrintCmd + 1, 40, std::string(40, 'P'));
  want[config_offset::kShowPswd] = 0;
  EXPECT_EQ(FileBytes(), want);
  // A shorter text leaves the old characters after it; they are not significant.
  state().settings.PrintCmd = "AB";
  SaveConfig(machineFiles(), state().settings);
  want[config_offset::kPrintCmd] = 2;
  want.replace(config_offset::kPrintCmd + 1, 2, "AB");
  EXPECT_EQ(FileBytes(), want);
  LoadConfig(machineFiles(), state().settings);
  EXPECT_EQ(state().settings.PrintCmd, "AB");
}

TEST_F(ConfigFileTest, CapitalsIsOnWhereEarlierFilesHoldZero) {
  const struct {
    uint8_t byte;
    bool capitals;
  } cases[] = {{0, true}, {1, false}, {'N', false}, {0xFF, false}};
  for (const auto& c : cases) {
    std::string bytes = DefaultBytes();
    bytes[config_offset::kCapitals] = static_cast<char>(c.byte);
    WriteFileBytes(bytes);
    LoadConfig(machineFiles(), state().settings);
    EXPECT_EQ(state().settings.Capitals, c.capitals) << int{c.byte};
    SaveConfig(machineFiles(), state().settings);
    EXPECT_EQ(FileBytes(), bytes) << int{c.byte};  // an unchanged setting keeps its byte
  }
  state().settings.Capitals = true;
  SaveConfig(machineFiles(), state().settings);
  EXPECT_EQ(FileBytes()->at(config_offset::kCapitals), 0);
}

TEST_F(ConfigFileTest, ScrambledTextsWithZeroBytesSurviveTheFile) {
  LoadConfig(machineFiles(), state().settings);
  state().settings.Answer1 = std::string("\0a\0\xFF", 4);
  SaveConfig(machineFiles(), state().settings);
  LoadConfig(machineFiles(), state().settings);
  EXPECT_EQ(state().settings.Answer1, std::string("\0a\0\xFF", 4));
}

TEST_F(ConfigFileTest, ShortFileIsAReadError) {
  WriteFileBytes(DefaultBytes().substr(0, 1003));
  EXPECT_EQ(ExitCodeOf([this] { LoadConfig(machineFiles(), state().settings); }), 0);
  ExpectExitMessage(false, "error reading Arca config");
}

TEST_F(ConfigFileTest, TransientRefusalIsRetriedFiftyTimesWithoutPause) {
  WriteFileBytes(DefaultBytes());
  for (int n = 1; n <= 50; ++n) faults().FailAt(FileOp::kOpen, n, EAGAIN);
  LoadConfig(machineFiles(), state().settings);  // the 51st attempt succeeds
  EXPECT_EQ(faults().Calls(FileOp::kOpen), 51);
  EXPECT_EQ(vc().DelayedMs(), 0u);

  faults().Clear();
  faults().FailAt(FileOp::kOpen, 1, EBUSY, /*sticky=*/true);
  EXPECT_EQ(ExitCodeOf([this] { LoadConfig(machineFiles(), state().settings); }), 0);
  ExpectExitMessage(false, "error opening Arca config");
  EXPECT_EQ(faults().Calls(FileOp::kOpen), 51);
}

TEST_F(ConfigFileTest, OtherOpenFailuresGiveUpAtOnce) {
  WriteFileBytes(DefaultBytes());
  faults().FailAt(FileOp::kOpen, 1, EACCES, true);
  EXPECT_EQ(ExitCodeOf([this] { LoadConfig(machineFiles(), state().settings); }), 0);
  ExpectExitMessage(false, "error opening Arca config");
  EXPECT_EQ(faults().Calls(FileOp::kOpen), 1);
}

struct CreateFault {
  const char* name;
  FileOp op;
  int nth;
  int err;  // 0: 100 bytes written, then nothing more (disk full without an errno)
  int exitCode;
};

TEST_F(ConfigFileTest, FailedCreationIsARunTimeErrorAndLeavesNoPartialFile) {
  const CreateFault cases[] = {
      {"create refused", FileOp::kOpen, 2, EACCES, 5},
      {"write fails", FileOp::kWrite, 1, EIO, 101},
      {"disk full", FileOp::kWrite, 1, ENOSPC, 101},
      {"short write", FileOp::kWrite, 1, 0, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults().Clear();
    if (c.err == 0) {
      faults().ShortWriteAt(c.nth, 100);
      faults().ShortWriteAt(c.nth + 1, 0);
    } else {
      faults().FailAt(c.op, c.nth, c.err);
    }
    EXPECT_EQ(ExitCodeOf([this] { LoadConfig(machineFiles(), state().settings); }), c.exitCode);
    ExpectExitMessage(true,
                      "Runtime error " + std::to_string(c.exitCode) + ": I/O error on ArcaCF.DAT");
    EXPECT_EQ(FileBytes(), std::nullopt);
  }
}

TEST_F(ConfigFileTest, SaveFailuresAreRunTimeErrorsAndNeverRecreateTheFile) {
  LoadConfig(machineFiles(), state().settings);
  ASSERT_EQ(std::remove((dir_ + "/ArcaCF.DAT").c_str()), 0);  // another station deleted it
  EXPECT_EQ(ExitCodeOf([this] { SaveConfig(machineFiles(), state().settings); }), 2);
  ExpectExitMessage(true, "Runtime error 2: I/O error on ArcaCF.DAT");
  EXPECT_EQ(FileBytes(), std::nullopt);

  LoadConfig(machineFiles(), state().settings);
  faults().FailAt(FileOp::kWrite, 1, EIO);
  EXPECT_EQ(ExitCodeOf([this] { SaveConfig(machineFiles(), state().settings); }), 101);
  ExpectExitMessage(true, "Runtime error 101: I/O error on ArcaCF.DAT");
}

// The sync and the close of a save report what the write left undone (the close a write error
// the kernel found late): either failing ends the program with the run-time error, and the
// record is not taken for the one on disk.
TEST_F(ConfigFileTest, FailedSyncOrCloseOfASaveIsARunTimeErrorNotASave) {
  for (const FileOp op : {FileOp::kSync, FileOp::kClose}) {
    SCOPED_TRACE(op == FileOp::kSync ? "sync" : "close");
    LoadConfig(machineFiles(), state().settings);
    const ConfigBytes loaded = state().settings.raw;
    state().settings.Timeout = 33;
    faults().FailAt(op, 1, EIO);
    EXPECT_EQ(ExitCodeOf([this] { SaveConfig(machineFiles(), state().settings); }), 101);
    ExpectExitMessage(true, "Runtime error 101: I/O error on ArcaCF.DAT");
    EXPECT_EQ(state().settings.raw, loaded);
    faults().Clear();
  }
}

}  // namespace
}  // namespace tres::security
