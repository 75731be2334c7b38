#include "shell/main_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "output/report_file.h"
#include "output/report_writer.h"
#include "security/config.h"
#include "security/keyboard_hooks.h"
#include "security/scrambler.h"
#include "security/sign_on.h"
#include "shell/start_guard.h"
#include "support/security_fixture.h"
#include "ui/message_line.h"

namespace tres::shell {
namespace {

using security::testing::ConfigWithQuestions;

class MainSequenceTest : public security::testing::SecurityTest {
 protected:
  MainSequenceHooks Hooks() {
    MainSequenceHooks h;
    h.startEngine = [this](platform::Platform&) { order_ += "engine "; };
    h.initModules = [this] { order_ += "modules "; };
    h.runVault = [this](platform::Platform&, Session&) {
      order_ += "vault ";
      ++vaultRuns_;
      return vaultResult_;
    };
    return h;
  }
  // Every cell outside the rectangle is the background: 176 in 0x07.
  bool BackgroundOutside(int top, int left, int bottom, int right) {
    for (int r = 1; r <= vc().Screen().Rows(); ++r)
      for (int c = 1; c <= 80; ++c) {
        if (r >= top && r <= bottom && c >= left && c <= right) continue;
        if (vc().Cell(r, c) != platform::Cell{176, 0x07}) return false;
      }
    return true;
  }
  bool ScreenIs(uint8_t ch, uint8_t attr) {
    for (int r = 1; r <= vc().Screen().Rows(); ++r)
      for (int c = 1; c <= 80; ++c)
        if (vc().Cell(r, c) != platform::Cell{ch, attr}) return false;
    return true;
  }
  void ExpectStandardPalette() {
    EXPECT_EQ(vc().Screen().Palette(2), 0x02);
    EXPECT_EQ(vc().Screen().Palette(5), 0x05);
    EXPECT_EQ(vc().Screen().Palette(11), 0x3B);
    EXPECT_EQ(vc().Screen().Palette(14), 0x3E);
    EXPECT_EQ(vc().Screen().Border(), 0x00);
    EXPECT_FALSE(vc().Screen().Blink());
  }

  Session session_;
  std::string order_;
  int vaultRuns_ = 0;
  bool vaultResult_ = true;
};

// The prompts' F1 hook the main sequence installs outlives the session it was made from (a
// test's, or one ended early): it still finds the help the session named.
TEST_F(MainSequenceTest, PromptHelpStillShowsTheSessionsHelpAfterTheSessionWent) {
  const std::string installed = dir_ + "/installed.hlp";
  std::ofstream(installed) << "@topic 1 Prompt help\nfrom the installation\n";
  {
    Session gone;
    gone.security.help.installed = installed;
    vc().OnWait([&] {
      vc().Type("pet?\rrex");
      vc().Keys("F5");
    });
    EXPECT_EQ(RunMainSequence(vc().platform(), gone, Hooks()), 0);
  }
  std::string shown;
  vc().OnWait([&] { vc().Keys("F1"); });
  vc().OnWait([&] {
    shown = vc().Dump();
    vc().Keys("Esc");
  });
  vc().OnWait([&] { vc().Type("n"); });
  EXPECT_FALSE(ui::AskYesNo(ctx(), "Go on?", true, 1));
  EXPECT_NE(shown.find("from the installation"), std::string::npos) << shown;
}

// A report the run leaves live (a run ended while the viewer showed it) is destroyed by the
// machine's exit chain: the main sequence hands the session's report that chain.
TEST_F(MainSequenceTest, AReportLeftLiveIsWipedByTheMachinesExitChain) {
  MainSequenceHooks hooks = Hooks();
  hooks.runVault = [](platform::Platform&, Session& s) {
    auto report = output::ReportFile::CreateFresh(output::kReportFileName, s.report);
    report->Write("records in clear");
    report->Close();
    return false;
  };
  vc().OnWait([&] {
    vc().Type("pet?\rrex");
    vc().Keys("F5");
  });
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, hooks), 0);
  EXPECT_TRUE(FileBytes(output::kReportFileName).has_value());
  vc().Exits().Run();
  EXPECT_FALSE(FileBytes(output::kReportFileName).has_value());
}

TEST_F(MainSequenceTest, FirstStartCreatesSettingsOpensTheEditorThenTheVault) {
  vc().OnWait([&] {
    // The questions editor over the background, with its six empty fields.
    EXPECT_EQ(vc().Text(9, 29, 23), " TRESORIUM Edit SignOn ") << vc().Dump();
    EXPECT_EQ(vc().Cell(1, 1), (platform::Cell{176, 0x07}));
    EXPECT_EQ(vc().Screen().Palette(5), 0x08);  // the run palette is in place
    EXPECT_EQ(vc().Screen().Border(), 0x08);
    vc().Type("pet?\rrex");
    vc().Keys("F5");
  });
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(order_, "engine modules vault ");
  EXPECT_FALSE(session_.security.firstRun);
  const uint32_t seed = session_.security.settings.KeySeed;
  EXPECT_NE(seed, 0u);
  EXPECT_EQ(session_.security.keys.key3, security::DeriveKey(seed, security::kKeyConstant3));
  EXPECT_EQ(session_.security.settings.Answer1,
            security::Scramble(security::Scramble("Rex", session_.security.keys.key1),
                               session_.security.keys.key2));
  EXPECT_TRUE(ScreenIs(176, 0x07));  // the command loop ran: background fill at the end
  ExpectStandardPalette();
}

TEST_F(MainSequenceTest, FirstStartEditorLeftWithEscKeepsEmptyQuestionsThatPassLater) {
  vc().OnWait([&] {
    vc().Type("typed but not saved");
    vc().Keys("Esc");
  });
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 1);
  security::ConfigRecord want = security::DefaultConfig();
  want.KeySeed = session_.security.settings.KeySeed;
  const security::ConfigBytes bytes = security::EncodeConfig(want);
  EXPECT_EQ(FileBytes(), std::string(bytes.begin(), bytes.end()));

  // The next start asks three empty questions; three Enters pass.
  vc().Keys("Enter Enter Enter");
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 2);
}

TEST_F(MainSequenceTest, LaterStartAsksTheQuestionsOverTheBackgroundOnly) {
  InstallConfig(ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C"));
  vc().OnWait([&] {
    // Only the sign-on window (frame columns 5..75, rows 6..15) covers the background.
    EXPECT_TRUE(BackgroundOutside(6, 5, 15, 75)) << vc().Dump();
    EXPECT_EQ(vc().Text(9, 9, 2), "Q1");
    vc().Type("A\rB\rC\r");
  });
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 1);
}

TEST_F(MainSequenceTest, RefusedSignOnEndsWithZeroAndACleanScreenWithoutTheVault) {
  security::ConfigRecord r = ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C");
  r.Retries = 1;
  InstallConfig(r);
  vc().Type("wrong\r ");
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(vaultRuns_, 0);
  EXPECT_EQ(order_, "engine modules ");
  EXPECT_TRUE(ScreenIs(' ', 0x07)) << vc().Dump();
  ExpectStandardPalette();
  EXPECT_FALSE(session_.security.keyboardHooks.RebootGuardInstalled());
}

TEST_F(MainSequenceTest, NoBootInstallsTheGuardBeforeTheSignOn) {
  security::ConfigRecord r = ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C");
  r.NoBoot = true;
  InstallConfig(r);
  vc().OnWait([&] {
    EXPECT_TRUE(session_.security.keyboardHooks.RebootGuardInstalled());
    vc().Type("A\rB\rC\r");
  });
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
}

TEST_F(MainSequenceTest, FiftyLineModeIsUndoneAtTheEnd) {
  InstallConfig(ConfigWithQuestions(5, "Q1", "A", "Q2", "B", "Q3", "C"));
  vc().Type("A\rB\rC\r");
  MainSequenceHooks h = Hooks();
  h.runVault = [&](platform::Platform&, Session&) {
    EXPECT_TRUE(vc().platform().display->SetTallMode(true));
    EXPECT_EQ(vc().Screen().Rows(), 50);
    return true;
  };
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, h), 0);
  EXPECT_EQ(vc().Screen().Rows(), 25);
  EXPECT_FALSE(vc().platform().display->TallMode());
}

TEST_F(MainSequenceTest, SettingsThatCannotBeReadEndTheProgramBeforeTheScreenIsTouched) {
  WriteFileBytes("short");
  const std::string before = vc().Dump();
  EXPECT_EQ(ExitCodeOf([&] { RunMainSequence(vc().platform(), session_, Hooks()); }), 0);
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_EQ(order_, "");
  const auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "error reading Arca config");
}

// Every refusal before the sign-on: exit code 1, one line for standard error, and nothing
// on screen, on disk or in the engine has been touched.
class StartRefusalTest : public MainSequenceTest {
 protected:
  void ExpectRefused(const std::string& line) {
    const std::string before = vc().Dump();
    EXPECT_EQ(ExitCodeOf([&] { RunMainSequence(vc().platform(), session_, Hooks()); }), 1);
    EXPECT_EQ(order_, "");
    EXPECT_EQ(vc().Dump(), before);
    const auto messages = platform::TakeExitMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].first) << "standard error";
    EXPECT_EQ(messages[0].second, "tresorium: " + line);
  }
  // An AR.DAT header (slot 0 of 239 bytes) with NumRec slots of which free are deleted.
  void WriteDataFile(int32_t numRec, int32_t free) {
    std::string slot0(239, '\0');
    auto put = [&](int at, int32_t v) {
      for (int i = 0; i < 4; ++i) slot0[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0, free > 0 ? 1 : -1);
    put(4, free);
    put(8, numRec);
    put(12, 239);
    put(16, 1);
    WriteFileBytes(slot0 + std::string(239 * numRec, 'r'), "AR.DAT");
  }
};

TEST_F(StartRefusalTest, DataDirectoryWritableByOthersIsRefusedGroupIncluded) {
  for (mode_t mode : {0770, 0707, 0777, 0720}) {
    ASSERT_EQ(chmod(dir_.c_str(), mode), 0);
    ExpectRefused(DirectoryOthersCanWrite());
    EXPECT_FALSE(FileBytes()) << "no settings were created";
  }
  for (mode_t mode : {0700, 0755, 0500 | 0200}) {
    ASSERT_EQ(chmod(dir_.c_str(), mode), 0);
    vc().OnWait([&] { vc().Keys("Esc"); });  // the first start's questions editor
    EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0) << std::oct << mode;
    ASSERT_EQ(unlink(security::kConfigFileName), 0);
    order_.clear();
  }
}

TEST_F(StartRefusalTest, DataDirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  ExpectRefused(DirectoryOfAnotherUser());
  ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
}

// Another TRESORIUM holds the directory: refused before the sign-on, naming its process.
TEST_F(StartRefusalTest, SecondCopyIsRefusedNamingTheFirst) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const int fd = open(".", O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ExpectRefused(RecordsOpenElsewhere(other));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_NE(RecordsOpenElsewhere(0).find("another TRESORIUM; end"), std::string::npos);
}

// Anybody who may read the directory (0755 is allowed) can take its lock: another user doing
// so is named as such, with the way to keep him out, not taken for a second copy of ours.
TEST_F(StartRefusalTest, LockHeldByAnotherUserIsNamedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can lock as another user";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = open(".", O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ExpectRefused(DirectoryLockedByAnotherUser(other));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
}

// The lock is the directory's, so it is held from the start, before any file exists, and a
// run that ends in order lets the next one in.
TEST_F(StartRefusalTest, LockIsHeldDuringTheRunAndFreedAtItsEnd) {
  vc().OnWait([&] { vc().Keys("Esc"); });
  MainSequenceHooks h = Hooks();
  bool lockedDuringRun = false;
  h.runVault = [&](platform::Platform&, Session&) {
    const int fd = open(".", O_RDONLY);
    lockedDuringRun = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return true;
  };
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, h), 0);
  EXPECT_TRUE(lockedDuringRun);
  const int fd = open(".", O_RDONLY);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// A run that ends by an exit (a system error, a signal) lets the next one in as soon as the
// machine's exit chain has run, while the session that held the lock still lives.
TEST_F(StartRefusalTest, LockOfARunThatExitsIsFreedByTheExitChain) {
  vc().OnWait([&] { vc().Keys("Esc"); });
  MainSequenceHooks h = Hooks();
  h.runVault = [](platform::Platform&, Session&) -> bool { throw platform::ProgramExit{1}; };
  EXPECT_EQ(ExitCodeOf([&] { RunMainSequence(vc().platform(), session_, h); }), 1);
  auto locked = [] {
    const int fd = open(".", O_RDONLY);
    const bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return refused;
  };
  EXPECT_TRUE(locked());
  vc().Exits().Run();
  EXPECT_FALSE(locked());
}

TEST_F(StartRefusalTest, LeftoverReportIsWipedBeforeTheSignOn) {
  InstallConfig(ConfigWithQuestions(777, "q1", "a", "q2", "b", "q3", "c"));
  WriteFileBytes("records in clear", "temp.doc");
  WriteFileBytes("more of them", "TMP00000.$$$");
  const int keptOpen = open("temp.doc", O_RDONLY);
  bool goneAtSignOn = false;
  vc().OnWait([&] {
    goneAtSignOn = !FileBytes("temp.doc") && !FileBytes("TMP00000.$$$");
    vc().Keys("Esc");
  });
  vc().SetWaitHook([&] { vc().Keys("Esc"); });  // wrong answers until the sign-on gives up
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(order_, "engine modules ");
  EXPECT_TRUE(goneAtSignOn);
  struct stat st;
  ASSERT_EQ(fstat(keptOpen, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  close(keptOpen);
}

// A settings file without a seed over a record file that holds records is not a first start:
// a new seed would turn every record to garbage for good.
TEST_F(StartRefusalTest, SeedlessSettingsOverRecordsAreRefusedAndNothingChanges) {
  struct Case {
    bool settingsMissing;
    int32_t numRec, free;
    bool refused;
  };
  for (const Case c :
       {Case{false, 3, 0, true}, Case{true, 3, 0, true}, Case{false, 3, 1, true},
        Case{false, 1, 0, true}, Case{false, 2, 1, true},  // exactly one record
        Case{false, 2, 2, false}, Case{false, 0, 0, false}, Case{true, 0, 0, false}}) {
    InstallConfig(security::DefaultConfig());
    if (c.settingsMissing) {
      ASSERT_EQ(unlink(security::kConfigFileName), 0);
    }
    WriteDataFile(c.numRec, c.free);
    const auto settingsBefore = FileBytes();
    const auto dataBefore = FileBytes("AR.DAT");
    if (c.refused) {
      ExpectRefused(SeedlessSettingsOverRecords(c.settingsMissing));
      EXPECT_EQ(FileBytes(), settingsBefore);
      EXPECT_FALSE(session_.security.firstRun);
    } else {
      vc().OnWait([&] { vc().Keys("Esc"); });
      EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
      EXPECT_NE(session_.security.settings.KeySeed, 0u);
    }
    EXPECT_EQ(FileBytes("AR.DAT"), dataBefore);
    order_.clear();
  }
  // The line names the file and what to do.
  EXPECT_EQ(SeedlessSettingsOverRecords(false).substr(0, 30), "ArcaCF.DAT holds no key seed, ");
}

// Lets user uid read the file through its access control list (the file's mode keeps no
// read bit for group and others; the kernel puts the list's mask into the group bits). False
// where the file system keeps no such lists.
bool GrantReadByAcl(const std::string& name, uint32_t uid) {
  if (chmod(name.c_str(), 0600) != 0) return false;
  // system.posix_acl_access: a version word (2), then entries of tag, permissions and id.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u},   // the owner: read and write
                           {0x02, 4, uid},   // the named user: read
                           {0x04, 0, ~0u},   // the owning group: nothing
                           {0x10, 4, ~0u},   // the mask: read
                           {0x20, 0, ~0u}};  // others: nothing
  std::string value(4, '\0');
  value[0] = 2;
  for (const Entry& e : entries) {
    unsigned char b[8];
    for (int i = 0; i < 2; ++i) b[i] = static_cast<unsigned char>(e.tag >> (8 * i));
    for (int i = 0; i < 2; ++i) b[2 + i] = static_cast<unsigned char>(e.perm >> (8 * i));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(e.id >> (8 * i));
    value.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  if (setxattr(name.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) != 0)
    return false;
  struct stat st;
  return stat(name.c_str(), &st) == 0 && (st.st_mode & 0077) == 0040;
}

// The files the program reads and writes in place must be plain files of the user's that
// nobody else may write or read; a link counts as the file it leads to. Each refusal comes before
// the settings are read and leaves the planted thing as it was.
TEST_F(StartRefusalTest, ProgramFilesThatAreNotPlainFilesOfOurOwnAreRefused) {
  const std::string outside = tmp_.Dir() + "-outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  const std::string target = outside + "/target";
  enum class Plant {
    kFifo,
    kLinkToDevice,
    kLinkToDirectory,
    kOthersWrite,
    kGroupWrite,
    kLinkToOthersWrite,
    kForeign,
    kLinkToForeign,
    kOthersRead,
    kGroupRead,
    kLinkToOthersRead,
    kAclRead
  };
  struct Case {
    Plant plant;
    bool needsRoot;
  };
  const Case cases[] = {{Plant::kFifo, false},
                        {Plant::kLinkToDevice, false},
                        {Plant::kLinkToDirectory, false},
                        {Plant::kOthersWrite, false},
                        {Plant::kGroupWrite, false},
                        {Plant::kLinkToOthersWrite, false},
                        {Plant::kForeign, true},
                        {Plant::kLinkToForeign, true},
                        {Plant::kOthersRead, false},
                        {Plant::kGroupRead, false},
                        {Plant::kLinkToOthersRead, false},
                        {Plant::kAclRead, false}};
  for (const std::string name : {"ArcaCF.DAT", "AR.DAT", "AR.IX", "AR.SAV", "AR.DIA"}) {
    for (const Case& c : cases) {
      if (c.needsRoot && geteuid() != 0) continue;
      SCOPED_TRACE(name + " plant " + std::to_string(static_cast<int>(c.plant)));
      unlink(name.c_str());
      unlink(target.c_str());
      rmdir(target.c_str());
      auto makeTarget = [&](mode_t mode, bool foreign) {
        const int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "victim", 6), 6);
        close(fd);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        if (foreign) {
          ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        }
      };
      std::string expected;
      switch (c.plant) {
        case Plant::kFifo:
          ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
          expected = FileNotPlain(name);
          break;
        case Plant::kLinkToDevice:
          ASSERT_EQ(symlink("/dev/zero", name.c_str()), 0);
          expected = FileNotPlain(name);
          break;
        case Plant::kLinkToDirectory:
          ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
          ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
          expected = FileNotPlain(name);
          break;
        case Plant::kOthersWrite:
        case Plant::kGroupWrite:
          WriteFileBytes("victim", name);
          ASSERT_EQ(chmod(name.c_str(), c.plant == Plant::kOthersWrite ? 0606 : 0620), 0);
          expected = FileOthersCanWrite(name);
          break;
        case Plant::kLinkToOthersWrite:
          makeTarget(0666, false);
          ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
          expected = FileOthersCanWrite(name);
          break;
        case Plant::kForeign:
          WriteFileBytes("victim", name);
          ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
          expected = FileOfAnotherUser(name);
          break;
        case Plant::kLinkToForeign:
          makeTarget(0600, true);
          ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
          expected = FileOfAnotherUser(name);
          break;
        case Plant::kOthersRead:
        case Plant::kGroupRead:
          WriteFileBytes("victim", name);
          ASSERT_EQ(chmod(name.c_str(), c.plant == Plant::kOthersRead ? 0604 : 0640), 0);
          expected = FileOthersCanRead(name);
          break;
        case Plant::kLinkToOthersRead:
          makeTarget(0644, false);
          ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
          expected = FileOthersCanRead(name);
          break;
        case Plant::kAclRead:
          WriteFileBytes("victim", name);
          if (!GrantReadByAcl(name, 65534)) continue;  // the file system keeps no lists
          expected = FileOthersCanRead(name);
          break;
      }
      ExpectRefused(expected);
      struct stat st;
      EXPECT_EQ(lstat(name.c_str(), &st), 0) << "the planted thing is left where it was";
      if (name != "ArcaCF.DAT") {
        EXPECT_FALSE(FileBytes()) << "no settings were created";
      }
      if (c.plant == Plant::kLinkToOthersWrite || c.plant == Plant::kLinkToForeign) {
        std::string bytes;
        std::getline(std::ifstream(target), bytes);
        EXPECT_EQ(bytes, "victim") << "the file the link leads to is untouched";
      }
      unlink(name.c_str());
    }
  }
  unlink(target.c_str());
  rmdir(target.c_str());
  rmdir(outside.c_str());

  // A link to a settings file of one's own elsewhere (on another disk, say) is used.
  InstallConfig(ConfigWithQuestions(777, "q1", "a", "q2", "b", "q3", "c"));
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_EQ(rename(security::kConfigFileName, target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), security::kConfigFileName), 0);
  vc().SetWaitHook([&] { vc().Keys("Esc"); });  // wrong answers until the sign-on gives up
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
  EXPECT_EQ(order_, "engine modules ");
  unlink(security::kConfigFileName);
  unlink(target.c_str());
  rmdir(outside.c_str());
}

// The names the program only creates afresh are never followed: a link, a pipe, a directory
// or somebody else's file there is refused at start, naming it, instead of stopping every
// Pack and start-up rebuild with a system error that does not. A plain file of one's own
// (the files of a Pack cut short, an old AR.MSG) is fine; a leftover report is wiped first,
// so only what that wipe cannot remove is left for the check.
TEST_F(StartRefusalTest, NamesTheProgramCreatesHoldNoLinkPipeOrDirectory) {
  enum class Plant { kFifo, kLinkToOwnFile, kDirectory, kOthersWrite, kOthersRead, kForeign, kOwn };
  struct Case {
    const char* name;
    Plant plant;
    bool refused;
  };
  std::vector<Case> cases;
  for (const char* name : {"AR.MSG", "AR$.DAT", "AR$.IX"})
    for (Plant p : {Plant::kFifo, Plant::kLinkToOwnFile, Plant::kDirectory, Plant::kOthersWrite,
                    Plant::kOthersRead, Plant::kForeign, Plant::kOwn})
      cases.push_back({name, p, p != Plant::kOwn});
  for (const char* name : {"temp.doc", "TMP00000.$$$"}) {
    cases.push_back({name, Plant::kDirectory, true});
    cases.push_back({name, Plant::kLinkToOwnFile, false});  // removed by the leftover wipe
  }
  const std::string own = tmp_.Dir() + "-own";
  for (const Case& c : cases) {
    if (c.plant == Plant::kForeign && geteuid() != 0) continue;
    const std::string name = c.name;
    SCOPED_TRACE(name + " plant " + std::to_string(static_cast<int>(c.plant)));
    std::ofstream(own) << "victim\n";
    std::string expected = FileNotPlain(name);
    switch (c.plant) {
      case Plant::kFifo:
        ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        break;
      case Plant::kLinkToOwnFile:
        ASSERT_EQ(symlink(own.c_str(), name.c_str()), 0);
        break;
      case Plant::kDirectory:
        ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
        break;
      case Plant::kOthersWrite:
        WriteFileBytes("old", name);
        ASSERT_EQ(chmod(name.c_str(), 0622), 0);
        expected = FileOthersCanWrite(name);
        break;
      case Plant::kOthersRead:
        WriteFileBytes("old", name);
        ASSERT_EQ(chmod(name.c_str(), 0644), 0);
        expected = FileOthersCanRead(name);
        break;
      case Plant::kForeign:
        WriteFileBytes("old", name);
        ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
        expected = FileOfAnotherUser(name);
        break;
      case Plant::kOwn:
        WriteFileBytes("old", name);
        break;
    }
    if (c.refused) {
      ExpectRefused(expected);
      struct stat st;
      EXPECT_EQ(lstat(name.c_str(), &st), 0) << "the planted thing is left where it was";
      EXPECT_FALSE(FileBytes()) << "no settings were created";
    } else {
      vc().OnWait([&] { vc().Keys("Esc"); });  // the first start's questions editor
      EXPECT_EQ(RunMainSequence(vc().platform(), session_, Hooks()), 0);
      ASSERT_EQ(unlink(security::kConfigFileName), 0);
      order_.clear();
    }
    std::string bytes;
    std::getline(std::ifstream(own), bytes);
    EXPECT_EQ(bytes, "victim") << "the file a link leads to is untouched";
    unlink(name.c_str());
    rmdir(name.c_str());
    unlink(own.c_str());
  }
}

TEST(MainSequenceMono, NoPaletteOrBorderIsWrittenButBlinkGoesOff) {
  platform::VirtualConsole vc(25, platform::AdapterClass::kMono, false);
  vc.Screen().SetPalette(5, 0x2A);  // a value the program must not touch
  SetupPalette(*vc.platform().display);
  EXPECT_FALSE(vc.Screen().Blink());
  RestorePalette(*vc.platform().display, ' ');
  EXPECT_EQ(vc.Screen().Palette(5), 0x2A);
  EXPECT_EQ(vc.Screen().Palette(2), platform::kDefaultPalette[2]);
  EXPECT_EQ(vc.Screen().Border(), 0x00);
}

}  // namespace
}  // namespace tres::shell
