/*
 * Shows ten fixed lines in a framed window and blocks until a key other than F1 is read.
 * AboutLines picks the last line by the sealed flag; ShowAbout draws the text, then hides the
 * cursor while it waits and restores its shape before erasing the window.
 */
#include "security/about.h"

#include "platform/keys.h"
#include "platform/platform.h"
#include "security/help.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::security {

std::array<std::string_view, 10> AboutLines(bool sealed) {
  // The views refer to string literals, which outlive the call; a line built in a local string
  // here would dangle once the array is returned.
  std::array<std::string_view, 10> lines = {
      "TRESORIUM",
      "",
      "Keeps short confidential",
      "texts behind three sign-on",
      "questions, stored scrambled.",
      "Help: F1 on every screen;",
      "texts in ArcHelp.HLP.",
      "",
      " Version 6.00 ",
      "Scrambled is not encrypted.",
  };
  if (sealed) lines[9] = "Sealed: encrypted by answers.";
  return lines;
}

void ShowAbout(platform::Platform& machine, const HelpSource& help, bool sealed) {
  const ui::Context ctx(machine);
  ui::Window window(ctx, 20, 6, 60, 18, ui::MainListColours());
  window.SetFrame(ui::kSingleFrame);
  window.AddHeader(" About ", ui::HeaderPos::kTopCentre);
  window.AddHeader(" <ESC>Exit ", ui::HeaderPos::kBottomCentre);
  window.Draw();
  const int width = window.Width();
  // Starting at 2 leaves row 1 blank, so the ten lines end in row 11.
  int row = 2;
  for (std::string_view line : AboutLines(sealed))
    window.WriteText(row++, 1, ui::Centre(line.substr(0, static_cast<std::size_t>(width)), width));

  platform::CellScreen& screen = ctx.Screen();
  const platform::CursorShape shape = screen.GetCursorShape();
  screen.SetCursorShape(platform::CursorShape::kHidden);
  // "F1 on every screen" holds here too: F1 opens the help's topic index over the window, which
  // stays; any other key closes it.
  while (machine.keyboard->ReadKey() == platform::key::kF1) ShowHelp(ctx, help, 0);
  screen.SetCursorShape(shape);
  window.Erase();
}

}  // namespace tres::security
