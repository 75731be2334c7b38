// DocumentViewer: temp.doc full-screen in the toolkit's text-file browser, with a status line
// and a hard-copy request on the way out.
//
// Screen (W x H):
//   row 1         status line, 80 columns in 0x1B (monochrome 0x07): the caption from
//                 column 3, "Working..." from column 36 while the browser is busy, "Line "
//                 in columns 59-63 and the current line number from column 64, "Col " in
//                 columns 72-75 and from column 76 the first visible column + 1, or while a
//                 search's match is shown (highlighted) the match's column + 1. The
//                 browser's questions ("Search for: ", then the options with their
//                 letters, ui::kOptionsPrompt) are asked on this row.
//   rows 2 .. H   the browser's framed window, interior columns 2..W-1 and rows 3..H-1, in
//                 the entry screens' colours; a scroll bar on the right edge and
//                 " <F3>Search   <Esc>Exit   <AltP>HardCopy " centred in the bottom edge.
//   row H         also the message line: the browser's notices ("Search string not found")
//                 wait there for a key, then the frame's bottom edge is put back.
//
// Keys on top of the browser's own: Esc, F10 and Alt-X leave; Alt-P leaves and requests a
// hard copy; F1 shows help topic 900; F3 starts the browser's search (as Ctrl-Q F); Alt-H
// switches between text and hexadecimal display (as Ctrl-H).
#pragma once
#include <string>
#include <string_view>

#include "output/report_file.h"
#include "platform/platform.h"
#include "security/help.h"
#include "ui/context.h"

namespace tres::output {

inline constexpr uint16_t kViewerHelpTopic = 900;

// The viewer's state for one run (the session owns it): the file shown ("temp.doc", set again
// by the report's printing), the caption ("TRESORIUM", set at start-up; empty before) and the
// hard-copy request.
struct ViewerState {
  std::string fileName = "temp.doc";
  std::string caption;
  bool hardCopy = false;
  // Where F1 finds the help file (the session's); none: F1 shows nothing.
  const security::HelpSource* help = nullptr;
  // The caption, cut to 64 characters.
  void SetCaption(std::string_view text);
};

// Shows the file until the user leaves. True when left with Esc and no browser error. The
// hard-copy request is cleared on entry and set when the user left with Alt-P.
// Keys come from the keyboard given; the report shown is the run's live one.
bool ViewDocument(const ui::Context& ctx, ViewerState& state, const ReportState& report);

// The status line's 80 characters for a caption, busy flag, line number and first visible
// column (0-based).
std::string StatusLineText(std::string_view caption, bool busy, long line, long firstColumn);

}  // namespace tres::output
