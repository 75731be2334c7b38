// The single fatal-error exit, and the start and end of the record engine.
//
// ShowSystemError(machine, text, code) shows one framed window on the 80-column screen, sounds
// the machine's bell, waits for Enter on its keyboard, then shuts down in order
// (UnlockAllFileBlocks, CloseAllFileBlocks, ShutdownNetIsam, every file the program opened closed)
// and ends the program with exit code 1 by throwing platform::ProgramExit{1}. The exit chain then
// runs as on any end.
//
// Window layout (w is the half-width):
//   w = 15 when the title has at most 30 characters, else half the title's length;
//   with a text: the text gets two blanks on each side; w = half its padded length when that
//     is above 30; w is capped at 35. Interior columns 40-w .. 40+w, rows 11..13; the padded
//     text is centred on row 11 (cut to the width) in 0x70 (colour) or 0x0F (monochrome);
//   without a text: interior columns 42-w .. 42+w, row 12 only, w not capped.
// The title is centred in the top edge of the frame.
//
// Codes in use: 1, 2, 13 and 14 from the record file (open, close, read, write), 5 for the
// engine start, 255 for the report file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tres::access {

enum class SystemErrorCode : uint8_t {
  kOpeningFile = 1,
  kClosingFile = 2,
  kInitializingNetIsam = 5,
  kReadingFile = 13,
  kWritingFile = 14,
  kRunTimeError = 255,
};
namespace system_error {
using enum SystemErrorCode;
}  // namespace system_error

// The window title of a code, blanks included (" System Error - Unknown Error " for codes
// without a title of their own).
std::string_view SystemErrorTitle(SystemErrorCode code);

// Where the window goes: interior rectangle (1-based) and the text as written on its first
// interior row (padded and cut; empty without a text).
struct SystemErrorLayout {
  int halfWidth = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
  std::string title;
  std::string text;
};
SystemErrorLayout LayOutSystemError(std::string_view text, SystemErrorCode code);

[[noreturn]] void ShowSystemError(platform::Platform& machine, std::string_view text,
                                  SystemErrorCode code);

// Engine start: InitializeNetIsam on the machine (single user, engine::kProgramHeapSpec, no
// expanded memory); a failure is system error 5 with the status as text. On success an exit
// procedure is put on the machine's exit chain that shuts the engine down at program end.
void StartNetIsam(platform::Platform& machine);

}  // namespace tres::access
