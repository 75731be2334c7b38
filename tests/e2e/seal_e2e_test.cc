// The real program with --seal and --unseal in a real terminal (tmux): a new directory made a
// sealed vault, a record added after the sealed sign-on, the files checked (no answer, no
// text in clear), --seal refused on the sealed vault, and --unseal back to the scrambled form.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 10000;  // a sealed start derives its key (about half a second)

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

class SealE2eTest : public ::testing::Test {
 protected:
  std::unique_ptr<TmuxSession> Start(const std::string& args = "") {
    TmuxSession::Options o;
    o.workDir = cwd_.Dir();
    return std::make_unique<TmuxSession>(BuildPath("tresorium") + args, o);
  }
  void SignOn(TmuxSession& s) {
    WAIT_FOR(s, "Pet?");
    s.TypePaced("Rex");
    s.KeyPaced("Enter");
    s.KeyPaced("Enter");
    s.KeyPaced("Enter");
  }
  tres::testsupport::ScopedTempDir cwd_{"tres-seal-e2e"};
};

TEST_F(SealE2eTest, ANewSealedVaultItsRecordAndBackToScrambled) {
  {
    auto s = Start(" --seal");
    WAIT_FOR(*s, "TRESORIUM Edit SignOn");
    s->TypePaced("pet?");
    s->KeyPaced("Tab");
    s->TypePaced("rex");
    s->KeyPaced("F5");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
    EXPECT_NE(s->Capture().find("0 records sealed"), std::string::npos) << s->Capture();
  }
  {
    auto s = Start();
    SignOn(*s);
    ASSERT_NO_FATAL_FAILURE(
        tres::testsupport::AddFirstRecord(*s, "bank", "current account", "pin 4711 secret"));
    WAIT_FOR(*s, "Current Account");
    s->KeyPaced("F7");
    WAIT_FOR(*s, "Records Active:1, Records Deleted:0, Vault Sealed. Press any key...");
    s->KeyPaced("Space");
    s->KeyPaced("Escape");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  }
  const std::string settings = cwd_.ReadFile("ArcaCF.DAT");
  ASSERT_GE(settings.size(), 1004u);
  EXPECT_EQ(settings.substr(187, 183), std::string(183, '\0'));  // no answer stored
  EXPECT_EQ(settings.substr(493, 7), "TreSeal");
  const std::string records = cwd_.ReadFile("AR.DAT");
  EXPECT_EQ(records.find("4711"), std::string::npos);
  EXPECT_EQ(records.find("Account"), std::string::npos);
  {
    auto s = Start(" --seal");
    EXPECT_EQ(s->WaitForExit(kWaitMs), 1);
    EXPECT_NE(s->Capture().find("the vault is sealed already"), std::string::npos) << s->Capture();
  }
  {
    auto s = Start(" --unseal");
    SignOn(*s);
    EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
    EXPECT_NE(s->Capture().find("1 records unsealed"), std::string::npos) << s->Capture();
  }
  EXPECT_EQ(cwd_.ReadFile("ArcaCF.DAT").substr(493, 7), std::string(7, '\0'));
}

}  // namespace
