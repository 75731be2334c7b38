#include "shell/record_entry_screen.h"

#include <new>
#include <optional>
#include <string>

#include "access/record_file.h"
#include "platform/platform.h"
#include "security/help.h"
#include "security/password_generator.h"
#include "shell/clipboard.h"
#include "shell/commands.h"
#include "shell/list_text.h"
#include "shell/record_browser.h"
#include "shell/record_texts.h"
#include "ui/colours.h"
#include "ui/message_line.h"

namespace tres::shell {

namespace key = platform::key;
using access::VaultRecord;

namespace {

constexpr char kEditHeader[] = " TRESORIUM Data Edit ";
constexpr char kAddHeader[] = " TRESORIUM Data Add ";
constexpr char kDeleteHeader[] = " TRESORIUM Delete ";
constexpr char kSaveFooter[] = " <F5>Save   <ESC>Cancel ";
constexpr char kDeleteFooter[] = " <Y>Delete   <N>Cancel ";

constexpr int kCodeField = 0;
constexpr int kDataField = 2;
constexpr int kDescriptionField = 1;
const platform::KeyWord kGenerateKey = platform::AltKey('G');

// A command in neither this group nor IsLeave, such as kCmdEntryFuture, makes the add and edit
// loops run another pass.
bool IsSave(int command) {
  return command == kCmdEntrySave || command == kCmdDone;
}
bool IsLeave(int command) {
  return command == kCmdQuit || command == kCmdError;
}

}  // namespace

const char* RecordEntryScreen::HelpLine(int field) {
  switch (field) {
    case 0:
      return "Enter a short description of the data.";
    case 1:
      return "Enter a description of the Data to be saved.";
    default:
      return "Enter the data to be protected and saved.";
  }
}

RecordEntryScreen::RecordEntryScreen(RecordBrowser& list)
    : ui::EntryScreen(list.Ctx(), 11, 13, 69, 21, ui::EntryColours()), list_(list) {
  SetFrame(ui::kSingleFrame);
  SetShadow(true);
  SetDelimiters('[', ']');
  topHeader_ = AddHeader(kEditHeader, ui::HeaderPos::kTopCentre);
  bottomHeader_ = AddHeader(kSaveFooter, ui::HeaderPos::kBottomCentre);

  uint8_t* rec = list.File().Rec.Bytes();
  namespace off = access::vault_offset;
  const std::string wide(kTextMax, 'x');
  AddStringField("Short Description", 2, 3, 2, 23, std::string(8, 'x'), 8, 510,
                 ui::StringRef::LengthPrefixed(rec + off::kCode, access::kCodeMax));
  AddStringField("Data Description", 4, 3, 5, 4, wide, kTextMax, 520,
                 ui::StringRef::LengthPrefixed(rec + off::kDescription, access::kDescriptionMax));
  AddStringField("Data ", 7, 3, 8, 4, wide, kTextMax, 530,
                 ui::StringRef::LengthPrefixed(rec + off::kData, access::kDataMax));
  for (int f = 0; f < FieldCount(); ++f) SetFieldOptions(f, ui::field::kReplaceFirst, true);
  SetFieldOptions(kCodeField, ui::field::kRequired, true);

  // The help line of the field, unless a note (the outcome of Alt-C) is due once instead.
  SetBeforeField([this](ui::EntryScreen&, int field) {
    if (noteOnce_) {
      noteOnce_ = false;
      return;
    }
    ui::ShowMessage(Ctx(), std::string(" ") + HelpLine(field));
  });
  SetErrorProc([this](uint16_t code, std::string_view message) {
    ui::EntryErrorHandler(Ctx(), code, message);
  });
  Commands().SetHelpProc(
      [this](uint16_t topic) { security::ShowHelp(Ctx(), list_.Security().help, topic); });
  Commands().AddCommand(kCmdEntrySave, key::kF5);
  Commands().AddCommand(kCmdEntryFuture, key::kF2);
  Commands().AddCommand(kCmdEntryCopy, kCopyKey);
  Commands().AddCommand(kCmdEntryGenerate, kGenerateKey);
}

RecordEntryScreen::~RecordEntryScreen() = default;

std::unique_ptr<RecordEntryScreen> RecordEntryScreen::Create(RecordBrowser& list) {
  return std::unique_ptr<RecordEntryScreen>(new (std::nothrow) RecordEntryScreen(list));
}

void RecordEntryScreen::SetHeaders(const char* top, const char* bottom) {
  ChangeHeader(topHeader_, top);
  ChangeHeader(bottomHeader_, bottom);
}

int RecordEntryScreen::Pass() {
  // The setup screen may have changed the setting since the last pass.
  SetCapitalise(list_.Security().settings.Capitals);
  SetNextField(kCodeField);
  SetFieldOptions(kDescriptionField, ui::field::kRequired, entryMode_ < kEntryDelete);
  if (!IsDrawn()) Draw();
  int command = Process();
  // Alt-C copies the Data as it stands in its field, Alt-G puts a new password there; either
  // goes on in the same field, the cursor at its start (a new processing pass; the file is
  // written only by F5 either way).
  while (command == kCmdEntryCopy || command == kCmdEntryGenerate) {
    const int field = CurrentField();
    if (command == kCmdEntryCopy) {
      std::string data = FieldText(kDataField);
      const platform::SecretText forget(data);
      noteOnce_ = CopyDataToClipboard(Ctx(), data);
    } else {
      noteOnce_ = GeneratePassword(field);
    }
    // Back in the same field, whose text must not be replaced by the next key typed.
    SetNextField(field);
    SetFieldOptions(field, ui::field::kReplaceFirst, false);
    command = Process();
    SetFieldOptions(field, ui::field::kReplaceFirst, true);
  }
  entryMode_ = kEntryIdle;
  return command;
}

bool RecordEntryScreen::GeneratePassword(int field) {
  if (field != kDataField) {
    ui::ErrorBeep(Ctx());
    ui::ShowMessage(Ctx(), " Alt-G makes a new password in the Data field.");
    return true;
  }
  std::optional<std::string> password = security::GeneratePassword();
  if (!password) {
    ui::ErrorBeep(Ctx());
    ui::ShowMessage(Ctx(), " The system's random generator gave nothing: no password made.");
    return true;
  }
  const platform::SecretText forget(*password);
  // Set as it is, never typed: no capital is made of it.
  list_.File().Rec.SetData(*password);
  ui::ShowMessage(Ctx(),
                  " New password of " + std::to_string(password->size()) + " characters, " +
                      std::to_string(security::StrengthBits(static_cast<int>(password->size()))) +
                      " bits strong. Alt-G: another one.");
  return true;
}

void RecordEntryScreen::ScrambleTexts() {
  CloseRecordTexts(list_.File().Rec, list_.Security());
}

// Leaving without saving: the texts in clear do not stay in the shared record buffer.
void RecordEntryScreen::ForgetTexts() {
  list_.File().Rec.ClearTexts();
}

bool RecordEntryScreen::UnscrambleTexts() {
  return OpenRecordTexts(list_.File().Rec, list_.Security());
}

// The passes of an add or an edit, until a save the file can take (true) or a leave (false,
// the texts in clear forgotten). A save puts the texts into the vault's form before its key
// test (an added record's number first: a seal covers it); a refused one brings them back into
// clear for the next pass.
bool RecordEntryScreen::PassesUntilSaved(int mode) {
  access::ArcaFile& file = list_.File();
  const bool adding = mode == kEntryAdd;
  entryMode_ = mode;
  for (;;) {
    const int command = Pass();
    if (IsLeave(command)) {
      ForgetTexts();
      return false;
    }
    if (!IsSave(command)) continue;
    if (adding) access::ChooseSeqNo(file, file.Rec);
    ScrambleTexts();
    if (!(adding ? file.KeysExist(file.RecBuf) : file.ModifyWouldDuplicate())) return true;
    ui::ShowMessageWait(
        Ctx(), adding ? "Duplicate Key Can not Add Record" : "Duplicate Key Can not Modify Record");
    UnscrambleTexts();
  }
}

bool RecordEntryScreen::AddScreen() {
  const ui::SavedRegion lastRow = ui::SaveLastRow(Ctx());
  ChangeHeader(topHeader_, kAddHeader);
  const bool result = PassesUntilSaved(kEntryAdd);
  Erase();
  ChangeHeader(topHeader_, kEditHeader);
  ui::ShowMessage(Ctx(), "");
  ui::RestoreLastRow(lastRow);
  return result;
}

bool RecordEntryScreen::EditScreen() {
  access::ArcaFile& file = list_.File();
  const ui::SavedRegion lastRow = ui::SaveLastRow(Ctx());
  if (!UnscrambleTexts()) {
    ui::ShowMessageWait(Ctx(), kRecordDamaged);
    ui::RestoreLastRow(lastRow);
    return false;
  }
  const bool result = PassesUntilSaved(kEntryEdit);
  Erase();
  ui::ShowMessage(Ctx(), "");
  list_.SetCurrent(ui::BrowseEntry{file.BuildKey(file.RecBuf, 1), file.RefNr});
  list_.RequestRebuild();
  ui::RestoreLastRow(lastRow);
  return result;
}

bool RecordEntryScreen::DeleteScreen() {
  // A damaged record is not shown; it may still be deleted.
  if (!UnscrambleTexts()) {
    const ui::SavedRegion lastRow = ui::SaveLastRow(Ctx());
    const bool remove =
        ui::AskYesNo(Ctx(), std::string(kRecordDamaged) + ". Delete this record?", false);
    ui::RestoreLastRow(lastRow);
    return remove;
  }
  entryMode_ = kEntryDelete;
  SetHeaders(kDeleteHeader, kDeleteFooter);
  Draw();
  const bool result = ui::AskYesNo(Ctx(), "Delete this record?", false);
  ForgetTexts();  // a deletion needs only the key
  Erase();
  SetHeaders(kEditHeader, kSaveFooter);
  return result;
}

}  // namespace tres::shell
