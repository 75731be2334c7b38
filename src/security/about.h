// The About window (F11 on the main screen).
//
// Screen: a single-line frame, interior columns 20..60, rows 6..18, main-list colours;
// " About " centred in the top border, " <ESC>Exit " centred in the bottom border. Line n of
// AboutLines() (n = 1..10) is centred in window row n + 1, cut to the inner width. Any key
// closes the window and is consumed.
#pragma once
#include <array>
#include <string_view>

#include "platform/platform.h"
#include "security/help.h"

namespace tres::security {

// Ten lines of at most 30 characters; the last says whether the vault is sealed.
std::array<std::string_view, 10> AboutLines(bool sealed);

// Waits for a key on the machine's keyboard; F1 shows the help from `help` first.
void ShowAbout(platform::Platform& machine, const HelpSource& help, bool sealed = false);

}  // namespace tres::security
