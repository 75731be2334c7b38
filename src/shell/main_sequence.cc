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

int RunMainSequence(platform::Platform& machine, const MainSequenceHooks& hooks) {
  using namespace security;
  platform::Display& display = *machine.display;
  GuardDataDirectory(machine);
  if (SettingsFileMissing()) RefuseSeedlessSettingsOverRecords(0, true);
  LoadConfig();
  RefuseSeedlessSettingsOverRecords(Config().KeySeed, false);
  if (hooks.afterSettings) hooks.afterSettings();
  if (hooks.startEngine) hooks.startEngine(machine);
  if (hooks.initModules) hooks.initModules();
  InstallKeyboardTranslator(machine);
  // Characters the terminal sent that no field can take are named where the user looks.
  machine.keyboard->SetDropNotice([](const std::string& text) { ui::ShowMessage(" " + text); });
  ui::SetPromptHelp([](uint16_t topic) { ShowHelp(topic); });

  if (Config().NoBoot) InstallRebootGuard(machine);
  SetupPalette(display);
  display.Screen().Clear(ui::kBackgroundChar, ui::kBackgroundAttr);

  bool commandLoopRan = false;
  if (SignOnCheck(*machine.clock)) {
    IdleLimitOnEveryWait idleLimit(*machine.keyboard, *machine.clock);
    DeriveScrambleKeys(Config().KeySeed);
    if (FirstRun) {
      SignOnEditor();
      FirstRun = false;
    }
    output::SetViewerCaption("TRESORIUM");
    if (hooks.runVault) commandLoopRan = hooks.runVault(machine);
  }

  const platform::AdapterClass adapter = display.Adapter();
  if (adapter == platform::AdapterClass::kEga || adapter == platform::AdapterClass::kVga)
    display.SetFont8x8(false);
  RestorePalette(display, commandLoopRan ? ui::kBackgroundChar : ' ');
  display.Refresh();  // the display is otherwise only brought up to date at key waits
  ReleaseDataLock();  // the record files are closed
  return 0;
}

}  // namespace tres::shell
