// PrintReport: the second half of the Print command. Asks "Write to Screen or Printer",
// shows temp.doc in the document viewer or sends it to the printer (LPT1, the platform's
// printer port) after the expanded PrintCmd, and in every case destroys temp.doc afterwards
// with WipeFile.
//
// What reaches the printer, for a report of n pages:
//   ExpandPrintCommand(PrintCmd)              (nothing when PrintCmd is empty)
//   every line of temp.doc followed by CR LF, except that a line beginning with a form feed
//   is sent as one form feed and nothing else
// so the n page ends arrive as n form feeds, none followed by a line end.
//
// Printing stops at the first failed write ("Printer error....Standby" on the message line),
// at a read error of temp.doc (silently), or when a key pressed meanwhile leads to
// "User Interrupt... Continue?" answered with anything but Y. A printer that is not ready
// before printing gets "The printer is not ready!" and nothing is sent. "Printing....Standby"
// reaches the terminal at once and stays while the job is handed over; a job the printer has
// not taken by the end of the port's wait is named in a notice (WaitingJobText).
#pragma once
#include <string>
#include <string_view>

#include "output/document_viewer.h"
#include "output/report_file.h"
#include "platform/platform.h"

namespace tres::output {

// The help topic of the "Write to Screen or Printer" question (F1 there).
inline constexpr uint16_t kScreenOrPrinterHelpTopic = 1031;

// On the machine's printer port and keyboard, the run's live report and viewer; a printer
// job starts with the settings' print command (PrintCmd, expanded).
void PrintReport(platform::Platform& machine, std::string_view printCmd, ViewerState& viewer,
                 ReportState& report);

// The notice after a job the printer did not take within the port's wait (ShowMessageWait
// adds the full stop and " Press any key..."); the job keeps its place in the spool.
std::string WaitingJobText(std::string_view job);

}  // namespace tres::output
