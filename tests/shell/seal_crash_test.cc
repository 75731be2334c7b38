// --seal, --unseal and F4 on a sealed vault, cut off at every step: killed (what was written
// stays), and the power lost (only what was made durable stays, the last write torn after each
// of its sectors). The next start must take the user's answers (for F4 the old or the new
// ones), open the vault and show every record with its texts; running the command again then
// finishes the job.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "security/seal.h"
#include "security/sign_on_editor.h"
#include "shell/record_texts.h"
#include "shell/seal_command.h"
#include "support/seal_start.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

using security::SealState;

using testing::Answers;
using testing::Listing;
using testing::ListVault;
using testing::SignOnWith;

const Answers kOld = {"Alpha", "Bravo", "Charlie"};
const Answers kNew = {"D", "E", "F"};

enum class Op { kSeal, kUnseal, kF4 };

class SealCrashTest : public testing::ShellTest {
 protected:
  SealCrashTest() {
    CloseFile();
    faults_.PassSyncs(false);
    vc().SetFiles(&faults_);
    vc().SetWaitHook([this] { vc().Keys("Enter"); });  // a system error's window
    security::ConfigRecord& c = security().settings;
    c.KeySeed = testing::kTestSeed;
    const uint32_t k1 = keys().key1, k2 = keys().key2;
    c.Answer1 = security::Scramble(security::Scramble(kOld[0], k1), k2);
    c.Answer2 = security::Scramble(security::Scramble(kOld[1], k1), k2);
    c.Answer3 = security::Scramble(security::Scramble(kOld[2], k1), k2);
    const security::ConfigBytes b = security::EncodeConfig(c);
    std::ofstream(security::kConfigFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    security::LoadConfig(machineFiles(), security().settings);
    OpenFile();
    for (int i = 0; i < 24; ++i) {
      char code[9];
      std::snprintf(code, sizeof code, "r%02d", i);
      Add(code, std::string("about ") + code, std::string("secret ") + code);
      expected_[code] = std::string("about ") + code + "|secret " + code;
    }
    CloseFile();
    scrambled_ = Snapshot();
    RunSealCommand(vc().platform(), SealCommand::kSeal, security::SealPolicy::ForTests(),
                   security());
    sealed_ = Snapshot();
    Forget();
  }
  ~SealCrashTest() override {
    Forget();
    vc().SetFiles(nullptr);
  }

  using Files = std::map<std::string, std::string>;
  static Files Snapshot() {
    Files f;
    for (const char* name : {"AR.DAT", "AR.IX", security::kConfigFileName}) {
      std::ifstream in(name, std::ios::binary);
      f[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return f;
  }
  static void Put(const Files& files) {
    for (const char* name :
         {"AR.DAT", "AR.IX", "AR.SAV", "AR.MSG", "AR$.DAT", "AR$.IX", "ArcaCF.$$$"})
      std::filesystem::remove(name);
    for (const auto& [name, bytes] : files) std::ofstream(name, std::ios::binary) << bytes;
  }
  void Forget() {
    security().seal.ForgetKeys();
    security().seal.state = SealState::kNone;
    platform::TakeExitMessages();
  }
  // The end of a process: files the engine still holds dropped, the engine started afresh.
  void EndProcess() {
    engine::AbandonAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::InitializeNetIsam(machine(), 0, engine::kProgramHeapSpec, 0);
    Forget();
  }

  void RunOp(Op op) {
    switch (op) {
      case Op::kSeal:
      case Op::kUnseal:
        RunSealCommand(vc().platform(), op == Op::kSeal ? SealCommand::kSeal : SealCommand::kUnseal,
                       security::SealPolicy::ForTests(), security());
        break;
      case Op::kF4:
        vc().Keys("Down");
        vc().Type(kNew[0]);
        vc().Keys("Down Down");
        vc().Type(kNew[1]);
        vc().Keys("Down Down");
        vc().Type(kNew[2]);
        vc().Keys("F5");
        security::SignOnEditor(machine(), security());
        break;
    }
  }

  // One cut-off run of op from its starting files; false when the cut came after the end.
  // Then the next start and, for the commands, the command run again to its end.
  bool CutOffRun(Op op, int step, int tornSectors, bool powerLoss, int* runs) {
    Put(op == Op::kSeal ? scrambled_ : sealed_);
    EndProcess();
    // The sign-on of the run itself.
    if (SignOnWith(machine(), {kOld}, security()) != 0) {
      ADD_FAILURE() << "the starting vault does not take its answers";
      return false;
    }
    faults_.TrackDurability(true);
    if (powerLoss) {
      faults_.CrashAtStep(step, tornSectors);
    } else {
      faults_.DieAtStep(step);
    }
    try {
      RunOp(op);
    } catch (const platform::ProgramExit&) {
    }
    const bool cut = faults_.Crashed();
    lastSectors_ = faults_.LastWriteSectors();
    faults_.TrackDurability(false);
    faults_.Restore();
    EndProcess();
    ++*runs;

    const std::vector<Answers> sets =
        op == Op::kF4 ? std::vector<Answers>{kOld, kNew} : std::vector<Answers>{kOld};
    const int taken = SignOnWith(machine(), sets, security());
    EXPECT_GE(taken, 0) << "the next start takes none of the user's answer sets";
    const Listing listed = ListVault(machine(), security());
    EXPECT_EQ(listed, expected_);
    if (op != Op::kF4 && taken >= 0) {
      // The command again finishes the job.
      RunOp(op);
      const SealState want = op == Op::kSeal ? SealState::kSealed : SealState::kNone;
      EXPECT_EQ(security::StateOf(security().settings.raw), want);
      EndProcess();
      EXPECT_EQ(SignOnWith(machine(), {kOld}, security()), 0);
      EXPECT_EQ(ListVault(machine(), security()), expected_);
      if (op == Op::kUnseal) {
        EXPECT_EQ(Snapshot().at("ArcaCF.DAT"), scrambled_.at("ArcaCF.DAT"));
      }
    }
    return cut;
  }

  platform::FaultFileSystem faults_{platform::PosixFiles()};
  Listing expected_;
  Files scrambled_, sealed_;
  int lastSectors_ = 0;
};

constexpr const char* kOpNames[] = {"--seal", "--unseal", "F4"};

TEST_F(SealCrashTest, AKillAtAnyStepLeavesAVaultThatOpensAndTheCommandAgainFinishes) {
  for (Op op : {Op::kSeal, Op::kUnseal, Op::kF4}) {
    int runs = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(kOpNames[static_cast<int>(op)]) + ", killed at step " +
                   std::to_string(n));
      if (!CutOffRun(op, n, 0, false, &runs) || HasFailure()) break;
      ASSERT_LT(n, 3000);
    }
    std::printf("kill at every step, %s: %d runs\n", kOpNames[static_cast<int>(op)], runs);
  }
}

TEST_F(SealCrashTest, PowerLossAtAnyStepLeavesAVaultThatOpensAndTheCommandAgainFinishes) {
  for (Op op : {Op::kSeal, Op::kUnseal, Op::kF4}) {
    int runs = 0;
    for (int n = 1;; ++n) {
      bool more = false;
      for (int sectors = 0;; ++sectors) {
        SCOPED_TRACE(std::string(kOpNames[static_cast<int>(op)]) + ", power lost at step " +
                     std::to_string(n) + ", torn after " + std::to_string(sectors) + " sectors");
        more = CutOffRun(op, n, sectors, true, &runs);
        if (!more || sectors + 1 >= lastSectors_ || HasFailure()) break;
      }
      if (!more || HasFailure()) break;
      ASSERT_LT(n, 3000);
    }
    std::printf("power loss at every step, %s: %d runs\n", kOpNames[static_cast<int>(op)], runs);
  }
}

}  // namespace
}  // namespace tres::shell
