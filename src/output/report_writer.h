// ReportWriter: the page machinery of the printed report temp.doc, and the fixed-width text
// helpers it shares with the other output screens.
//
// temp.doc is plain code-page-437 text; every line ends with CR LF, a page ends with a form
// feed (character 12). One page, for a title T and heading 1 H (headings 2 and 3 empty):
//
//   line  content                                                                  width
//      1  5 blanks, T centred in 120                                                125
//      2  "     Date : " mm/dd/yy, 90 blanks, "Time : " hh:mm am|pm                 125
//      3  two blanks                                                                  2
//      4  H (each non-empty heading takes one line here, as given)
//      5  5 blanks, 120 "_"                                                         125
//      6  two blanks                                                                  2
//   7...  the body: one line per record, padded with empty lines on the last page
//         5 blanks, 120 "_"                                                         125
//         5 blanks, "PAGE n" centred in 120                                         125
//         form feed; then CR LF, except after the last page
//
// The body holds 51 lines per page, one fewer for each non-empty heading. The caller writes a
// body line, calls PageBreakCheck and then advances LineNumber, so every full page holds
// exactly LinesPerPage lines. Finish pads the last page with empty lines to a full body.
//
// Writes go to the file as they are made; any failure to create temp.doc is the system error
// "ERROR CREATING REPORT FILE" (code 255), any later write or close failure a run-time I/O
// error. Both end the program.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "ui/context.h"

namespace tres::output {

class ReportFile;
struct ReportState;

inline constexpr char kReportFileName[] = "temp.doc";
inline constexpr int kReportPageWidth = 120;
inline constexpr char kFormFeed = '\x0C';

class ReportWriter {
 public:
  // The date and time in every page header come from the machine's clock, the notice from
  // Begin goes to its message line; the report made becomes the run's live report (report).
  ReportWriter(platform::Platform& machine, ReportState& report);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Set by the caller before Begin.
  std::string title, heading1, heading2, heading3;

  // Shows "PREPARING REPORT....STANDBY", creates temp.doc afresh and writes the first header.
  void Begin();
  // One body line with its line end.
  void WriteLine(std::string_view line);
  // After each body line, before the caller advances LineNumber.
  void PageBreakCheck();
  void AdvanceLine() { ++lineNumber_; }
  // Pads the last page, writes its footer and the final form feed, closes the file.
  void Finish();

  uint16_t LineNumber() const { return lineNumber_; }
  uint16_t PageNumber() const { return pageNumber_; }
  uint16_t LinesPerPage() const { return linesPerPage_; }

 private:
  void Put(std::string_view bytes);
  void PutLine(std::string_view line);
  void PageHeader();
  void PageFooter();

  platform::Clock& clock_;
  ui::Context ctx_;
  ReportState& report_;
  std::unique_ptr<ReportFile> file_;
  uint16_t lineNumber_ = 1;
  uint16_t pageNumber_ = 1;
  uint16_t linesPerPage_ = 51;
};

}  // namespace tres::output
