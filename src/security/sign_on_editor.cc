#include "security/sign_on_editor.h"

#include <string>

#include "platform/platform.h"
#include "security/config.h"
#include "security/form.h"
#include "security/scrambler.h"
#include "security/seal.h"
#include "ui/message_line.h"

namespace tres::security {

namespace {

// Plain texts in the file are questions scrambled with key 1 and answers with key 1 and then
// key 2; both directions are the same XOR, so one routine serves storing and reading.
void ScrambleQuestionsAndAnswers(ConfigRecord& c, const ScrambleKeys& k) {
  for (std::string* q : {&c.Question1, &c.Question2, &c.Question3}) *q = Scramble(*q, k.key1);
  for (std::string* a : {&c.Answer1, &c.Answer2, &c.Answer3})
    *a = Scramble(Scramble(*a, k.key1), k.key2);
}

// A sealed vault: the new answers wrap the record key anew (a fresh salt, the stored
// parameters, the vault's state) and are then kept only where the state keeps answers; AR.DAT
// is not touched. The settings are replaced crash-safely by SaveConfig (a key block is there).
void RewrapUnderNewAnswers(ConfigRecord& c, const ScrambleKeys& k, const VaultSealState& seal) {
  VaultKeys& keys = *seal.keys;
  keys.ChangeAnswers({{c.Answer1, c.Answer2, c.Answer3}});
  WriteKeyBlock(c.raw, keys.Wrap(seal.state));
  for (std::string* a : {&c.Answer1, &c.Answer2, &c.Answer3}) {
    if (seal.state == SealState::kSealed) {
      platform::ClearSecret(*a);
    } else {
      *a = Scramble(Scramble(*a, k.key1), k.key2);
    }
  }
  for (std::string* q : {&c.Question1, &c.Question2, &c.Question3}) *q = Scramble(*q, k.key1);
}

}  // namespace

void SignOnEditor(platform::Platform& machine, SecurityState& state) {
  platform::FileSystem& fs = platform::FilesOf(machine);
  const ui::Context ctx(machine);
  const ScrambleKeys& keys = state.keys;
  const ui::SavedRegion messageLine = ui::SaveLastRow(ctx);
  ConfigRecord& c = state.settings;

  ui::EntryScreen screen(ctx, 6, 10, 74, 21, ui::EntryColours());
  DressForm(screen, state.help, " TRESORIUM Edit SignOn ",
            {"Enter the first question for signon.", "Enter the answer to the first question.",
             "Enter the second question for signon.", "Enter the answer to the second question.",
             "Enter the third question for signon.", "Enter the answer to the third question."});
  const std::string picture(kQuestionMax, 'x');
  const struct {
    const char* prompt;
    int row;
    std::string* text;
  } fields[] = {
      {"1.Question", 3, &c.Question1}, {"  Answer", 4, &c.Answer1},
      {"2.Question", 6, &c.Question2}, {"  Answer", 7, &c.Answer2},
      {"3.Question", 9, &c.Question3}, {"  Answer", 10, &c.Answer3},
  };
  for (const auto& f : fields) {
    const int n = screen.AddStringField(f.prompt, f.row, 4, f.row, 17, picture, 45, 300,
                                        ui::StringRef::Of(f.text));
    screen.SetFieldOptions(n, ui::field::kReplaceFirst, true);
  }

  LoadConfig(fs, c);
  screen.SetCapitalise(c.Capitals);
  const ConfigRecord stored = c;
  // A sealed vault has no answer to show (in the states between the forms the stored ones are
  // not shown either): the answer fields start empty.
  const bool sealed = StateOf(c.raw) != SealState::kNone && state.seal.keys != nullptr;
  ScrambleQuestionsAndAnswers(c, keys);  // now plain for editing
  if (sealed) {
    for (std::string* a : {&c.Answer1, &c.Answer2, &c.Answer3}) platform::ClearSecret(*a);
  }

  const bool saved = RunForm(screen, [&c, &keys, &state, &fs, sealed] {
    if (sealed) {
      RewrapUnderNewAnswers(c, keys, state.seal);
    } else {
      ScrambleQuestionsAndAnswers(c, keys);
    }
    SaveConfig(fs, c);
  });
  // After Esc the record goes back to what the file holds, so that no plain question or
  // answer stays in the run's settings.
  if (!saved) {
    for (std::string* t :
         {&c.Question1, &c.Answer1, &c.Question2, &c.Answer2, &c.Question3, &c.Answer3})
      platform::ClearSecret(*t);
    c = stored;
  }
  ui::RestoreLastRow(messageLine);
}

}  // namespace tres::security
