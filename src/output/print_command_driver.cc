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

void WriteReportLines(platform::Clock& clock, ReportState& report, std::string_view title,
                      std::string_view headerText, const std::function<uint32_t()>& total,
                      const std::function<std::optional<std::string>()>& nextRow) {
  ReportWriter writer(clock, report);
  writer.title = ReportTitle(title);
  writer.heading1 = headerText;
  writer.heading2.clear();
  writer.Begin();

  QueueProgressWindow progress;
  progress.Init(total());
  uint32_t count = 0;
  std::string line;  // one buffer for every line (it holds a record in clear)
  while (std::optional<std::string> row = nextRow()) {
    ++count;
    progress.Update(count);
    line.assign("   ");
    line += *row;
    platform::ClearSecret(*row);  // the record in clear
    writer.WriteLine(line);
    platform::ClearSecret(line);
    writer.PageBreakCheck();
    writer.AdvanceLine();
  }
  progress.Done();
  writer.Finish();
}

void WriteReport(access::ArcaFile& file, const ReportSource& source, platform::Clock& clock,
                 ReportState& report) {
  bool first = true;
  WriteReportLines(
      clock, report, source.title, source.headerText,
      [&] { return static_cast<uint32_t>(file.FileUsedRecs()); },
      [&]() -> std::optional<std::string> {
        if (first) file.ClearKey(file.CurKeyNr);
        first = false;
        if (!file.NextRecord(file.CurKeyNr, file.Rec.Bytes())) return std::nullopt;
        std::string row = source.buildReportRow(file.Rec, file.RefNr);
        file.Rec.ClearTexts();  // the row builder decoded them in the shared buffer
        return row;
      });
  // The walk brought every page of the files into the mappings; the viewer that follows
  // holds the report itself, and the list maps again what it reads.
  if (file.Block) engine::ReleaseMappings(file.Block);
}

void PrintAllRecords(access::ArcaFile& file, const ReportSource& source,
                     platform::Platform& machine, std::string_view printCmd, ViewerState& viewer,
                     ReportState& report) {
  WriteReport(file, source, *machine.clock, report);
  machine.display->Screen().Clear(ui::kBackgroundChar, ui::kBackgroundAttr);
  PrintReport(machine, printCmd, viewer, report);
}

}  // namespace tres::output
