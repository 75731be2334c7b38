/*
 * Ends the program on a fatal error: an error code and a text become a window title and geometry,
 * the window is shown until Enter, then the record engine is taken down and the exit is thrown.
 * The layout is computed apart from the drawing and touches neither screen nor engine. A failed
 * engine start takes this same path, while a successful one registers the engine's shutdown for
 * the program's end.
 */
#include "access/system_error.h"

#include <algorithm>
#include <memory>
#include <new>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::access {

namespace {

// Window titles by code, blanks included.
struct Title {
  uint8_t code;
  std::string_view title;
};
// Searched by number from the top, so the entries need no order and may include codes the enum
// does not name. The titles are literals, so a view of one stays valid for the whole run.
constexpr Title kTitles[] = {
    {1, " System Error - Opening File "},
    {2, " System Error - Closing File "},
    {3, " System Error - Initializing Object "},
    {4, " System Error - Allocating Page Stack.  "},
    {5, " System Error - Initializing NetIsam.  "},
    {6, " System Error - Defining Object "},
    {7, " System Error - Adding Datafield "},
    {8, " System Error - Rebuilding File "},
    {9, " System Error - Moving Window "},
    {10, " System Error - Resizing Window "},
    {11, " System Error - Toggling 50/25 "},
    {12, " System Error - Zoom Window "},
    {13, " System Error - Reading File "},
    {14, " System Error - Writing to a File "},
    {15, " System Error - Invalid Command "},
    {16, " System Error - Running Child "},
    {17, " System Error - Locking a File "},
    {18, " System Error - UnLocking a File "},
    {19, " System Error - Invalid Password Attempt "},
    {20, " System Error - Finding Key "},
    {21, " System Error - Allocating Variable "},
    {22, " System Error - Chaining "},
    {23, " System Error - TTS Is Inactive "},
    {24, " System Error - Transaction Lost "},
    {25, " System Error - TTS Disabled "},
    {26, " System Error - Converting Mnemonic "},
    {27, " System Error - Bad Configuration "},
    {28, " System Error - Duplicate Key Found "},
    {255, " System Error - Run-time Error "},
};

}  // namespace

std::string_view SystemErrorTitle(SystemErrorCode code) {
  for (const Title& t : kTitles) {
    if (t.code == static_cast<uint8_t>(code)) return t.title;
  }
  return " System Error - Unknown Error ";
}

// The title sets the half-width first: code 5 has 39 characters, so w = 19, and with the text "5"
// the interior is columns 21..59. A padded text of more than 30 characters sets w in place of the
// title.
SystemErrorLayout LayOutSystemError(std::string_view text, SystemErrorCode code) {
  SystemErrorLayout l;
  l.title = std::string(SystemErrorTitle(code));
  int w = l.title.size() <= 30 ? 15 : static_cast<int>(l.title.size()) / 2;
  if (!text.empty()) {
    const std::string padded = "  " + std::string(text) + "  ";
    if (padded.size() > 30) w = static_cast<int>(padded.size()) / 2;
    // An 80-character text is 84 when padded and would give 42; capped at 35 it takes columns
    // 5..75 and stays on the screen.
    w = std::min(w, 35);
    l.left = 40 - w;
    l.right = 40 + w;
    l.top = 11;
    l.bottom = 13;
    // Both edge columns belong to the interior, hence the one added.
    const int width = 2 * w + 1;
    l.text = ui::Centre(padded, width).substr(0, width);
  } else {
    l.left = 42 - w;
    l.right = 42 + w;
    l.top = l.bottom = 12;
  }
  l.halfWidth = w;
  return l;
}

namespace {

// Other keys are read and dropped. A ProgramExit thrown by the read leaves the loop and is caught
// in ShowSystemError.
void WaitForEnter(platform::Keyboard& keyboard) {
  while (platform::KeyChar(keyboard.ReadKey()) != '\r') {
  }
}

}  // namespace

void ShowSystemError(platform::Platform& machine, std::string_view text, SystemErrorCode code) {
  const SystemErrorLayout l = LayOutSystemError(text, code);
  // Zero means the wait gave no exit code of its own; the throw at the end turns it into 1.
  int ended = 0;
  const ui::Context ctx(machine);
  std::unique_ptr<ui::Window> window;
  try {
    window =
        std::make_unique<ui::Window>(ctx, l.left, l.top, l.right, l.bottom, ui::ErrorColours());
    window->AddHeader(l.title, ui::HeaderPos::kTopCentre);
    window->Draw();
  } catch (const std::bad_alloc&) {
    window.reset();  // no window: straight to the shutdown
  }
  if (window) {
    if (!l.text.empty()) window->WriteText(1, 1, l.text, ui::ErrorColours().text.Get(ctx));
    machine.sound->Bell();
    try {
      WaitForEnter(*machine.keyboard);
    } catch (const platform::ProgramExit& e) {
      // Ended while waiting (the idle limit, a signal): the shutdown below still runs; a
      // signal keeps its own exit code.
      ended = e.code;
    }
    window->Erase();
    window.reset();
  }
  // Engine calls during the shutdown ignore their statuses. Every file the engine opened is
  // closed with its FileBlock; the program's other files are closed as the stack unwinds.
  DetachAllRecordFiles();
  // Locks are released while their blocks are still open, and the engine goes last because both
  // calls work on its blocks.
  engine::UnlockAllFileBlocks();
  engine::CloseAllFileBlocks();
  engine::ShutdownNetIsam();
  throw platform::ProgramExit{ended != 0 ? ended : 1};
}

void StartNetIsam(platform::Platform& machine) {
  engine::InitializeNetIsam(machine, 0, engine::kProgramHeapSpec, 0);
  if (!engine::NetIsamOK) {
    ShowSystemError(machine, std::to_string(engine::NetIsamStatus),
                    system_error::kInitializingNetIsam);
  }
  // Reached only after a successful start, since ShowSystemError never returns and has already
  // shut the engine down itself.
  machine.exitChain->Push([] { engine::ShutdownNetIsam(); });
}

}  // namespace tres::access
