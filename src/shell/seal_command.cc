#include "shell/seal_command.h"

#include <algorithm>

#include "access/record_file.h"
#include "security/config.h"
#include "security/scrambler.h"
#include "shell/record_texts.h"
#include "ui/message_line.h"

namespace tres::shell {

namespace {

using security::ConfigRecord;
using security::SealState;

std::string* AnswerField(ConfigRecord& c, int n) {
  std::string* fields[] = {&c.Answer1, &c.Answer2, &c.Answer3};
  return fields[n];
}

// The answer fields of the record zeroed whole: no byte of an answer stays in the file.
void ZeroAnswers(ConfigRecord& c) {
  namespace off = security::config_offset;
  for (int n = 0; n < 3; ++n) platform::ClearSecret(*AnswerField(c, n));
  for (std::size_t at : {off::kAnswer1, off::kAnswer2, off::kAnswer3})
    std::fill_n(c.raw.begin() + static_cast<std::ptrdiff_t>(at), security::kAnswerMax + 1, 0);
}

void StoreState(platform::FileSystem& fs, security::SecurityState& sec, SealState state) {
  security::VaultSealState& seal = sec.seal;
  security::WriteKeyBlock(sec.settings.raw, seal.keys->Wrap(state));
  security::SaveConfig(fs, sec.settings);
  seal.state = state;
}

// Step 2: the pack with the transform; the number of records the vault holds afterwards.
bool PackWith(platform::Platform& machine, const access::RebuildTransform& transform,
              int32_t* records) {
  std::unique_ptr<access::ArcaFile> file = access::ArcaFile::Create(machine);
  if (!file) return false;
  const bool ok = file->Rebuild(file->RecBuf, transform);
  *records = ok ? file->FileUsedRecs() : 0;
  file->Done();
  return ok;
}

void Seal(platform::Platform& machine, const security::SealPolicy& policy,
          security::SecurityState& sec) {
  const security::ScrambleKeys& k = sec.keys;
  security::VaultSealState& seal = sec.seal;
  ConfigRecord& c = sec.settings;
  if (!seal.keys) {
    // A scrambled vault: the sign-on compared the stored answers, so they are the user's.
    std::string answers[3];
    platform::SecretText a0(answers[0]), a1(answers[1]), a2(answers[2]);
    for (int n = 0; n < 3; ++n)
      answers[n] = security::Scramble(security::Scramble(*AnswerField(c, n), k.key2), k.key1);
    ui::ShowMessage(ui::Context(machine), " Choosing the cost of the key derivation...");
    machine.display->Refresh();
    const security::KdfParams params = security::Calibrate(policy, *machine.clock);
    seal.SetKeys(security::VaultKeys::Make({{answers[0], answers[1], answers[2]}}, params),
                 machine.exitChain);
    // Into the file in place, the magic last: the file that holds the answers stays the one
    // whose answers step 3 wipes.
    security::WriteKeyBlock(c.raw, seal.keys->Wrap(SealState::kSealing));
    security::InstallKeyBlock(platform::FilesOf(machine), c);
    seal.state = SealState::kSealing;
  }
  if (seal.state != SealState::kSealing)
    StoreState(platform::FilesOf(machine), sec, SealState::kSealing);
  ui::ShowMessage(ui::Context(machine), " Sealing the records...");
  SealCounts counts;
  int32_t records = 0;
  if (!PackWith(machine, SealTransform(counts, sec), &records)) return;
  // The answers go from the file in place first (nothing reads them in the sealing state),
  // so that the old file's blocks do not keep them once the new file replaces it.
  security::WipeStoredAnswers(platform::FilesOf(machine));
  ZeroAnswers(c);
  StoreState(platform::FilesOf(machine), sec, SealState::kSealed);
  platform::QueueExitMessage(false, SealCommandResult(SealCommand::kSeal, records, counts.damaged));
}

void Unseal(platform::Platform& machine, security::SecurityState& sec) {
  const security::ScrambleKeys& k = sec.keys;
  security::VaultSealState& seal = sec.seal;
  ConfigRecord& c = sec.settings;
  if (!seal.keys) return;  // only a sealed sign-on leads here, and it set the keys
  security::VaultKeys& keys = *seal.keys;
  if (seal.state != SealState::kUnsealing) {
    for (int n = 0; n < 3; ++n) {
      std::string answer = keys.Answer(n);
      *AnswerField(c, n) = security::Scramble(security::Scramble(answer, k.key1), k.key2);
      platform::ClearSecret(answer);
    }
    StoreState(platform::FilesOf(machine), sec, SealState::kUnsealing);
  }
  ui::ShowMessage(ui::Context(machine), " Unsealing the records...");
  SealCounts counts;
  int32_t records = 0;
  if (!PackWith(machine, UnsealTransform(counts, sec), &records)) return;
  security::ClearKeyBlock(c.raw);
  security::SaveConfig(platform::FilesOf(machine), c);
  seal.state = SealState::kNone;
  seal.ForgetKeys();
  platform::QueueExitMessage(false,
                             SealCommandResult(SealCommand::kUnseal, records, counts.damaged));
}

}  // namespace

std::string AlreadySealed() {
  return "the vault is sealed already; nothing was changed";
}
std::string NotSealed() {
  return "the vault is not sealed; nothing was changed";
}

std::string SealCommandResult(SealCommand command, int32_t records, int32_t damaged) {
  std::string line = std::to_string(records) +
                     (command == SealCommand::kSeal ? " records sealed" : " records unsealed");
  if (damaged > 0) line += " (" + std::to_string(damaged) + " damaged, left as they were)";
  return line;
}

void RefuseSealCommandIfDone(SealCommand command, const ConfigRecord& settings) {
  const SealState state = security::StateOf(settings.raw);
  const bool done =
      command == SealCommand::kSeal ? state == SealState::kSealed : state == SealState::kNone;
  if (!done) return;
  platform::QueueExitMessage(
      true, "tresorium: " + (command == SealCommand::kSeal ? AlreadySealed() : NotSealed()));
  throw platform::ProgramExit{1};
}

bool RunSealCommand(platform::Platform& machine, SealCommand command,
                    const security::SealPolicy& policy, security::SecurityState& sec) {
  // A vault in the requested form already was refused before the sign-on; nothing to do.
  const SealState target = command == SealCommand::kSeal ? SealState::kSealed : SealState::kNone;
  if (sec.seal.state == target) return false;
  if (command == SealCommand::kSeal) {
    Seal(machine, policy, sec);
  } else {
    Unseal(machine, sec);
  }
  return false;
}

}  // namespace tres::shell
