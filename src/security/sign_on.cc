#include "security/sign_on.h"

#include <string>

#include "platform/platform.h"
#include "security/config.h"
#include "security/help.h"
#include "security/scrambler.h"
#include "security/seal.h"
#include "ui/entry_screen.h"
#include "ui/message_line.h"

namespace tres::security {

namespace {

// The seed of a new installation: the tick count since midnight, never 0.
uint32_t NewKeySeed(platform::Clock& clock) {
  uint32_t ticks = clock.TicksSinceMidnight();
  while (ticks == 0) {
    clock.DelayMs(55);  // about one tick
    ticks = clock.TicksSinceMidnight();
  }
  return ticks;
}

// Tries the three answers on the settings' key block; on success the keys are the run's.
UnlockResult UnlockSealedVault(platform::Platform& machine, SecurityState& state,
                               const std::string (&typed)[3]) {
  VaultSealState& seal = state.seal;
  const std::optional<KeyBlock> block = ReadKeyBlock(state.settings.raw);
  if (!block) return UnlockResult::kDamagedBlock;
  const ui::Context ctx(machine);
  ui::ShowMessage(ctx, " Checking the answers...");
  machine.display->Refresh();
  std::unique_ptr<VaultKeys> keys;
  const UnlockResult r = VaultKeys::Unlock(*block, {{typed[0], typed[1], typed[2]}}, &keys);
  ui::ShowMessage(ctx, "");
  if (r == UnlockResult::kOpened) seal.SetKeys(std::move(keys), machine.exitChain);
  return r;
}

}  // namespace

bool SignOnCheck(platform::Platform& machine, SecurityState& state) {
  ConfigRecord& c = state.settings;
  if (c.KeySeed == 0) {
    c.KeySeed = NewKeySeed(*machine.clock);
    SaveConfig(platform::FilesOf(machine), c);
    state.firstRun = true;
    return true;
  }
  state.keys = DeriveScrambleKeys(c.KeySeed);
  const ScrambleKeys& k = state.keys;
  state.seal.state = StateOf(c.raw);
  const bool sealed = state.seal.Sealed();

  const ui::Context ctx(machine);
  ui::EntryScreen screen(ctx, 6, 7, 74, 14, ui::MainListColours());
  screen.SetCapitalise(c.Capitals);
  screen.SetFrame(ui::kSingleFrame);
  screen.AddHeader(" TRESORIUM ", ui::HeaderPos::kTopCentre);
  std::string question, answer, expected;
  // The plain question, the typed answer and the expected one go as soon as the check ends.
  platform::SecretText clearQuestion(question), clearAnswer(answer), clearExpected(expected);
  const int questionField = screen.AddStringField("", 3, 4, 3, 4, std::string(60, 'X'), 60, 200,
                                                  ui::StringRef::Of(&question));
  screen.SetFieldOptions(questionField, ui::field::kProtected, true);
  const int answerField = screen.AddStringField("-->", 4, 4, 4, 9, std::string(kAnswerMax, 'x'), 50,
                                                200, ui::StringRef::Of(&answer));
  if (!c.ShowPswd) screen.SetFieldOptions(answerField, ui::field::kHidden, true);
  screen.SetEdgeMode(ui::EdgeMode::kExit);
  screen.SetErrorProc([&ctx](uint16_t, std::string_view) { ui::ErrorBeep(ctx); });
  screen.Commands().SetHelpProc(
      [&ctx, &state](uint16_t topic) { ShowHelp(ctx, state.help, topic); });

  const std::string* questions[] = {&c.Question1, &c.Question2, &c.Question3};
  const std::string* answers[] = {&c.Answer1, &c.Answer2, &c.Answer3};
  int current = 0;
  auto ask = [&](int n) {
    platform::ClearSecret(question);
    platform::ClearSecret(expected);
    platform::ClearSecret(answer);
    question = Scramble(*questions[n], k.key1);
    expected = Scramble(Scramble(*answers[n], k.key2), k.key1);
  };
  ask(current);

  // A sealed vault keeps no answer to compare with: the three answers typed are tried
  // together, as the key that unwraps the record key.
  std::string typed[3];
  platform::SecretText clearTyped0(typed[0]), clearTyped1(typed[1]), clearTyped2(typed[2]);

  int attempt = 1;
  bool passed = false;
  screen.Draw();
  for (bool finished = false; !finished;) {
    screen.SetNextField(answerField);
    screen.DrawFields();
    // Esc abandons the edit: the toolkit puts back the empty answer the pass started with.
    screen.Process();
    if (sealed) {
      platform::ClearSecret(typed[current]);
      typed[current] = answer;
      if (current < 2) {
        ask(++current);
        continue;
      }
      const UnlockResult r = UnlockSealedVault(machine, state, typed);
      for (std::string& t : typed) platform::ClearSecret(t);
      if (r == UnlockResult::kOpened) {
        finished = passed = true;
        continue;
      }
      current = 0;  // the set was wrong: from the first question again
      ask(current);
      if (r == UnlockResult::kDamagedBlock) {
        ui::ShowMessageWait(ctx, kKeyBlockDamaged);
        break;
      }
    } else if (answer == expected) {
      if (++current == 3) {
        finished = passed = true;
      } else {
        ask(current);
      }
      continue;
    }
    ui::ShowMessageWait(ctx, kAnswerInvalid);
    platform::ClearSecret(answer);
    if (c.Retries == 0 || attempt >= c.Retries)
      finished = true;
    else
      ++attempt;
  }
  screen.Erase();
  return passed;
}

}  // namespace tres::security
