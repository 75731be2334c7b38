/*
 * Lays the report out in pages and passes every byte through Put to one ReportFile. That object
 * exists only between Begin and Finish, so nothing may be written outside them. lineNumber_ is the
 * body line about to be written, and the caller advances it.
 */
#include "output/report_writer.h"

#include "output/report_file.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "ui/message_line.h"
#include "ui/upcase.h"

namespace tres::output {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kLeftMargin = 5;

std::string Margin() {
  return std::string(kLeftMargin, ' ');
}
std::string Rule() {
  return Margin() + std::string(kReportPageWidth, '_');
}

}  // namespace

ReportWriter::ReportWriter(platform::Platform& machine, ReportState& report)
    : clock_(*machine.clock), ctx_(machine), report_(report) {}
// Defined here because unique_ptr needs the complete ReportFile to delete it, and the header only
// declares that class.
ReportWriter::~ReportWriter() = default;

void ReportWriter::Begin() {
  lineNumber_ = 1;
  pageNumber_ = 1;
  // Headings take their lines from the body: with two set, 49 remain.
  linesPerPage_ = heading1.empty() ? 51 : 50;
  if (!heading2.empty()) --linesPerPage_;
  if (!heading3.empty()) --linesPerPage_;
  ui::ShowMessage(ctx_, "      PREPARING REPORT....STANDBY");
  platform::ProgressShow();
  file_ = ReportFile::CreateFresh(kReportFileName, report_);
  PageHeader();
}

void ReportWriter::WriteLine(std::string_view line) {
  PutLine(line);
}

void ReportWriter::PageBreakCheck() {
  if (lineNumber_ < linesPerPage_) return;
  PageFooter();
  ++pageNumber_;
  Put(std::string(1, kFormFeed));
  Put(kLineEnd);
  // Zero, not 1, because the caller's AdvanceLine follows and makes it 1.
  lineNumber_ = 0;
  PageHeader();
}

void ReportWriter::Finish() {
  // After 10 body lines of 51 lineNumber_ is 11, so 41 empty lines follow.
  while (lineNumber_ < linesPerPage_ + 1) {
    PutLine("");
    ++lineNumber_;
  }
  PageFooter();
  Put(std::string(1, kFormFeed));
  file_->Close();
  file_.reset();
}

void ReportWriter::Put(std::string_view bytes) {
  file_->Write(bytes);
}

void ReportWriter::PutLine(std::string_view line) {
  // The file gathers what it is given into runs: no copy of the line here.
  Put(line);
  Put(kLineEnd);
}

void ReportWriter::PageHeader() {
  // Read afresh for each page, so the printed time can differ between pages.
  platform::LocalDateTime now = clock_.Now();
  PutLine(Margin() + ui::Centre(title, kReportPageWidth));
  PutLine("     Date : " + ui::FormatDate(now) + std::string(90, ' ') +
          "Time : " + ui::FormatTime(now));
  PutLine("  ");
  for (const std::string* h : {&heading1, &heading2, &heading3}) {
    if (!h->empty()) PutLine(*h);
  }
  PutLine(Rule());
  PutLine("  ");
}

void ReportWriter::PageFooter() {
  PutLine(Rule());
  PutLine(Margin() + ui::Centre("PAGE " + std::to_string(pageNumber_), kReportPageWidth));
}

}  // namespace tres::output
