#include "shell/main_sequence.h"

#include "output/document_viewer.h"
#include "platform/platform.h"
#include "security/config.h"
#include "security/help.h"
#include "security/keyboard_hooks.h"
#include "security/scrambler.h"
#include "security/sign_on.h"
#include "security/sign_on_editor.h"
#include "shell/idle_key_wait.h"
#include "shell/start_guard.h"
#include "ui/message_line.h"
#include "ui/window.h"

namespace tres::shell {

namespace {

struct PaletteEntry {
  int index;
  uint8_t value;
};
// Both tables name the same four registers, so the second undoes the first. A register added to
// one belongs in the other too, and in the array size that SetPalette takes.
constexpr PaletteEntry kRunPalette[] = {{2, 0x09}, {5, 0x08}, {11, 0x37}, {14, 0x37}};
constexpr PaletteEntry kStandardPalette[] = {{2, 0x02}, {5, 0x05}, {11, 0x3B}, {14, 0x3E}};

void SetPalette(platform::CellScreen& screen, const PaletteEntry (&entries)[4], uint8_t border) {
  for (const auto& e : entries) screen.SetPalette(e.index, e.value);
  screen.SetBorder(border);
}

}  // namespace

void SetupPalette(platform::Display& display) {
  display.Screen().SetBlink(false);
  if (display.IsColour()) SetPalette(display.Screen(), kRunPalette, 0x08);
}

void RestorePalette(platform::Display& display, unsigned char fillChar) {
  platform::CellScreen& screen = display.Screen();
  const bool colour = display.IsColour();
  // A monochrome display has no palette registers to write.
  if (colour) screen.SetPalette(0, 0x00);
  screen.Clear(fillChar, 0x07);
  if (colour) SetPalette(screen, kStandardPalette, 0x00);
}

int RunMainSequence(platform::Platform& machine, Session& session, const MainSequenceHooks& hooks) {
  using namespace security;
  platform::Display& display = *machine.display;
  const ui::Context ctx(machine);
  // The report lives on the machine: its files, and its exit chain for the wipe.
  session.report.machine = &machine;
  platform::FileSystem& files = platform::FilesOf(machine);
  session.security.help.files = &files;
  GuardDataDirectory(machine, session.dataLock);
  if (SettingsFileMissing(files)) RefuseSeedlessSettingsOverRecords(files, 0, true);
  security::ConfigRecord& settings = session.security.settings;
  LoadConfig(files, settings);
  RefuseSeedlessSettingsOverRecords(files, settings.KeySeed, false);
  if (hooks.afterSettings) hooks.afterSettings(session);
  if (hooks.startEngine) hooks.startEngine(machine);
  if (hooks.initModules) hooks.initModules();
  session.security.keyboardHooks.InstallTranslator(machine);
  // Characters the terminal sent that no field can take are named where the user looks.
  machine.keyboard->SetDropNotice(
      [ctx](const std::string& text) { ui::ShowMessage(ctx, " " + text); });
  // The prompts keep a copy of where the help comes from (the names and the machine's files):
  // their hook outlives this session, and the machine outlives the hook.
  ui::SetPromptHelp([help = session.security.help](const ui::Context& asking, uint16_t topic) {
    ShowHelp(asking, help, topic);
  });

  if (settings.NoBoot) session.security.keyboardHooks.InstallRebootGuard(machine);
  SetupPalette(display);
  display.Screen().Clear(ui::kBackgroundChar, ui::kBackgroundAttr);

  bool commandLoopRan = false;
  if (SignOnCheck(machine, session.security)) {
    IdleLimitOnEveryWait idleLimit(*machine.keyboard, *machine.clock, settings);
    session.security.keys = DeriveScrambleKeys(settings.KeySeed);
    if (session.security.firstRun) {
      SignOnEditor(machine, session.security);
      session.security.firstRun = false;
    }
    session.viewer.SetCaption("TRESORIUM");
    if (hooks.runVault) commandLoopRan = hooks.runVault(machine, session);
  }

  const platform::AdapterClass adapter = display.Adapter();
  if (adapter == platform::AdapterClass::kEga || adapter == platform::AdapterClass::kVga)
    display.SetTallMode(false);
  // A command loop that ran leaves the background pattern as the screen's fill.
  if (commandLoopRan) session.fillChar = ui::kBackgroundChar;
  RestorePalette(display, session.fillChar);
  display.Refresh();           // the display is otherwise only brought up to date at key waits
  session.dataLock.Release();  // the record files are closed
  return 0;
}

}  // namespace tres::shell
