// PrintReport: the screen-or-printer question, what reaches the printer, its failure and
// interrupt paths, and that temp.doc is gone afterwards on every path.
#include "output/printer_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "output/document_viewer.h"
#include "output/print_command_driver.h"
#include "output/report_file.h"
#include "output/report_writer.h"
#include "platform/fault_files.h"
#include "security/config.h"
#include "support/output_fixture.h"
#include "ui/message_line.h"

namespace tres::output {
namespace {

using testing::OutputTest;

// The virtual console's printer, with a key typed by the user while the n-th write goes out,
// and the message line as it stands when the job is ended.
struct WatchingPrinter : platform::PrinterPort {
  platform::VirtualConsole* vc;
  int keyAtWrite = 0;
  int writes = 0;
  std::string messageAtEnd;
  platform::PrinterPort* Base() { return vc->platform().printer; }
  bool Ready() override { return Base()->Ready(); }
  bool Begin() override { return Base()->Begin(); }
  bool Write(std::string_view b) override {
    if (++writes == keyAtWrite) vc->platform().keyboard->StuffKey(platform::CharKey('x'));
    return Base()->Write(b);
  }
  bool End() override {
    messageAtEnd = vc->RowText(25);
    return Base()->End();
  }
};

class PrintReportTest : public OutputTest {
 protected:
  // The settings' print command the printer jobs start with.
  std::string printCmd_ = "~027~015";
  ~PrintReportTest() override {
    EXPECT_FALSE(Exists("temp.doc"));
    EXPECT_FALSE(Exists("TMP00000.$$$"));
    EXPECT_FALSE(ExitWipeArmed(report_));
  }

  // A report of n records of the given line, as the driver writes it.
  std::string MakeReport(int n) {
    int left = n;
    WriteReportLines(
        vc_.platform(), report_, "TRESORIUM", std::string(120, 'H'),
        [n] { return static_cast<uint32_t>(n); },
        [&]() -> std::optional<std::string> {
          if (left == 0) return std::nullopt;
          return "  line " + std::to_string(left--);
        });
    return ReadFile("temp.doc");
  }
};

TEST_F(PrintReportTest, PAndLowerCasePPrintThePrintCommandThenTheReport) {
  for (const char* answer : {"P", "p"}) {
    std::string report = MakeReport(3);
    Answer(answer);
    size_t before = vc_.PrinterBytes().size();
    PrintReport(vc_.platform(), printCmd_, viewer_, report_);
    EXPECT_EQ(vc_.PrinterBytes().substr(before), "\x1b\x0f" + AsPrinted(report)) << answer;
  }
  EXPECT_EQ(vc_.PrinterJobs().size(), 2u);
  EXPECT_FALSE(vc_.PrinterJobOpen());
}

TEST_F(PrintReportTest, ThreePagesSendThreeFormFeedsWithoutLineEnds) {
  std::string report = MakeReport(101);
  Answer("P");
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  const std::string& out = vc_.PrinterBytes();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 3);
  EXPECT_EQ(out.find("\f\r\n"), std::string::npos);
  EXPECT_EQ(out.back(), '\f');
  // Every line of the file arrives, the page header after each break included.
  EXPECT_EQ(out, "\x1b\x0f" + AsPrinted(report));
  EXPECT_NE(out.find("\f     " + std::string(44, ' ')), std::string::npos);
}

TEST_F(PrintReportTest, EmptyLinesStayEmptyAlsoAfterAPageBreak) {
  WriteLiveReport("a\r\n\f\r\n\r\nb\r\n\r\n\f");
  printCmd_ = "";
  Answer("p");
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  EXPECT_EQ(vc_.PrinterBytes(), "a\r\n\f\r\nb\r\n\r\n\f");
}

TEST_F(PrintReportTest, EnterMeansScreen) {
  MakeReport(2);
  Answer("Enter");
  bool viewed = false;
  vc_.OnWait([&] {
    // The viewer is open: status line on row 1, the report in the window below it.
    viewed = vc_.Text(1, 3, 9) == "TRESORIUM" || vc_.Text(4, 2, 5) == "     ";
    vc_.Keys("Esc");
  });
  viewer_.SetCaption("TRESORIUM");
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  EXPECT_TRUE(viewed);
  EXPECT_TRUE(vc_.PrinterBytes().empty());
}

TEST_F(PrintReportTest, HardCopyFromTheViewerPrints) {
  std::string report = MakeReport(2);
  Answer("s");
  vc_.OnWait([&] { vc_.Keys("Alt-P"); });
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  EXPECT_EQ(vc_.PrinterBytes(), "\x1b\x0f" + AsPrinted(report));
}

TEST_F(PrintReportTest, PrinterNotReadySendsNothingAndStillWipes) {
  MakeReport(1);
  vc_.SetPrinterReady(false);
  Answer("P");
  std::string notice;
  NoteMessageThenEnter(&notice);
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  EXPECT_EQ(notice.substr(0, 44), " The printer is not ready!. Press any key...");
  EXPECT_TRUE(vc_.PrinterBytes().empty());
  EXPECT_TRUE(vc_.PrinterJobs().empty());
}

// What the terminal has been shown while the job goes out: the display is rendered after the
// message and before the first byte, and again before the job is handed over.
struct ShownPrinter : platform::PrinterPort {
  platform::VirtualConsole* vc;
  int refreshesAtBegin = -1, refreshesAtFirstWrite = -1, refreshesAtEnd = -1;
  std::string messageAtFirstWrite;
  platform::PrinterPort* Base() { return vc->platform().printer; }
  bool Ready() override { return Base()->Ready(); }
  bool Begin() override {
    refreshesAtBegin = vc->Refreshes();
    return Base()->Begin();
  }
  bool Write(std::string_view b) override {
    if (refreshesAtFirstWrite < 0) {
      refreshesAtFirstWrite = vc->Refreshes();
      messageAtFirstWrite = vc->RowText(25);
    }
    return Base()->Write(b);
  }
  bool End() override {
    refreshesAtEnd = vc->Refreshes();
    return Base()->End();
  }
  std::string WaitingJob() const override { return vc->platform().printer->WaitingJob(); }
};

TEST_F(PrintReportTest, PrintingShowsAtOnceAndAJobThePrinterDoesNotTakeIsNamed) {
  for (const char* waiting : {"", "tres-7"}) {
    SCOPED_TRACE(waiting);
    MakeReport(3);
    vc_.SetPrinterJobWaits(waiting);
    ShownPrinter shown;
    shown.vc = &vc_;
    platform::Platform p = vc_.platform();
    p.printer = &shown;
    Answer("P");
    std::string notice;
    if (*waiting != 0) NoteMessageThenEnter(&notice);
    PrintReport(p, printCmd_, viewer_, report_);
    EXPECT_EQ(shown.messageAtFirstWrite.substr(0, 20), "Printing....Standby ");
    EXPECT_GT(shown.refreshesAtFirstWrite, shown.refreshesAtBegin) << "shown before any byte";
    EXPECT_GT(shown.refreshesAtEnd, shown.refreshesAtFirstWrite) << "and while handed over";
    if (*waiting != 0) {
      EXPECT_EQ(notice, ui::PadToWidth(" " + WaitingJobText(waiting) + ". Press any key...", 80));
      EXPECT_EQ(WaitingJobText(waiting),
                "Printer not answering; report still queued as job tres-7");
    }
  }
}

TEST_F(PrintReportTest, WriteFailureStopsAtOnceAndStillWipes) {
  std::string report = AsPrinted(MakeReport(5));
  vc_.FailPrinterWritesAfter(3);  // the command and two lines
  WatchingPrinter printer;
  printer.vc = &vc_;
  platform::Platform p = vc_.platform();
  p.printer = &printer;
  vc_.Screen().WriteText(25, 1, "the list's own last row", 0x07);
  Answer("P");
  PrintReport(p, printCmd_, viewer_, report_);
  size_t secondLineEnd = report.find("\r\n", report.find("\r\n") + 2) + 2;
  EXPECT_EQ(vc_.PrinterBytes(), "\x1b\x0f" + report.substr(0, secondLineEnd));
  EXPECT_EQ(printer.writes, 4);  // nothing after the failed write
  EXPECT_EQ(printer.messageAtEnd.substr(0, 25), "Printer error....Standby ");
  // The message line is given back as it was.
  EXPECT_EQ(vc_.Text(25, 1, 23), "the list's own last row");
}

TEST_F(PrintReportTest, UserInterruptAsksAndOnlyYContinues) {
  struct Case {
    const char* answer;
    bool continues;
  };
  for (Case c : {Case{"Y", true}, Case{"y", true}, Case{"N", false}, Case{"Enter", false}}) {
    std::string report = MakeReport(3);
    WatchingPrinter printer;
    printer.vc = &vc_;
    printer.keyAtWrite = 3;  // while the second line of the report goes out
    platform::Platform p = vc_.platform();
    p.printer = &printer;
    std::string question;
    Answer("P");
    vc_.OnWait([&] {
      question = vc_.RowText(25).substr(0, 32);
      if (std::string(c.answer) == "Enter") {
        vc_.Keys("Enter");
      } else {
        vc_.Type(c.answer);
      }
    });
    size_t before = vc_.PrinterBytes().size();
    PrintReport(p, printCmd_, viewer_, report_);
    EXPECT_EQ(question, "User Interrupt... Continue? [N] ") << c.answer;
    std::string printed = vc_.PrinterBytes().substr(before);
    std::string full = "\x1b\x0f" + AsPrinted(report);
    // The question gave the message line back: the printing notice stands until the end.
    EXPECT_EQ(printer.messageAtEnd.substr(0, 20), "Printing....Standby ") << c.answer;
    if (c.continues) {
      EXPECT_EQ(printed, full) << c.answer;
    } else {
      // The command and the two lines sent before the question, nothing after.
      size_t secondLineEnd = full.find("\r\n", full.find("\r\n") + 2) + 2;
      EXPECT_EQ(printed, full.substr(0, secondLineEnd)) << c.answer;
    }
    EXPECT_FALSE(Exists("temp.doc"));
  }
}

// Someone who could reach the directory linked the report elsewhere while it was on screen:
// its handle no longer checks out, so nothing of it is printed (only the printer command), and
// it is still destroyed through its handle, which empties the other name too.
TEST_F(PrintReportTest, ReportLinkedElsewhereSendsOnlyThePrintCommandAndIsStillWiped) {
  MakeReport(1);
  ASSERT_EQ(link("temp.doc", "copy"), 0);
  Answer("P");
  PrintReport(vc_.platform(), printCmd_, viewer_, report_);
  EXPECT_EQ(vc_.PrinterBytes(), "\x1b\x0f");
  EXPECT_EQ(ReadFile("copy"), "");
  unlink("copy");
}

}  // namespace
}  // namespace tres::output
