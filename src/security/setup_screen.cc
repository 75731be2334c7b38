#include "security/setup_screen.h"

#include <charconv>
#include <string>
#include <string_view>

#include "security/config.h"
#include "security/form.h"
#include "ui/message_line.h"

namespace tres::security {

namespace {

// The integer settings and their ranges. ArcaCF.DAT may hold values outside them (written by
// hand or by another program); such a value shows as out of range, and the screen starts at
// its field, so that the user sees what to correct before F5 can save.
struct RangedField {
  int field;
  const char* name;
  long min, max;
};
constexpr int kTimeoutField = 1, kRetriesField = 2;
constexpr RangedField kRanged[] = {{kTimeoutField, "Timeout", 0, 99},
                                   {kRetriesField, "Retries", 0, 9}};

// "Timeout 150 is out of range: enter 0 to 99." for a field whose text is not a number in its
// range; empty otherwise (also for the other fields).
std::string OutOfRangeNote(const ui::EntryScreen& screen, int field) {
  for (const RangedField& r : kRanged) {
    if (r.field != field) continue;
    const std::string text = screen.FieldText(field);
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && v >= r.min && v <= r.max) {
      return "";
    }
    return std::string(r.name) + " " + text + " is out of range: enter " + std::to_string(r.min) +
           " to " + std::to_string(r.max) + ".";
  }
  return "";
}

// The first ranged field out of range, or -1.
int FirstOutOfRange(const ui::EntryScreen& screen) {
  for (const RangedField& r : kRanged) {
    if (!OutOfRangeNote(screen, r.field).empty()) return r.field;
  }
  return -1;
}

}  // namespace

void SetupScreen(platform::Platform& machine, SecurityState& state) {
  platform::FileSystem& fs = platform::FilesOf(machine);
  const ui::Context ctx(machine);
  const ui::SavedRegion messageLine = ui::SaveLastRow(ctx);
  ConfigRecord& c = state.settings;
  LoadConfig(fs, c);

  ui::EntryScreen screen(ctx, 9, 13, 71, 21, ui::EntryColours());
  screen.SetCapitalise(c.Capitals);
  DressForm(screen, state.help, " TRESORIUM Setup ",
            {"Enter <Y> to show passwords during SignOn.",
             "Enter minutes before inactivity timeout (0=none).",
             "Enter number of retries allowed on login (0=none).",
             "Enter <Y> to prevent reboot during program operation (WIN=N).",
             "Command for compressed print (tilde~ for absolute values ~027).",
             "Enter <N> to keep every letter as typed (Y capitalises words)."},
            [](ui::EntryScreen& s, int field) { return OutOfRangeNote(s, field); });
  // A refused number says which setting and what it takes, besides the beep.
  screen.SetErrorProc([&ctx, &screen](uint16_t code, std::string_view) {
    ui::ErrorBeep(ctx);
    if (code != ui::err::kOutOfRange && code != ui::err::kInvalidNumber) return;
    if (const int field = FirstOutOfRange(screen); field >= 0) {
      ui::ShowMessage(ctx, " " + OutOfRangeNote(screen, field));
    }
  });
  screen.AddYesNoField("Show Pswd", 3, 4, 3, 19, 810, ui::BoolRef::Of(&c.ShowPswd));
  screen.AddIntegerField("Timeout", 5, 4, 5, 19, "99", 820, 0, 99, ui::IntRef::Of(&c.Timeout));
  screen.AddIntegerField("Retries", 5, 26, 5, 35, "9", 830, 0, 9, ui::IntRef::Of(&c.Retries));
  screen.AddYesNoField("No boot", 5, 40, 5, 50, 840, ui::BoolRef::Of(&c.NoBoot));
  screen.AddStringField("Print Cmd", 7, 4, 7, 19, std::string(kPrintCmdMax, 'X'),
                        static_cast<int>(kPrintCmdMax), 850, ui::StringRef::Of(&c.PrintCmd));
  screen.AddYesNoField("Capitals", 9, 4, 9, 19, kCapitalsHelp, ui::BoolRef::Of(&c.Capitals));
  for (const RangedField& r : kRanged) {
    const long v = r.field == kTimeoutField ? c.Timeout : c.Retries;
    if (v < r.min || v > r.max) {
      screen.SetNextField(r.field);
      break;
    }
  }

  // After Esc the settings go back to what the file holds: Timeout and PrintCmd are read from
  // memory whenever they are used, and a cancelled change must not take effect.
  const ConfigRecord stored = c;
  if (!RunForm(screen, [&] { SaveConfig(fs, c); })) c = stored;
  ui::RestoreLastRow(messageLine);
}

}  // namespace tres::security
