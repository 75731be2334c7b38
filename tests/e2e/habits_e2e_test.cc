// The command line of the real program in a real terminal: the first start in a data directory
// named as DIR from elsewhere, then --import, --export and --backup, each after the sign-on
// (three empty answers), each ending with its exit code; the files they leave are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = 8000;

class HabitsE2eTest : public ::testing::Test {
 protected:
  std::string Program() const { return "'" + BuildPath("tresorium") + "'"; }
  // Runs the program in the data directory with the arguments, signs on with three empty
  // answers and returns its exit status.
  int RunSignedOn(const std::string& args) {
    TmuxSession::Options o;
    o.workDir = dir_;
    TmuxSession s(Program() + " " + args, o);
    EXPECT_TRUE(s.WaitForText("-->", kWaitMs)) << s.Capture();
    for (int i = 0; i < 3; ++i) s.KeyPaced("Enter", 300);
    return s.WaitForExit(kWaitMs * 2);
  }
  std::string Read(const std::string& name) const { return cwd_.ReadFile(name); }

  tres::testsupport::ScopedTempDir cwd_{"tres-habits-e2e"};
  const std::string& dir_ = cwd_.Dir();
};

TEST_F(HabitsE2eTest, DirImportExportAndBackupFromTheCommandLine) {
  {
    // The first start, in DIR given from another directory: the questions editor, saved
    // empty, then no record added.
    tres::testsupport::ScopedTempDir elsewhere("tres-habits-elsewhere");
    TmuxSession::Options o;
    o.workDir = elsewhere.Dir();
    TmuxSession s(Program() + " '" + dir_ + "'", o);
    ASSERT_TRUE(s.WaitForText("TRESORIUM Edit SignOn", kWaitMs)) << s.Capture();
    s.KeyPaced("F5");
    ASSERT_TRUE(s.WaitForText("Nothing Found", kWaitMs)) << s.Capture();
    s.KeyPaced("Space");
    ASSERT_TRUE(s.WaitForText("Add a record?", kWaitMs)) << s.Capture();
    s.KeyPaced("Enter");
    ASSERT_TRUE(s.WaitForText("TRESORIUM Data Add", kWaitMs)) << s.Capture();
    // What a field cannot take is named on the message line: a character code page 437
    // cannot hold, and a paste longer than the field.
    s.Paste("ab\xE2\x82\xAC");
    ASSERT_TRUE(s.WaitForText("U+20AC cannot be stored", kWaitMs)) << s.Capture();
    s.KeyPaced("Tab");
    s.KeyPaced("Tab");
    s.Paste(std::string(66, 'k'));
    ASSERT_TRUE(s.WaitForText("12 characters not stored: the field holds 54", kWaitMs))
        << s.Capture();
    s.KeyPaced("Escape");
    ASSERT_TRUE(s.WaitForTextGone("TRESORIUM Data Add", kWaitMs)) << s.Capture();
    EXPECT_EQ(s.WaitForExit(kWaitMs), 0) << s.Capture();
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/ArcaCF.DAT").c_str(), &st), 0) << "the files are made in DIR";

  std::ofstream(dir_ + "/in.csv") << "Title,Username,Password,URL,Notes\n"
                                     "bank,alice,s3cr\xC3\xA9t pw,https://bank.example,\n"
                                     "mail,bob,\"a,b\",,\n";
  EXPECT_EQ(RunSignedOn("--import in.csv"), 0);
  EXPECT_EQ(RunSignedOn("--export out.csv"), 0);
  EXPECT_EQ(Read("out.csv"),
            "code,description,data\r\n"
            "bank,alice https://bank.example,s3cr\xC3\xA9t pw\r\n"
            "mail,bob,\"a,b\"\r\n");
  ASSERT_EQ(stat((dir_ + "/out.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(RunSignedOn("--export out.csv"), 1);  // never over an existing file

  EXPECT_EQ(RunSignedOn("--backup bk"), 0);
  ASSERT_EQ(stat((dir_ + "/bk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Read("bk/AR.DAT"), Read("AR.DAT"));
  EXPECT_EQ(RunSignedOn("--backup bk"), 1);  // it holds a vault now

  // A refused import adds nothing.
  std::ofstream(dir_ + "/bad.csv") << "code,description,data\nok,d,p\ntoolongcode,d,p\n";
  const std::string before = Read("AR.DAT");
  EXPECT_EQ(RunSignedOn("--import bad.csv"), 1);
  EXPECT_EQ(Read("AR.DAT"), before);
}

}  // namespace
