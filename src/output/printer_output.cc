#include "output/printer_output.h"

#include <memory>
#include <new>
#include <string>

#include "output/document_viewer.h"
#include "output/print_command.h"
#include "output/report_file.h"
#include "output/report_writer.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "security/config.h"
#include "ui/message_line.h"

namespace tres::output {
namespace {

void PrinterError(const ui::Context& ctx, bool* printing) {
  ui::ShowMessage(ctx, "Printer error....Standby");
  *printing = false;
}

// Sends temp.doc, already open in `reader`, to a printer that reported ready.
void SendToPrinter(TextReader* reader, std::string_view printCmd, platform::PrinterPort& printer,
                   const ui::Context& ctx) {
  platform::Keyboard& keyboard = ctx.Keyboard();
  ui::SavedRegion saved = ui::SaveLastRow(ctx);
  printer.Begin();  // a refused job shows up as a failed write below
  bool printing = true;
  ui::ShowMessage(ctx, "Printing....Standby");
  platform::ProgressShow();
  if (!printer.Write(ExpandPrintCommand(printCmd))) PrinterError(ctx, &printing);
  std::string line;
  while (reader != nullptr && !reader->Eof() && printing) {
    if (!reader->ReadLine(&line)) {
      printing = false;
    } else {
      bool ok = !line.empty() && line[0] == kFormFeed ? printer.Write(std::string(1, kFormFeed))
                                                      : printer.Write(line + "\r\n");
      if (!ok) PrinterError(ctx, &printing);
    }
    platform::ProgressTick();
    if (keyboard.KeyPressed()) {
      keyboard.DiscardKeys();
      if (!ui::AskYesNo(ctx, "User Interrupt... Continue?", false)) printing = false;
    }
  }
  platform::ProgressShow();  // handing the job over may take the printer's time
  printer.End();
  // The printer did not take the job in time: the report still lies in the spool, in clear.
  if (const std::string job = printer.WaitingJob(); !job.empty()) {
    ui::ShowMessageWait(ctx, WaitingJobText(job), true, true);
  }
  saved.Restore();
}

}  // namespace

std::string WaitingJobText(std::string_view job) {
  return "Printer not answering; report still queued as job " + std::string(job);
}

void PrintReport(platform::Platform& machine, std::string_view printCmd, ViewerState& viewer,
                 ReportState& report) {
  const ui::Context ctx(machine);
  char answer;
  {
    ui::SavedRegion saved = ui::SaveLastRow(ctx);
    answer = ui::AskKey(ctx, "Write to Screen or Printer [S]", "SP\r", kScreenOrPrinterHelpTopic);
    saved.Restore();
  }
  bool toPrinter = answer == 'P';
  if (!toPrinter) {
    viewer.fileName = kReportFileName;
    ViewDocument(ctx, viewer, report);
    toPrinter = viewer.hardCopy;
  }
  if (toPrinter) {
    std::unique_ptr<TextReader> reader;
    try {
      reader = TextReader::ForReport(kReportFileName, report);
    } catch (const std::bad_alloc&) {
      // No memory for the reader: nothing is printed, and the report is wiped all the same.
      WipeFile(kReportFileName, report);
      return;
    }
    if (!machine.printer->Ready()) {
      ui::ShowMessageWait(ctx, "The printer is not ready!", true, true);
    } else {
      SendToPrinter(reader.get(), printCmd, *machine.printer, ctx);
    }
    if (reader) reader->Close();
  }
  WipeFile(kReportFileName, report);
}

}  // namespace tres::output
