/*
 * Drives the main screen: the list reads keys until it yields a command, which is then carried out
 * on the record file or by another screen. CommandLoop fetches the list from the Vault on each
 * pass and hands the command to RunListCommand, whose false ends the loop. Add, edit and delete
 * share the file's record buffer, so it is cleared or filled before their screens open. A change
 * of screen height replaces the list object, so pointers to it must be fetched again.
 */
#include "shell/command_loop.h"

#include <algorithm>

#include "output/print_command_driver.h"
#include "platform/platform.h"
#include "security/about.h"
#include "security/config.h"
#include "security/seal.h"
#include "security/setup_screen.h"
#include "security/sign_on_editor.h"
#include "shell/commands.h"
#include "shell/record_entry_screen.h"
#include "ui/keyed_browser.h"
#include "ui/message_line.h"

namespace tres::shell {

namespace {

void FillBackground(Vault& vault) {
  vault.RunSession().fillChar = ui::kBackgroundChar;
  vault.Machine().display->Screen().Clear(ui::kBackgroundChar, ui::kBackgroundAttr);
}

// Adds the record in the buffer when the add screen saves it. False when the user left the
// screen instead.
bool AddThroughScreen(Vault& vault) {
  // The buffer may still hold the record last read, so it is emptied and its record number dropped
  // before the add screen opens.
  access::ArcaFile& file = vault.File();
  RecordBrowser& list = *vault.List();
  file.Rec.Clear();
  file.RefNr = 0;
  if (!list.EntryScreen().AddScreen()) return false;
  file.AddRecord();
  list.RequestRebuild();
  return true;
}

// Reads the highlighted record into the buffer. A row shown as locked (or none at all) has no
// record number to read: nothing is done then.
bool ReadHighlighted(Vault& vault) {
  access::ArcaFile& file = vault.File();
  const int32_t ref = vault.List()->CurrentRef();
  if (ref <= 0) return false;
  // ReadRecord takes no argument, so RefNr must be set first. After a failed read the callers open
  // no screen.
  file.RefNr = ref;
  return file.ReadRecord();
}

}  // namespace

// The key wait's callbacks hold this Vault's address, so the object must stay where it was built.
// They test current_ on each call, since no list may be set, and Timeout is read from the settings
// each time, so a changed value needs no new key wait.
Vault::Vault(access::ArcaFile& file, platform::Platform& machine, Session& session)
    : file_(file),
      machine_(machine),
      session_(session),
      keyWait_(
          *machine.keyboard, *machine.clock,
          [this] {
            if (current_ != nullptr) current_->WriteClockLine();
          },
          [this] { return static_cast<int>(session_.security.settings.Timeout); }) {
  keyWait_.SetBeforeWait([this] {
    if (current_ != nullptr) current_->RefreshKeyBarIfStale();
  });
}

bool Vault::BuildList() {
  // Cleared before the old list goes: the key wait's callbacks would otherwise reach a destroyed
  // list. CommandLoop sets it again before the next Process.
  current_ = nullptr;
  list_.reset();
  listRows_ = machine_.display->Screen().Rows();
  list_ = RecordBrowser::Create(platform::kScreenCols, listRows_, file_, keyWait_, machine_,
                                session_.security);
  if (list_ == nullptr) return false;
  session_.security.keyboardHooks.SetTranslatorEnabled(security::EnhancedKeyboardPresent());
  return true;
}

std::string PackDoneText(int32_t written, int32_t freeSlots, int32_t duplicates) {
  std::string text = " Pack done: " + std::to_string(written) + " records written, " +
                     std::to_string(freeSlots) + " deleted slots removed";
  if (duplicates > 0) {
    text += ", " + std::to_string(duplicates) + " duplicates removed to AR.MSG";
  }
  return text;
}

std::string FileStatisticsText(int32_t usedRecs, int32_t freeRecs) {
  return "Records Active:" + std::to_string(usedRecs) +
         ", Records Deleted:" + std::to_string(freeRecs);
}

std::string SealStateText(bool sealed) {
  return sealed ? ", Vault Sealed" : ", Vault Not Sealed";
}

void ShowFileStatistics(access::ArcaFile& file, bool sealed) {
  const int32_t used = file.FileUsedRecs();
  const int32_t free = file.FileFreeRecs();
  ui::ShowMessageWait(FileStatisticsText(used, free) + SealStateText(sealed));
}

bool ToggleScreenLines(Vault& vault) {
  platform::Display& display = *vault.Machine().display;
  const bool screenChanged = vault.ListRows() != display.Screen().Rows();
  vault.DestroyList();
  const platform::AdapterClass adapter = display.Adapter();
  // Other adapter classes keep their line mode, but the list is built anew all the same. If the
  // height has already changed, switching here would change it a second time.
  if (!screenChanged &&
      (adapter == platform::AdapterClass::kEga || adapter == platform::AdapterClass::kVga)) {
    display.SetTallMode(!display.TallMode());
    display.Screen().SetCursorShape(platform::CursorShape::kNormal);
  }
  FillBackground(vault);
  if (!vault.BuildList()) return false;
  RecordBrowser& list = *vault.List();
  // The new list starts in the order of key 1, whichever key was selected before.
  list.SelectKey(1);
  list.Draw();
  list.DrawFunctionKeyBar();
  return true;
}

namespace {

// Runs one command of the list; false when the command loop ends (the list was left, or it
// could not be built again after a change of the screen's lines).
bool RunListCommand(Vault& vault, RecordBrowser& list, int command) {
  access::ArcaFile& file = vault.File();
  switch (command) {
    case kCmdSelect:
      if (ReadHighlighted(vault)) {
        // Keeps the list's clock and key bar from being written over the edit screen; CommandLoop
        // sets the list again on its next pass.
        vault.SetCurrentList(nullptr);
        if (list.EntryScreen().EditScreen()) {
          file.ModifyRecord();
          list.RequestRebuild();
        }
      }
      break;
    case kCmdQuit:
    case kCmdDone:
    case kCmdExit:
      if (vault.KeyWait().LimitReached())
        QueueIdleEndText(vault.RunSession().security.settings.Timeout);
      list.Erase();
      FillBackground(vault);
      return false;
    case kCmdAdd:
      AddThroughScreen(vault);
      break;
    case kCmdDelete:
      // The read comes first in the test, so a locked or missing row opens no delete screen.
      if (ReadHighlighted(vault) && list.EntryScreen().DeleteScreen()) {
        file.DeleteRecord();
        list.RequestRebuild();
      }
      break;
    case kCmdSignOn:
      security::SignOnEditor(vault.Machine(), vault.RunSession().security);
      break;
    case kCmdNextKey:
      if (file.NumKeys() >= 2) {
        // Wraps after the last key: with 3 keys the order goes 1, 2, 3, 1.
        const int next = file.CurKeyNr >= file.NumKeys() ? 1 : file.CurKeyNr + 1;
        list.SelectKey(next);
        list.RequestRebuild();
      }
      break;
    case kCmdSetup:
      security::SetupScreen(vault.Machine(), vault.RunSession().security);
      list.RequestRebuild();
      break;
    case kCmdInfo: {
      const ui::SavedRegion lastRow = ui::SaveLastRow();
      ShowFileStatistics(file, vault.RunSession().security.seal.Sealed());
      ui::RestoreLastRow(lastRow);
      break;
    }
    case kCmdPrint: {
      const ui::SavedRegion lastRow = ui::SaveLastRow();
      output::ReportSource source{
          RecordBrowser::ListTitle(), RecordBrowser::ReportHeader(),
          [&list](access::VaultRecord& rec, int32_t ref, std::string& line) {
            list.AppendReportRow(rec, ref, line);
          }};
      output::PrintAllRecords(file, source, vault.Machine(),
                              vault.RunSession().security.settings.PrintCmd,
                              vault.RunSession().viewer, vault.RunSession().report);
      // The report clears the screen to the background and the viewer leaves its status
      // line on the first row: the background again, then the list over it.
      FillBackground(vault);
      list.Draw();
      ui::RestoreLastRow(lastRow);
      list.RequestRebuild();
      break;
    }
    case kCmdPack: {
      // Both counts are taken before the rebuild changes them. With 120 records in use before and
      // 118 after, 2 are shown as duplicates; a count that rose gives 0. When Rebuild fails no
      // result line is shown, but the list is still asked to rebuild.
      const int32_t used = file.FileUsedRecs(), freeSlots = file.FileFreeRecs();
      if (file.Rebuild(file.RecBuf)) {
        const int32_t written = file.FileUsedRecs();
        ui::ShowMessage(PackDoneText(written, freeSlots, std::max(0, used - written)));
      }
      list.RequestRebuild();
      break;
    }
    case kCmdAbout:
      security::ShowAbout(vault.Machine(), vault.RunSession().security.help,
                          vault.RunSession().security.seal.Sealed());
      break;
    case kCmdLines:
      // The list behind the reference is destroyed in this call, so nothing may use it afterwards.
      // False, when no new list could be built, ends the loop.
      return ToggleScreenLines(vault);
    default:
      break;
  }
  return true;
}

}  // namespace

void CommandLoop(Vault& vault) {
  FillBackground(vault);
  bool emptyFlag = false;
  vault.List()->Draw();
  vault.KeyWait().ResetIdle();

  for (;;) {
    // The screen fell back to 25 lines while another screen was up: the list follows.
    if (vault.ListRows() != vault.Machine().display->Screen().Rows() && !ToggleScreenLines(vault))
      return;
    RecordBrowser* list = vault.List();
    vault.SetCurrentList(list);
    int command = list->Process();
    vault.KeyWait().ResetIdle();
    if (!RunListCommand(vault, *list, command)) return;
    list = vault.List();  // a new one after a change of the screen's lines

    // Two empty passes in a row lead to the question; a pass that finds records clears the flag,
    // so the notice comes first again.
    if (list->GetLastError() == kErrNoRecords) {
      if (!emptyFlag) {
        list->ClearInterior();
        ui::ShowMessageWait("Nothing Found");
        list->Draw();
        // Without this, a kCmdError returned from an empty list would end the loop at the check
        // below before the question could be asked.
        command = 0;
        emptyFlag = true;
      } else {
        if (!ui::AskYesNo("No records exist. Add a record?", true)) return;
        if (!AddThroughScreen(vault)) return;
        command = 0;
        emptyFlag = false;
      }
    } else {
      emptyFlag = false;
    }
    if (command == kCmdError) {  // Esc and the other ends returned from the switch
      list->Erase();
      FillBackground(vault);
      return;
    }
  }
}

}  // namespace tres::shell
