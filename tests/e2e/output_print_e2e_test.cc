// F8 in the real program, in a real terminal (tmux), printing through a private cupsd to a raw
// socket queue whose far end is this test: the printer receives the printer command's bytes
// and then the report of every record, in clear, page by page. With the queue disabled the
// program says the printer is not ready. Either way no temp.doc is left behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/output_cupsd.h"
#include "support/platform_tmux.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = tres::testsupport::kE2eWaitMs;

std::string Fit(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

class PrintE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.Start()) GTEST_SKIP() << "no private cupsd: " << cups_.Why();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tres-print-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    ASSERT_TRUE(cups_.AddQueue("tres", listener_.Port(), true)) << cups_.Why();
  }
  void TearDown() override {
    if (!dir_.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/temp.doc"));
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/TMP00000.$$$"));
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  // First start: questions, then two records through the add screens; ends in the main list.
  std::unique_ptr<TmuxSession> StartWithRecords() {
    TmuxSession::Options o;
    o.workDir = dir_;
    o.env = {"CUPS_SERVER=" + cups_.Socket(),
             std::string("CUPS_SERVERROOT=") + getenv("CUPS_SERVERROOT")};
    auto s = std::make_unique<TmuxSession>(BuildPath("tresorium"), o);
    if (!s->Started()) return s;
    if (!s->WaitForText("TRESORIUM Edit SignOn", kWaitMs)) return s;
    for (const char* t : {"One", "A", "Two", "B", "Three"}) {
      s->TypePaced(t);
      s->KeyPaced("Tab");
    }
    s->TypePaced("C");
    s->KeyPaced("F5");
    if (!s->WaitForText("Nothing Found. Press any key...", kWaitMs)) return s;
    s->KeyPaced("Space");
    if (!s->WaitForText("Add a record? [Y]", kWaitMs)) return s;
    s->KeyPaced("Enter");
    AddFields(*s, "ZETA", "Last Of All", "Data Z 99");
    s->KeyPaced("F2");
    AddFields(*s, "BANK", "My Current Account", "Pin 4711 Secret");
    s->WaitForText("My Current Account", kWaitMs);
    return s;
  }

  void AddFields(TmuxSession& s, const std::string& code, const std::string& description,
                 const std::string& data) {
    if (!s.WaitForText("TRESORIUM Data Add", kWaitMs)) return;
    s.TypePaced(code);
    s.KeyPaced("Tab");
    s.TypePaced(description);
    s.KeyPaced("Tab");
    s.TypePaced(data);
    s.KeyPaced("F5");
    s.WaitForTextGone("TRESORIUM Data Add", kWaitMs);
  }

  // From the main list to the question "Write to Screen or Printer".
  static void PressF8(TmuxSession& s) {
    ASSERT_TRUE(s.Started());
    WAIT_FOR(s, "My Current Account");
    s.KeyPaced("F8");
    WAIT_FOR(s, "Write to Screen or Printer [S]");
  }

  void PrintToDeadPrinter(std::unique_ptr<TmuxSession>* session);

  tres::testing::PrivateCupsd cups_;
  tres::testing::PrinterListener listener_;
  std::string dir_;
  int port_ = 0;
};

TEST_F(PrintE2eTest, F8ThenPPrintsTheCommandAndTheExactReport) {
  auto s = StartWithRecords();
  ASSERT_NO_FATAL_FAILURE(PressF8(*s));
  s->KeyPaced("p");
  std::string job = listener_.WaitForJob(30000);
  ASSERT_FALSE(job.empty()) << s->Capture() << cups_.ErrorLog();

  // ESC SI, then one page: header, the two records in code order, 48 empty lines, footer, FF.
  ASSERT_EQ(job.substr(0, 2), "\x1b\x0f");
  std::vector<std::string> lines = Lines(job.substr(2));
  ASSERT_EQ(lines.size(), 6u + 50u + 2u + 1u);
  EXPECT_EQ(lines[0], std::string(49, ' ') + "  " + std::string(10, ' ') + "TRESORIUM" +
                          std::string(55, ' '));
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(     Date : \d\d/\d\d/\d\d {90}Time : \d\d:\d\d [ap]m)")))
      << lines[1];
  EXPECT_EQ(lines[2], "  ");
  EXPECT_EQ(lines[3].substr(0, 15), "     Code      ");
  EXPECT_EQ(lines[3].size(), 120u);
  EXPECT_EQ(lines[4], "     " + std::string(120, '_'));
  EXPECT_EQ(lines[5], "  ");
  EXPECT_EQ(lines[6], "     " + Fit("BANK", 8) + "  " + Fit("My Current Account", 54) + "  " +
                          Fit("Pin 4711 Secret", 54));
  EXPECT_EQ(lines[7],
            "     " + Fit("ZETA", 8) + "  " + Fit("Last Of All", 54) + "  " + Fit("Data Z 99", 54));
  for (int i = 8; i < 56; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[56], "     " + std::string(120, '_'));
  EXPECT_EQ(lines[57], "     " + std::string(57, ' ') + "PAGE 1" + std::string(57, ' '));
  EXPECT_EQ(lines[58], "\f");

  s->KeyPaced("Escape");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
}

TEST_F(PrintE2eTest, ViewerShowsTheReportAndAltPPrintsIt) {
  auto s = StartWithRecords();
  ASSERT_NO_FATAL_FAILURE(PressF8(*s));
  s->KeyPaced("Enter");
  WAIT_FOR(*s, "<F3>Search   <Esc>Exit   <AltP>HardCopy");
  EXPECT_EQ(s->Line(1).substr(0, 11), "  TRESORIUM") << s->Capture();
  EXPECT_NE(s->Capture().find("BANK      My Current Account"), std::string::npos) << s->Capture();
  // F3 asks on row 1, as Ctrl-Q F would.
  s->KeyPaced("F3");
  ASSERT_TRUE(s->WaitForText(" Search for:", kWaitMs, 1)) << s->Capture();
  s->KeyPaced("Escape");
  s->KeyPaced("M-p");
  std::string job = listener_.WaitForJob(30000);
  ASSERT_FALSE(job.empty()) << s->Capture() << cups_.ErrorLog();
  EXPECT_EQ(job.substr(0, 2), "\x1b\x0f");
  EXPECT_NE(job.find("Pin 4711 Secret"), std::string::npos);
  EXPECT_EQ(job.back(), '\f');
  WAIT_FOR(*s, "My Current Account");
  s->KeyPaced("Escape");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
}

TEST_F(PrintE2eTest, DisabledQueueGivesTheNotReadyNotice) {
  ASSERT_TRUE(cups_.Run({"cupsdisable", "tres"}));
  auto s = StartWithRecords();
  ASSERT_NO_FATAL_FAILURE(PressF8(*s));
  s->KeyPaced("P");
  WAIT_FOR(*s, "The printer is not ready!. Press any key...");
  s->KeyPaced("Space");
  ASSERT_TRUE(s->WaitForTextGone("The printer is not ready!", kWaitMs)) << s->Capture();
  s->KeyPaced("Escape");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  EXPECT_EQ(listener_.JobCount(), 0);
}

// A queue whose printer does not answer (a port that refuses connections): the user sees that
// it is printing, and once the program's wait is over it names the job left in the spool.
// A socket bound to a loopback port that never listens: a printer that refuses connections.
int DeadPrinterSocket(int* port);

// F8 and P in the real program, printing to a queue "dead" on port_ (DeadPrinterSocket): the
// session once it shows "Printing....Standby".
void PrintE2eTest::PrintToDeadPrinter(std::unique_ptr<TmuxSession>* session) {
  ASSERT_TRUE(cups_.AddQueue("dead", port_, true)) << cups_.Why();
  *session = StartWithRecords();
  TmuxSession& s = **session;
  ASSERT_NO_FATAL_FAILURE(PressF8(s));
  s.KeyPaced("p");
  WAIT_FOR(s, "Printing....Standby");
}

int DeadPrinterSocket(int* port) {
  const int dead = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (dead < 0 || bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(dead, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  *port = ntohs(addr.sin_port);
  return dead;
}

TEST_F(PrintE2eTest, PrinterThatDoesNotAnswerShowsPrintingThenNamesTheWaitingJob) {
  const int dead = DeadPrinterSocket(&port_);
  ASSERT_GE(dead, 0);
  std::unique_ptr<TmuxSession> s;
  ASSERT_NO_FATAL_FAILURE(PrintToDeadPrinter(&s));
  ASSERT_TRUE(s->WaitForText("Printer not answering; report still queued as job dead-", 40000))
      << s->Capture();
  EXPECT_NE(s->Capture().find("Press any key..."), std::string::npos);
  s->KeyPaced("Space");
  ASSERT_TRUE(s->WaitForTextGone("Printer not answering", kWaitMs)) << s->Capture();
  s->KeyPaced("Escape");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Capture();
  close(dead);
}

// SIGTERM while the program waits for that printer: it ends at once (not at the end of its
// 15 s wait), the job, the report in clear, is cancelled and purged from the spool, and the
// normal screen says so.
TEST_F(PrintE2eTest, SigtermDuringTheWaitForThePrinterEndsAtOnceAndPurgesTheJob) {
  const int dead = DeadPrinterSocket(&port_);
  ASSERT_GE(dead, 0);
  std::unique_ptr<TmuxSession> s;
  ASSERT_NO_FATAL_FAILURE(PrintToDeadPrinter(&s));
  usleep(1000 * 1000);  // the report handed over; the program waits for the printer
  const auto start = std::chrono::steady_clock::now();
  kill(s->ProgramPid(), SIGTERM);
  EXPECT_EQ(s->WaitForExit(kWaitMs), 128 + SIGTERM) << s->Capture();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  WAIT_FOR(*s, "tresorium: ended while printing; print job dead-1 was cancelled and purged");
  EXPECT_EQ(cups_.SpooledDocuments(), std::vector<std::string>{}) << cups_.ErrorLog();
  close(dead);
}

}  // namespace
