// `tresorium --check`: the vault's files as they are, every key against its record, the lines
// queued for standard output and exit code 1 when they are not sound.
#include <gtest/gtest.h>

#include "shell/session.h"
#include "support/access_fixture.h"

namespace tres::shell {
namespace {

class CheckVaultTest : public access::testing::AccessTest {
 protected:
  // Runs the check: its exit code (0 when it returned) and the lines it queued.
  int Check(std::vector<std::string>* lines) {
    platform::TakeExitMessages();
    int code = 0;
    Session session;
    try {
      EXPECT_FALSE(CheckVault(vc().platform(), session));
    } catch (const platform::ProgramExit& e) {
      code = e.code;
    }
    for (const auto& [toStderr, line] : platform::TakeExitMessages()) {
      EXPECT_FALSE(toStderr);
      lines->push_back(line);
    }
    return code;
  }
};

TEST_F(CheckVaultTest, SoundDamagedAndMissingVaults) {
  std::vector<std::string> lines;
  EXPECT_EQ(Check(&lines), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("AR.DAT, AR.IX: no vault", 0), 0u) << lines[0];

  {
    auto f = access::ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Add(*f, "alpha", "first"));
    ASSERT_TRUE(Add(*f, "beta", "second"));
    f->Done();
  }
  lines.clear();
  EXPECT_EQ(Check(&lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"AR.DAT, AR.IX: sound"});

  // The code of the record in slot 1 changed behind the index: the trees and counts are
  // still sound, but its key is no longer the one the index holds.
  WriteBytesAt("AR.DAT", 239 + 5, "z");
  lines.clear();
  EXPECT_EQ(Check(&lines), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("whose record has the key"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "AR.DAT, AR.IX: damaged");
}

}  // namespace
}  // namespace tres::shell
