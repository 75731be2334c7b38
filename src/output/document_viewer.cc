#include "output/document_viewer.h"

#include <memory>
#include <new>

#include "output/report_file.h"
#include "platform/platform.h"
#include "security/help.h"
#include "ui/colours.h"
#include "ui/line_editor.h"
#include "ui/message_line.h"
#include "ui/text_browser.h"

namespace tres::output {
namespace {

namespace key = platform::key;

// The program's commands on top of the browser's own.
constexpr int kCmdHardCopy = ui::cmd::kUser + 1;
constexpr int kCmdSearch = ui::cmd::kUser + 2;
constexpr int kCmdHelp = ui::cmd::kUser + 3;
constexpr int kCmdExit = ui::cmd::kUser + 4;  // F10 and Alt-X
// F12, which the keyboard also puts in when a 43/50-line screen falls back to 25 lines.
constexpr int kCmdScreenLines = ui::cmd::kUser + 5;

// Result of leaving by F10, Alt-X or Alt-P.
constexpr uint16_t kResultLeft = 2;

constexpr size_t kFileBuffer = 16384;
constexpr std::string_view kBottomHeader = " <F3>Search   <Esc>Exit   <AltP>HardCopy ";
constexpr ui::ColourPair kStatusAttr{0x1B, 0x07};
constexpr ui::ColourPair kPromptFieldAttr{0x1E, 0x70};
constexpr int kStatusRow = 1;

constexpr int kCaptionCol = 3;
constexpr int kBusyCol = 36;
constexpr int kLineCol = 64;
constexpr int kColumnCol = 76;

void Overlay(std::string& line, int col, std::string_view text) {
  for (size_t i = 0; i < text.size() && col - 1 + i < line.size(); ++i) line[col - 1 + i] = text[i];
}

void BlankStatusRow(const ui::Context& ctx) {
  ctx.Screen().WriteText(kStatusRow, 1, std::string(platform::kScreenCols, ' '),
                         kStatusAttr.Get(ctx));
}

// The browser's questions, asked on the status row.
bool AskOnStatusRow(const ui::Context& ctx, std::string_view prompt, std::string& text, int maxLen,
                    uint32_t flags) {
  BlankStatusRow(ctx);
  ui::LineEditSpec field;
  field.row = kStatusRow;
  field.col = 1;
  field.prompt = " " + std::string(prompt);
  int rest = platform::kScreenCols - static_cast<int>(field.prompt.size());
  field.width = maxLen < rest ? maxLen : rest - 1;
  field.maxLen = maxLen;
  field.promptAttr = kStatusAttr.Get(ctx);
  field.fieldAttr = kPromptFieldAttr.Get(ctx);
  field.flags = flags;
  return ui::EditLine(ctx, field, text);
}

// The window fills the screen below the status line, whatever its height.
constexpr int kViewLeft = 2, kViewTop = 3;

// The viewer's keys until it is left: 0 at Esc, kResultLeft at F10 or Alt-X and at Alt-P (which
// asks for a hard copy), the browser's error when it ends with one.
uint16_t ViewerKeys(ui::TextBrowser& browser, ViewerState& state) {
  const ui::Context& ctx = browser.Ctx();
  platform::Keyboard& keyboard = ctx.Keyboard();
  platform::CellScreen& screen = ctx.Screen();
  for (;;) {
    // The screen lost rows while the report was shown (a 50-line screen back to 25): the
    // window follows, so that its last rows and its bottom edge are on the screen again.
    if (browser.Bottom() != screen.Rows() - 1)
      browser.SetInterior(kViewLeft, kViewTop, screen.Cols() - 1, screen.Rows() - 1);
    BlankStatusRow(ctx);
    switch (browser.Process()) {
      case kCmdHardCopy:
        state.hardCopy = true;
        return kResultLeft;
      case kCmdSearch:
        keyboard.StuffKey(platform::CtrlKey('Q'));
        keyboard.StuffKey(platform::CharKey('F'));
        break;
      case kCmdHelp:
      case ui::cmd::kHelp:
        if (state.help != nullptr) security::ShowHelp(ctx, *state.help, kViewerHelpTopic);
        break;
      case ui::cmd::kQuit:
        return 0;
      case kCmdExit:
        return kResultLeft;
      case ui::cmd::kError:
        return browser.GetLastError();
      default:
        break;
    }
  }
}

}  // namespace

void ViewerState::SetCaption(std::string_view text) {
  caption = std::string(text.substr(0, 64));
}

std::string StatusLineText(std::string_view caption, bool busy, long line, long firstColumn) {
  std::string text(platform::kScreenCols, ' ');
  Overlay(text, 3, "x");
  Overlay(text, 59, "Line x");
  Overlay(text, 72, "Col x");
  Overlay(text, kCaptionCol, caption);
  if (busy) Overlay(text, kBusyCol, "Working...");
  Overlay(text, kLineCol, std::to_string(line));
  Overlay(text, kColumnCol, std::to_string(firstColumn + 1));
  return text;
}

bool ViewDocument(const ui::Context& ctx, ViewerState& state, const ReportState& report) {
  state.hardCopy = false;
  platform::CellScreen& screen = ctx.Screen();

  std::unique_ptr<ui::TextBrowser> made;
  try {
    made = std::make_unique<ui::TextBrowser>(ctx, kViewLeft, kViewTop, screen.Cols() - 1,
                                             screen.Rows() - 1, ui::EntryColours(), kFileBuffer);
  } catch (const std::bad_alloc&) {
    platform::QueueExitMessage(false, "Insufficient memory");
    throw platform::ProgramExit{0};
  }
  ui::TextBrowser& browser = *made;
  browser.AddVerticalScrollBar();
  browser.AddHeader(kBottomHeader, ui::HeaderPos::kBottomCentre);

  bool busy = false;
  auto drawStatus = [&] {
    screen.WriteText(
        kStatusRow, 1,
        // While a search's match is shown, Col gives the match's column.
        StatusLineText(state.caption, busy, browser.CurrentLine(),
                       browser.MatchColumn() >= 0 ? browser.MatchColumn() : browser.FirstColumn()),
        kStatusAttr.Get(ctx));
  };
  browser.SetStatusProc([&](ui::TextBrowser&) { drawStatus(); });
  browser.SetBusyProc([&](bool b) {
    busy = b;
    drawStatus();
  });
  browser.SetPromptProc(
      [&ctx](std::string_view prompt, std::string& text, int maxLen, uint32_t flags) {
        return AskOnStatusRow(ctx, prompt, text, maxLen, flags);
      });
  // The browser's complaints ("Search string not found", ...) are notices on the message
  // line, over the frame's bottom edge, which comes back once a key has been pressed.
  browser.SetErrorProc([&ctx](uint16_t, std::string_view message) {
    ui::SavedRegion saved = ui::SaveLastRow(ctx);
    ui::ShowMessageWait(ctx, message);
    ui::RestoreLastRow(saved);
  });

  ui::CommandProcessor& commands = browser.Commands();
  commands.AddCommand(kCmdHardCopy, key::kAltP);
  commands.AddCommand(kCmdSearch, key::kF3);
  commands.AddCommand(kCmdHelp, key::kF1);
  commands.AddCommand(kCmdExit, key::kF10);
  commands.AddCommand(kCmdExit, key::kAltX);
  commands.AddCommand(kCmdScreenLines, key::kF12);
  commands.AddCommand(ui::cmd::kHexMode, key::kAltH);
  commands.AddCommand(ui::cmd::kQuit, key::kEsc);

  // The report is read through the handle that wrote it, never by its name again.
  std::string text;
  uint16_t result = static_cast<uint16_t>(ReadReport(state.fileName, report, &text));
  if (result == 0) browser.OpenText(std::move(text));
  platform::ClearSecret(text);
  if (result == 0) {
    browser.Draw();
    result = ViewerKeys(browser, state);
    browser.CloseFile();
    if (result == 0) result = browser.GetLastError();
  }
  browser.Erase();
  made.reset();
  // The report's memory goes back to the system as the viewer is left, not only to the heap.
  platform::GiveBackFreeMemory();
  return result == 0;
}

}  // namespace tres::output
