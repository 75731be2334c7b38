// The Print command (F8 of the main list): writes every record, its protected data in clear,
// into temp.doc as a paginated report, then hands the file to PrintReport, which shows or
// prints it and wipes it.
//
// The report's texts come from the main list, which lives above this subsystem, so the
// caller passes them in:
//   title           the list's title ("TRESORIUM"); the report title is two blanks and the
//                   title centred in 30 columns
//   headerText      the column heading, 120 characters, written as heading 1
//   appendReportRow appends the record line without its three leading blanks (122
//                   characters) for the record in the file's record buffer and its RefNr to
//                   the line it is given; it may decode texts in the buffer (the walk clears
//                   them after each record) or straight into the line (cleared once written)
// Records come in key order: ClearKey(CurKeyNr), then NextRecord until it answers false (a
// lock conflict the user gave up on ends the report early with the records written so far).
// A progress window counts the records while the file is written.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "access/record_file.h"
#include "access/vault_record.h"
#include "output/document_viewer.h"
#include "output/report_file.h"
#include "platform/platform.h"

namespace tres::output {

struct ReportSource {
  std::string title;
  std::string headerText;
  std::function<void(access::VaultRecord& recBuf, int32_t refNr, std::string& line)>
      appendReportRow;
};

// The report title line's text for a list title: two blanks, the title centred in 30.
std::string ReportTitle(std::string_view listTitle);

// Writes temp.doc from every record of the file (no screen question, no output); the notice
// and the progress window on the machine's screen.
void WriteReport(access::ArcaFile& file, const ReportSource& source, platform::Platform& machine,
                 ReportState& report);

// The same report from any sequence of record lines: nextRow gives the next record line
// (without its three leading blanks) or nothing at the end; total, asked once temp.doc has
// been begun, is the count the progress window runs to. Page headers are dated by the
// machine's clock. The report becomes the run's live report.
void WriteReportLines(platform::Platform& machine, ReportState& report, std::string_view title,
                      std::string_view headerText, const std::function<uint32_t()>& total,
                      const std::function<std::optional<std::string>()>& nextRow);

// The whole F8 command: WriteReport, the screen cleared to the background pattern, then
// PrintReport on the machine (screen or printer, and the wipe).
void PrintAllRecords(access::ArcaFile& file, const ReportSource& source,
                     platform::Platform& machine, std::string_view printCmd, ViewerState& viewer,
                     ReportState& report);

}  // namespace tres::output
