#include "security/setup_screen.h"

#include <string>

#include "security/config.h"
#include "security/form.h"
#include "ui/message_line.h"

namespace tres::security {

void SetupScreen() {
  const ui::SavedRegion messageLine = ui::SaveLastRow();
  LoadConfig();
  ConfigRecord& c = Config();

  ui::EntryScreen screen(9, 13, 71, 21, ui::EntryColours());
  DressForm(screen, " TRESORIUM Setup ",
            {"Enter <Y> to show passwords during SignOn.",
             "Enter minutes before inactivity timeout (0=none).",
             "Enter number of retries allowed on login (0=none).",
             "Enter <Y> to prevent reboot during program operation (WIN=N).",
             "Command for compressed print (tilde~ for absolute values ~027)."});
  screen.AddYesNoField("Show Pswd", 3, 4, 3, 19, 810, ui::BoolRef::Of(&c.ShowPswd));
  screen.AddIntegerField("Timeout", 5, 4, 5, 19, "99", 820, 0, 99, ui::IntRef::Of(&c.Timeout));
  screen.AddIntegerField("Retries", 5, 26, 5, 35, "9", 830, 0, 9, ui::IntRef::Of(&c.Retries));
  screen.AddYesNoField("No boot", 5, 40, 5, 50, 840, ui::BoolRef::Of(&c.NoBoot));
  screen.AddStringField("Print Cmd", 7, 4, 7, 19, std::string(kPrintCmdMax, 'X'),
                        static_cast<int>(kPrintCmdMax), 850, ui::StringRef::Of(&c.PrintCmd));

  // After Esc the settings go back to what the file holds: Timeout and PrintCmd are read from
  // memory whenever they are used, and a cancelled change must not take effect.
  const ConfigRecord stored = c;
  if (!RunForm(screen, [] { SaveConfig(); })) c = stored;
  ui::RestoreLastRow(messageLine);
}

}  // namespace tres::security
