// Printing through a real print system: a private cupsd on a Unix socket with a raw socket
// queue whose far end is a listener of this test. The report goes out as one raw job, so the
// listener must receive the printer command's bytes followed by the report exactly.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "output/print_command_driver.h"
#include "output/printer_output.h"
#include "platform/cups_printer.h"
#include "security/config.h"
#include "support/output_cupsd.h"
#include "support/output_fixture.h"

namespace tres::output {
namespace {

class CupsPrintTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    if (!cups_.Start()) GTEST_SKIP() << "no private cupsd: " << cups_.Why();
    // libcups keeps the server (and its connection) it first used; each test has its own.
    cupsSetServer(nullptr);
    security::Config().PrintCmd = "~027~015";
    platform_ = vc_.platform();
    platform_.printer = &port_;
    use_.emplace(&platform_);
  }

  std::string WriteSampleReport(int records) {
    int n = 0;
    WriteReportLines(
        *vc_.platform().clock, "TRESORIUM", std::string(120, '-'),
        [records] { return static_cast<uint32_t>(records); },
        [&]() -> std::optional<std::string> {
          if (n == records) return std::nullopt;
          ++n;
          return "  CODE" + std::to_string(n) + "    secret \x1b data " + std::to_string(n);
        });
    return ReadFile("temp.doc");
  }

  testing::PrivateCupsd cups_;
  testing::PrinterListener listener_;
  platform::CupsPrinterPort port_;
  platform::Platform platform_;
  std::optional<platform::ScopedPlatform> use_;
};

TEST_F(CupsPrintTest, NoDefaultDestinationIsNotReady) {
  EXPECT_FALSE(port_.Ready());
}

TEST_F(CupsPrintTest, PrinterGetsThePrintCommandThenTheExactReport) {
  ASSERT_TRUE(cups_.AddQueue("tres", listener_.Port(), true)) << cups_.Why();
  ASSERT_TRUE(port_.Ready()) << port_.LastError() << cups_.ErrorLog();
  std::string report = WriteSampleReport(60);
  Answer("P");
  PrintReport(platform_);
  std::string job = listener_.WaitForJob(20000);
  EXPECT_EQ(job, "\x1b\x0f" + AsPrinted(report)) << cups_.ErrorLog();
  // The job's document, the report in clear, is not left in the server's spool.
  EXPECT_EQ(cups_.SpooledDocuments(), std::vector<std::string>{});
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

TEST_F(CupsPrintTest, DisabledOrRejectingQueueIsNotReady) {
  ASSERT_TRUE(cups_.AddQueue("tres", listener_.Port(), true)) << cups_.Why();
  ASSERT_TRUE(cups_.Run({"cupsdisable", "tres"}));
  EXPECT_FALSE(port_.Ready());

  WriteSampleReport(1);
  Answer("P");
  std::string notice;
  NoteMessageThenEnter(&notice);
  PrintReport(platform_);
  EXPECT_EQ(notice.substr(0, 44), " The printer is not ready!. Press any key...");
  EXPECT_FALSE(Exists("temp.doc"));

  ASSERT_TRUE(cups_.Run({"cupsenable", "tres"}));
  EXPECT_TRUE(port_.Ready());
  ASSERT_TRUE(cups_.Run({"cupsreject", "tres"}));
  EXPECT_FALSE(port_.Ready());
  // Nothing reached the printer.
  EXPECT_EQ(listener_.WaitForJob(500), "");
  EXPECT_EQ(listener_.JobCount(), 0);
}

}  // namespace
}  // namespace tres::output
