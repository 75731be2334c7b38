#include "security/form.h"

#include <string>

#include "security/help.h"
#include "ui/message_line.h"

namespace tres::security {

void DressForm(ui::EntryScreen& screen, const HelpSource& help, std::string_view title,
               std::vector<std::string_view> helpLines, FieldNote note) {
  screen.SetFrame(ui::kSingleFrame);
  screen.AddHeader(title, ui::HeaderPos::kTopCentre);
  screen.AddHeader(kSaveCancelHint, ui::HeaderPos::kBottomCentre);
  screen.SetDelimiters('[', ']');
  screen.SetEdgeMode(ui::EdgeMode::kWrap);
  screen.SetBeforeField([lines = std::move(helpLines), note](ui::EntryScreen& s, int field) {
    if (std::string text = note ? note(s, field) : std::string(); !text.empty()) {
      ui::ShowMessage(s.Ctx(), " " + text);
    } else if (field >= 0 && static_cast<std::size_t>(field) < lines.size()) {
      ui::ShowMessage(s.Ctx(), " " + std::string(lines[static_cast<std::size_t>(field)]));
    }
  });
  screen.SetErrorProc([&screen](uint16_t, std::string_view) { ui::ErrorBeep(screen.Ctx()); });
  screen.Commands().SetHelpProc(
      [&screen, &help](uint16_t topic) { ShowHelp(screen.Ctx(), help, topic); });
}

bool RunForm(ui::EntryScreen& screen, const std::function<void()>& save) {
  screen.Draw();
  bool saved = false;
  for (;;) {
    const int command = screen.Process();
    if (command == ui::cmd::kDone) {
      save();
      saved = true;
      break;
    }
    if (command == ui::cmd::kQuit || command == ui::cmd::kError) break;
  }
  screen.Erase();
  return saved;
}

}  // namespace tres::security
