#include "output/print_command_driver.h"

#include "engine/netisam.h"
#include "output/document_viewer.h"
#include "output/printer_output.h"
#include "output/queue_progress.h"
#include "output/report_writer.h"
#include "platform/platform.h"
#include "ui/upcase.h"
#include "ui/window.h"

namespace tres::output {
namespace {

constexpr int kTitleWidth = 30;

}  // namespace

std::string ReportTitle(std::string_view listTitle) {
  return "  " + ui::Centre(listTitle, kTitleWidth);
}

namespace {

// The report's walk: appendRow appends the next record line (without its three leading
// blanks) to the line it is given, or answers false at the end.
void WriteReportBody(platform::Platform& machine, ReportState& report, std::string_view title,
                     std::string_view headerText, const std::function<uint32_t()>& total,
                     const std::function<bool(std::string& line)>& appendRow) {
  ReportWriter writer(machine, report);
  writer.title = ReportTitle(title);
  writer.heading1 = headerText;
  writer.heading2.clear();
  writer.Begin();

  QueueProgressWindow progress{ui::Context(machine)};
  progress.Init(total());
  uint32_t count = 0;
  // One buffer for every line, rows decoded into it: it holds a record in clear, cleared once
  // written (ClearSecret keeps the capacity).
  std::string line;
  line.reserve(128);  // the three blanks and a record line of 122
  for (;;) {
    line.assign("   ");
    if (!appendRow(line)) break;
    ++count;
    progress.Update(count);
    writer.WriteLine(line);
    platform::ClearSecret(line);
    writer.PageBreakCheck();
    writer.AdvanceLine();
  }
  platform::ClearSecret(line);
  progress.Done();
  writer.Finish();
}

}  // namespace

void WriteReportLines(platform::Platform& machine, ReportState& report, std::string_view title,
                      std::string_view headerText, const std::function<uint32_t()>& total,
                      const std::function<std::optional<std::string>()>& nextRow) {
  WriteReportBody(machine, report, title, headerText, total, [&](std::string& line) {
    std::optional<std::string> row = nextRow();
    if (!row) return false;
    line += *row;
    platform::ClearSecret(*row);  // the record in clear
    return true;
  });
}

void WriteReport(access::ArcaFile& file, const ReportSource& source, platform::Platform& machine,
                 ReportState& report) {
  bool first = true;
  WriteReportBody(
      machine, report, source.title, source.headerText,
      [&] { return static_cast<uint32_t>(file.FileUsedRecs()); },
      [&](std::string& line) {
        if (first) file.ClearKey(file.CurKeyNr);
        first = false;
        if (!file.NextRecord(file.CurKeyNr, file.Rec.Bytes())) return false;
        source.appendReportRow(file.Rec, file.RefNr, line);
        file.Rec.ClearTexts();  // what the row builder decoded in the shared buffer
        return true;
      });
  // The walk brought every page of the files into the mappings; the viewer that follows
  // holds the report itself, and the list maps again what it reads.
  if (file.Block) engine::ReleaseMappings(file.Block);
}

void PrintAllRecords(access::ArcaFile& file, const ReportSource& source,
                     platform::Platform& machine, std::string_view printCmd, ViewerState& viewer,
                     ReportState& report) {
  WriteReport(file, source, machine, report);
  machine.display->Screen().Clear(ui::kBackgroundChar, ui::kBackgroundAttr);
  PrintReport(machine, printCmd, viewer, report);
}

}  // namespace tres::output
