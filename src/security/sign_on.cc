/*
 * Lets the user in on three answers kept scrambled in the ConfigRecord. With no seed stored there
 * is nothing to ask: one is made and saved, and the call succeeds without deriving the keys.
 * Otherwise the keys come first, because each question and its expected answer are unscrambled
 * just before they are asked, and one entry screen serves all three through the same strings.
 */
#include "security/sign_on.h"

#include <string>

#include "platform/platform.h"
#include "security/config.h"
#include "security/help.h"
#include "security/scrambler.h"
#include "ui/entry_screen.h"
#include "ui/message_line.h"

namespace tres::security {

bool FirstRun = false;

namespace {

// The seed of a new installation: the tick count since midnight, never 0.
uint32_t NewKeySeed(platform::Clock& clock) {
  // A seed of 0 means "no seed yet" to SignOnCheck, so storing one would make the next start look
  // like the first again.
  uint32_t ticks = clock.BiosTicks();
  while (ticks == 0) {
    clock.DelayMs(55);  // about one tick
    ticks = clock.BiosTicks();
  }
  return ticks;
}

}  // namespace

bool SignOnCheck(platform::Clock& clock) {
  ConfigRecord& c = Config();
  if (c.KeySeed == 0) {
    c.KeySeed = NewKeySeed(clock);
    SaveConfig();
    FirstRun = true;
    return true;
  }
  DeriveScrambleKeys(c.KeySeed);

  ui::EntryScreen screen(6, 7, 74, 14, ui::MainListColours());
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
  screen.SetErrorProc([](uint16_t, std::string_view) { ui::ErrorBeep(); });
  screen.Commands().SetHelpProc(ShowHelp);

  const std::string* questions[] = {&c.Question1, &c.Question2, &c.Question3};
  const std::string* answers[] = {&c.Answer1, &c.Answer2, &c.Answer3};
  int current = 0;
  auto ask = [&](int n) {
    // Wiped before the assignments below, which may release the old buffers with their text still
    // in them. Clearing the answer also gives each question an empty field.
    platform::ClearSecret(question);
    platform::ClearSecret(expected);
    platform::ClearSecret(answer);
    question = Scramble(*questions[n], ScrambleKey1);
    expected = Scramble(Scramble(*answers[n], ScrambleKey2), ScrambleKey1);
  };
  ask(current);

  int attempt = 1;
  bool passed = false;
  screen.Draw();
  for (bool finished = false; !finished;) {
    screen.SetNextField(answerField);
    screen.DrawFields();
    // Esc abandons the edit: the toolkit puts back the empty answer the pass started with.
    screen.Process();
    if (answer == expected) {
      if (++current == 3) {
        finished = passed = true;
      } else {
        ask(current);
      }
      continue;
    }
    ui::ShowMessageWait(kAnswerInvalid);
    platform::ClearSecret(answer);
    // With Retries 3, the first and second wrong answers raise the count to 2 and 3, and the third
    // ends the check. With 0, the first wrong answer ends it.
    if (c.Retries == 0 || attempt >= c.Retries)
      finished = true;
    else
      ++attempt;
  }
  screen.Erase();
  return passed;
}

}  // namespace tres::security
