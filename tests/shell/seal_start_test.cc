// The whole program with --seal in a new directory: the first start as usual, then a sealed
// vault; the next start signs on with the answers and has the key; --seal again is refused.
#include <gtest/gtest.h>

#include "engine/netisam.h"
#include "security/config.h"
#include "security/seal.h"
#include "shell/main_sequence.h"
#include "shell/seal_command.h"
#include "support/security_fixture.h"

namespace tres::shell {
namespace {

class SealStartTest : public security::testing::SecurityTest {
 protected:
  SealStartTest() { engine::InitializeNetIsam(machine(), 0, engine::kProgramHeapSpec, 0); }
  ~SealStartTest() override {
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
  }
  static MainSequenceHooks Seal() {
    MainSequenceHooks h;
    h.afterSettings = [](Session& s) {
      RefuseSealCommandIfDone(SealCommand::kSeal, s.security.settings);
    };
    h.runVault = [](platform::Platform& m, Session& s) {
      return RunSealCommand(m, SealCommand::kSeal, security::SealPolicy::ForTests(), s.security);
    };
    return h;
  }
  Session session_;
};

TEST_F(SealStartTest, ANewDirectoryBecomesASealedVault) {
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(9, 29, 23), " TRESORIUM Edit SignOn ") << vc().Dump();
    vc().Type("pet?\rrex");
    vc().Keys("F5");
  });
  platform::TakeExitMessages();
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, Seal()), 0);
  const auto said = platform::TakeExitMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], std::make_pair(false, std::string("0 records sealed")));
  const std::string bytes = *FileBytes();
  security::ConfigBytes raw{};
  std::copy_n(bytes.begin(), raw.size(), raw.begin());
  EXPECT_EQ(security::StateOf(raw), security::SealState::kSealed);
  EXPECT_EQ(bytes.substr(187, 183), std::string(183, '\0'));  // "Rex" is nowhere
  session_.security.seal.ForgetKeys();

  // The next start: the answers unlock the key, and the vault is the run's.
  vc().Type("Rex\r\r\r");
  MainSequenceHooks next;
  bool keyed = false;
  next.runVault = [&keyed](platform::Platform&, Session& s) {
    keyed = s.security.seal.keys != nullptr;
    return false;
  };
  EXPECT_EQ(RunMainSequence(vc().platform(), session_, next), 0);
  EXPECT_TRUE(keyed);
  EXPECT_EQ(vc().Beeps().size(), 0u);

  // --seal again: refused before the sign-on, nothing changed.
  EXPECT_EQ(ExitCodeOf([&] { RunMainSequence(vc().platform(), session_, Seal()); }), 1);
  EXPECT_EQ(platform::TakeExitMessages().at(0).second, "tresorium: " + AlreadySealed());
  EXPECT_EQ(*FileBytes(), bytes);
}

}  // namespace
}  // namespace tres::shell
