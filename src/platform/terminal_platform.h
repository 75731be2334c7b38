// The real machine: the display and keyboard on the terminal (ncursesw), the real clock and
// the terminal bell, and the POSIX file layer. The printer is not part of it (main installs
// the CUPS port into platform().printer).
//
// Start-up puts the terminal into raw mode (no signal keys, no flow control), switches to the
// alternate screen and pushes the step that restores the terminal as the first step of the
// exit chain, so it runs last, after every module has shut down. SIGTERM and SIGHUP (and
// SIGINT while interrupt signals are not ignored) end the program in order: the next key wait
// or delay throws ProgramExit{128 + signal number}, main runs the exit chain and the terminal
// is restored. Every other signal whose default would end the process does the same. While
// interrupt signals are not ignored, the Ctrl-Z key stops the program as the terminal's
// suspend key would (SIGTSTP: the terminal handed back, taken again after the continue).
#pragma once
#include <memory>
#include <string>

#include "platform/colour_map.h"
#include "platform/platform.h"

namespace tres::platform {

class RealPlatform {
 public:
  virtual ~RealPlatform() = default;
  // Display, keyboard, clock, sound, files and exit chain filled in; printer left null.
  virtual Platform& platform() = 0;
  // Restores the terminal (also the exit-chain step; running it twice does nothing).
  virtual void RestoreTerminal() = 0;
  // What the terminal offers: colour depth and whether it shows UTF-8.
  virtual ColourDepth Depth() const = 0;
  virtual bool Utf8() const = 0;
};

// Builds the terminal platform on standard input and output. Returns null, with the reason
// in *error, when standard input or output is not a terminal, curses cannot start, or the
// terminal cannot position the cursor.
std::unique_ptr<RealPlatform> MakeTerminalPlatform(std::string* error);

}  // namespace tres::platform
