// Printing through a real print system: a private cupsd on a Unix socket with a raw socket
// queue whose far end is a listener of this test. The report goes out as one raw job, so the
// listener must receive the printer command's bytes followed by the report exactly.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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
    platform_ = vc_.platform();
    platform_.printer = &port_;
    use_.emplace(&platform_);
  }

  std::string WriteSampleReport(int records) {
    int n = 0;
    WriteReportLines(
        vc_.platform(), report_, "TRESORIUM", std::string(120, '-'),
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
  PrintReport(platform_, "~027~015", viewer_, report_);
  std::string job = listener_.WaitForJob(20000);
  EXPECT_EQ(job, "\x1b\x0f" + AsPrinted(report)) << cups_.ErrorLog();
  // The job's document, the report in clear, is not left in the server's spool.
  EXPECT_EQ(cups_.SpooledDocuments(), std::vector<std::string>{});
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(Exists("TMP00000.$$$"));
}

// A port on which nothing listens: the queue's printer never takes a job.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

int gChecks = 0;
// A SIGTERM that arrives a few steps into the wait for the printer.
void EndRequestedAfterThreeChecks() {
  if (++gChecks >= 3) throw platform::ProgramExit{128 + 15};
}

// Ended while the print server waits for a printer that does not answer: the end comes at
// once, not after the 15 s the wait would take, the job (the report in clear) is cancelled
// and purged, and the line for after the end says so.
TEST_F(CupsPrintTest, EndRequestDuringTheSpoolWaitPurgesTheJobAtOnce) {
  ASSERT_TRUE(cups_.AddQueue("tres", UnusedPort(), true)) << cups_.Why();
  ASSERT_TRUE(port_.Ready()) << port_.LastError() << cups_.ErrorLog();
  WriteSampleReport(3);
  Answer("P");
  platform::TakeExitMessages();
  gChecks = 0;
  platform::SetEndRequestCheck(&EndRequestedAfterThreeChecks);
  const auto start = std::chrono::steady_clock::now();
  int code = 0;
  try {
    PrintReport(platform_, "~027~015", viewer_, report_);
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  platform::SetEndRequestCheck(nullptr);
  EXPECT_EQ(code, 143);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, platform::EndedWhileQueuedText("tres-1", true));
  EXPECT_EQ(cups_.SpooledDocuments(), std::vector<std::string>{}) << cups_.ErrorLog();
}

TEST_F(CupsPrintTest, DisabledOrRejectingQueueIsNotReady) {
  ASSERT_TRUE(cups_.AddQueue("tres", listener_.Port(), true)) << cups_.Why();
  ASSERT_TRUE(cups_.Run({"cupsdisable", "tres"}));
  EXPECT_FALSE(port_.Ready());

  WriteSampleReport(1);
  Answer("P");
  std::string notice;
  NoteMessageThenEnter(&notice);
  PrintReport(platform_, "~027~015", viewer_, report_);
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
