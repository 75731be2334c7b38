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

std::string_view SystemErrorTitle(SystemErrorCode code) {
  switch (code) {
    case 1:
      return " System Error - Opening File ";
    case 2:
      return " System Error - Closing File ";
    case 3:
      return " System Error - Initializing Object ";
    case 4:
      return " System Error - Allocating Page Stack.  ";
    case 5:
      return " System Error - Initializing NetIsam.  ";
    case 6:
      return " System Error - Defining Object ";
    case 7:
      return " System Error - Adding Datafield ";
    case 8:
      return " System Error - Rebuilding File ";
    case 9:
      return " System Error - Moving Window ";
    case 10:
      return " System Error - Resizing Window ";
    case 11:
      return " System Error - Toggling 50/25 ";
    case 12:
      return " System Error - Zoom Window ";
    case 13:
      return " System Error - Reading File ";
    case 14:
      return " System Error - Writing to a File ";
    case 15:
      return " System Error - Invalid Command ";
    case 16:
      return " System Error - Running Child ";
    case 17:
      return " System Error - Locking a File ";
    case 18:
      return " System Error - UnLocking a File ";
    case 19:
      return " System Error - Invalid Password Attempt ";
    case 20:
      return " System Error - Finding Key ";
    case 21:
      return " System Error - Allocating Variable ";
    case 22:
      return " System Error - Chaining ";
    case 23:
      return " System Error - TTS Is Inactive ";
    case 24:
      return " System Error - Transaction Lost ";
    case 25:
      return " System Error - TTS Disabled ";
    case 26:
      return " System Error - Converting Mnemonic ";
    case 27:
      return " System Error - Bad Configuration ";
    case 28:
      return " System Error - Duplicate Key Found ";
    case 255:
      return " System Error - Run-time Error ";
    default:
      return " System Error - Unknown Error ";
  }
}

SystemErrorLayout LayOutSystemError(std::string_view text, SystemErrorCode code) {
  SystemErrorLayout l;
  l.title = std::string(SystemErrorTitle(code));
  int w = l.title.size() <= 30 ? 15 : static_cast<int>(l.title.size()) / 2;
  if (!text.empty()) {
    const std::string padded = "  " + std::string(text) + "  ";
    if (padded.size() > 30) w = static_cast<int>(padded.size()) / 2;
    w = std::min(w, 35);
    l.left = 40 - w;
    l.right = 40 + w;
    l.top = 11;
    l.bottom = 13;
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

void WaitForEnter() {
  auto& keyboard = *platform::Current().keyboard;
  while (platform::KeyChar(keyboard.ReadKey()) != '\r') {
  }
}

}  // namespace

void ShowSystemError(std::string_view text, SystemErrorCode code) {
  const SystemErrorLayout l = LayOutSystemError(text, code);
  int ended = 0;
  std::unique_ptr<ui::Window> window;
  try {
    window = std::make_unique<ui::Window>(l.left, l.top, l.right, l.bottom, ui::ErrorColours());
    window->AddHeader(l.title, ui::HeaderPos::kTopCentre);
    window->Draw();
  } catch (const std::bad_alloc&) {
    window.reset();  // no window: straight to the shutdown
  }
  if (window) {
    if (!l.text.empty()) window->WriteText(1, 1, l.text, ui::ErrorColours().text.Get());
    platform::Current().sound->Bell();
    try {
      WaitForEnter();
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
  engine::UnlockAllFileBlocks();
  engine::CloseAllFileBlocks();
  engine::ShutdownNetIsam();
  throw platform::ProgramExit{ended != 0 ? ended : 1};
}

void StartNetIsam() {
  engine::InitializeNetIsam(0, (16384 << 16) | 10000, 0);
  if (!engine::NetIsamOK) {
    ShowSystemError(std::to_string(engine::NetIsamStatus), system_error::kInitializingNetIsam);
  }
  platform::Current().exitChain->Push([] { engine::ShutdownNetIsam(); });
}

}  // namespace tres::access
