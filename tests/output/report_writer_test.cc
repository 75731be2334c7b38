// The report temp.doc byte for byte, and the progress window counting its records.
#include "output/report_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "output/print_command_driver.h"
#include "output/report_file.h"
#include "platform/fault_files.h"
#include "support/output_fixture.h"

namespace tres::output {
namespace {

using testing::OutputTest;

// Runs the report writer on generated records and compares temp.doc with pages that are built here
// by separate code, so a change of layout has to be made in both places. WriteRecords feeds the
// writer through two callbacks, one giving the record count and one handing out a row per call
// until it returns nullopt. ExpectedPage turns the same rows, indented by Body, into the expected
// bytes. Other tests make the file system fail on request, or look at the screen while the writer
// fetches its next record.
const std::string kHeading = [] {
  std::string h =
      "     Code      Data Description                                        Arca Data";
  h.resize(120, ' ');
  return h;
}();

std::string Blanks(int n) {
  return std::string(n, ' ');
}

// One page as the layout table gives it, written out independently of the writer.
std::string ExpectedPage(int page, const std::vector<std::string>& body, bool last) {
  const std::string crlf = "\r\n";
  std::string title = "  " + Blanks(10) + "TRESORIUM" + Blanks(11);  // 32 characters
  std::string out;
  // The title is 32 characters, so 44 blanks on each side make 120, and the margin of 5 brings the
  // line to 125.
  out += Blanks(5) + Blanks(44) + title + Blanks(44) + crlf;
  out += "     Date : 03/07/26" + Blanks(90) + "Time : 01:05 pm" + crlf;
  out += "  " + crlf;
  out += kHeading + crlf;
  out += Blanks(5) + std::string(120, '_') + crlf;
  out += "  " + crlf;
  for (const std::string& line : body) out += line + crlf;
  // A short body is filled up with bare line ends, so the footer stays on the same line of the
  // page; a body of one row gets 49 of them.
  for (size_t i = body.size(); i < 50; ++i) out += crlf;
  out += Blanks(5) + std::string(120, '_') + crlf;
  std::string pageText = "PAGE " + std::to_string(page);
  // The division rounds down, so an odd blank goes to the right: "PAGE 10" has 7 characters and
  // gets 56 blanks before it and 57 after.
  int before = (120 - static_cast<int>(pageText.size())) / 2;
  out += Blanks(5) + Blanks(before) + pageText +
         Blanks(120 - before - static_cast<int>(pageText.size())) + crlf;
  out += "\f";
  // An inner page has a line end after its form feed; the last page stops at the form feed itself.
  if (!last) out += crlf;
  return out;
}

// Rows are padded to 122 characters because Body puts 3 blanks in front and a page line is 125
// wide. For record 1, R00001 starts at offset 2 and the data text at offset 68.
std::string RecordLine(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "R%05d", i);
  std::string row = "  " + std::string(code) + "  ";
  row += std::string("Description ") + code;
  row.resize(2 + 8 + 2 + 54, ' ');
  row += "  Data " + std::string(code);
  row.resize(122, ' ');
  return row;
}

class ReportTest : public OutputTest {
 protected:
  // The fixed clock, 13:05 on 7 March 2026, is what the header must show as 03/07/26 and 01:05 pm.
  ReportTest() { vc_.SetNow({2026, 3, 7, 13, 5, 0}); }

  // Writes the report of n generated records and returns the rows the writer was given.
  std::vector<std::string> WriteRecords(int n) {
    std::vector<std::string> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(RecordLine(i));
    size_t next = 0;
    WriteReportLines(
        vc_.platform(), report_, "TRESORIUM", kHeading, [n] { return static_cast<uint32_t>(n); },
        [&]() -> std::optional<std::string> {
          if (next == rows.size()) return std::nullopt;
          return rows[next++];
        });
    return rows;
  }

  static std::vector<std::string> Body(const std::vector<std::string>& rows, size_t from,
                                       size_t to) {
    std::vector<std::string> body;
    for (size_t i = from; i < to && i < rows.size(); ++i) body.push_back("   " + rows[i]);
    return body;
  }
};

TEST_F(ReportTest, NoRecordsGiveOnePageOfEmptyLines) {
  WriteRecords(0);
  std::string expected = ExpectedPage(1, {}, true);
  EXPECT_EQ(ReadFile("temp.doc"), expected);
  // 6 header lines, 50 body lines, 2 footer lines; nothing after the final form feed.
  EXPECT_EQ(expected.back(), '\f');
}

// The page closes on its fiftieth row whether or not another record follows, so exactly 50 records
// still give a second page, with 50 empty lines.
TEST_F(ReportTest, FiftyRecordsFillPageOneAndLeaveAnEmptySecondPage) {
  auto rows = WriteRecords(50);
  EXPECT_EQ(ReadFile("temp.doc"),
            ExpectedPage(1, Body(rows, 0, 50), false) + ExpectedPage(2, {}, true));
}

TEST_F(ReportTest, FiftyFirstRecordOpensPageTwo) {
  auto rows = WriteRecords(51);
  std::string content = ReadFile("temp.doc");
  EXPECT_EQ(content,
            ExpectedPage(1, Body(rows, 0, 50), false) + ExpectedPage(2, Body(rows, 50, 51), true));
  // Every line, header and body, is at most 125 characters.
  size_t start = 0;
  for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 125u);
  }
}

TEST_F(ReportTest, FileIsPrivateAndShowsThePreparingMessage) {
  WriteRecords(1);
  struct stat st;
  ASSERT_EQ(stat("temp.doc", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(vc_.RowText(25).substr(0, 34), "      PREPARING REPORT....STANDBY ");
}

TEST_F(ReportTest, OldReportIsReplacedAndALinkIsNotFollowed) {
  WriteFile("secret-target", "keep me");
  ASSERT_EQ(symlink("secret-target", "temp.doc"), 0);
  WriteRecords(0);
  EXPECT_EQ(ReadFile("secret-target"), "keep me");
  struct stat st;
  // lstat looks at temp.doc itself; stat would follow a surviving link and report its target as a
  // regular file.
  ASSERT_EQ(lstat("temp.doc", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile("temp.doc"), ExpectedPage(1, {}, true));
}

TEST_F(ReportTest, WriteFailureEndsTheProgramWithARunTimeError) {
  platform::FaultFileSystem faults(platform::PosixFiles());
  vc_.SetFiles(&faults);
  faults.FailAt(platform::FileOp::kWrite, 1, ENOSPC, true);
  try {
    WriteRecords(3);
    FAIL() << "no run-time error";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 101);
  }
  vc_.SetFiles(nullptr);
  auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.substr(0, 17), "Runtime error 101");
  // The half-written report, data in clear, does not outlive the program.
  EXPECT_TRUE(Exists("temp.doc"));
  EXPECT_TRUE(ExitWipeArmed(report_));
  // Running the exit handlers plays the end of the program: the armed wipe deletes the file and is
  // no longer armed afterwards.
  vc_.Exits().Run();
  EXPECT_FALSE(Exists("temp.doc"));
  EXPECT_FALSE(ExitWipeArmed(report_));
}

TEST_F(ReportTest, ReportThatCannotBeCreatedIsASystemError) {
  platform::FaultFileSystem faults(platform::PosixFiles());
  vc_.SetFiles(&faults);
  faults.FailAt(platform::FileOp::kOpen, 1, EACCES);
  std::string title, text;
  // The callback runs while the message waits for a key. It copies the rows at that moment and
  // then presses Enter, which lets the program go on to its exit.
  vc_.OnWait([&] {
    title = vc_.RowText(10);
    text = vc_.RowText(11);
    vc_.Keys("Enter");
  });
  try {
    WriteRecords(1);
    FAIL() << "no system error";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  vc_.SetFiles(nullptr);
  EXPECT_NE(title.find(" System Error - Run-time Error "), std::string::npos) << title;
  EXPECT_NE(text.find("  ERROR CREATING REPORT FILE  "), std::string::npos) << text;
  EXPECT_FALSE(Exists("temp.doc"));
}

// The progress window, looked at each time the driver asks for the next record.
TEST_F(ReportTest, ProgressShowsPercentAndTwoPercentBlocks) {
  struct Seen {
    std::string text;
    int blocks;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    std::string bar = vc_.Text(12, 15, 50);
    int blocks = 0;
    while (blocks < 50 && static_cast<uint8_t>(bar[blocks]) == 219) ++blocks;
    for (int i = blocks; i < 50; ++i) EXPECT_EQ(static_cast<uint8_t>(bar[i]), 177) << i;
    seen.push_back({vc_.Text(11, 24, 33), blocks});
    // Window in the error colours on an 80 x 25 screen: interior columns 14..66, rows 11..13.
    EXPECT_EQ(vc_.Attr(11, 24), 0x70);
    EXPECT_EQ(vc_.Attr(12, 15), 0x70);
    EXPECT_EQ(static_cast<uint8_t>(vc_.Text(10, 13, 1)[0]), 218);
  };
  int n = 0;
  WriteReportLines(
      vc_.platform(), report_, "TRESORIUM", kHeading, [] { return 3u; },
      [&]() -> std::optional<std::string> {
        // Looking comes before ++n, so each view shows the state after n finished records. Three
        // records give four views, the last in the call that returns nullopt.
        look();
        if (n == 3) return std::nullopt;
        return RecordLine(++n);
      });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].text, "Printing To Que -   0 % Complete.");
  EXPECT_EQ(seen[0].blocks, 0);
  EXPECT_EQ(seen[1].text, "Printing To Que -  33 % Complete.");
  // One record of 3 is 33 percent, rounded down, and at two percent a block that makes 16 blocks;
  // 66 percent makes 33.
  EXPECT_EQ(seen[1].blocks, 16);
  EXPECT_EQ(seen[2].text, "Printing To Que -  66 % Complete.");
  EXPECT_EQ(seen[2].blocks, 33);
  EXPECT_EQ(seen[3].text, "Printing To Que - 100 % Complete.");
  EXPECT_EQ(seen[3].blocks, 50);
  // Done restored the screen beneath.
  EXPECT_EQ(vc_.Text(11, 14, 53), std::string(53, ' '));
}

}  // namespace
}  // namespace tres::output
