// The Print command's report driver over a real record file: every record, in key order,
// through the caller's row builder, with the progress window running to FileUsedRecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/netisam.h"
#include "output/print_command_driver.h"
#include "support/output_fixture.h"

namespace tres::output {
namespace {

class ReportDriverTest : public testing::OutputTest {
 protected:
  ReportDriverTest() {
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    file_ = access::ArcaFile::Create(vc_.platform());
  }
  ~ReportDriverTest() override {
    file_.reset();
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
  }

  void Add(const std::string& code, const std::string& description) {
    file_->Rec.Clear();
    file_->Rec.SetCode(code);
    file_->Rec.SetDescription(description);
    file_->Rec.SetData("data of " + code);
    file_->RefNr = 0;
    ASSERT_TRUE(access::ChooseSeqNo(*file_, file_->Rec));
    ASSERT_TRUE(file_->AddRecord());
  }

  // The body lines of temp.doc (lines after each page's 6 header lines, up to its footer rule).
  std::vector<std::string> BodyLines() {
    std::string content = ReadFile("temp.doc");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(content.substr(start, end - start));
    }
    std::vector<std::string> body;
    int inPage = 0;
    for (const std::string& l : lines) {
      ++inPage;
      if (l == "\f") {
        inPage = 0;
      } else if (inPage > 6 && l.size() == 125 && l.substr(5, 3) == "___") {
        inPage = -100;  // footer rule: the rest of the page is no body
      } else if (inPage > 6 && !l.empty()) {
        body.push_back(l);
      }
    }
    return body;
  }

  std::unique_ptr<access::ArcaFile> file_;
};

TEST_F(ReportDriverTest, EveryRecordInKeyOrderThroughTheRowBuilder) {
  ASSERT_NE(file_, nullptr);
  for (const char* code : {"delta", "Alpha", "charlie", "bravo", "alpha"})
    Add(code, std::string("about ") + code);
  std::vector<int32_t> refs;
  ReportSource source{"TRESORIUM", std::string(120, ' '),
                      [&](access::VaultRecord& rec, int32_t ref, std::string& line) {
                        refs.push_back(ref);
                        line += "  " + rec.Code() + " " + rec.Description();
                      }};
  WriteReport(*file_, source, vc_.platform(), report_);
  std::vector<std::string> expected = {"     Alpha about Alpha", "     alpha about alpha",
                                       "     bravo about bravo", "     charlie about charlie",
                                       "     delta about delta"};
  EXPECT_EQ(BodyLines(), expected);
  ASSERT_EQ(refs.size(), 5u);
  for (int32_t r : refs) EXPECT_GT(r, 0);
  // What the row builder decoded in the shared record buffer does not stay there.
  EXPECT_EQ(file_->Rec.Description(), "");
  EXPECT_EQ(file_->Rec.Data(), "");
}

TEST_F(ReportDriverTest, FiftyOneRecordsMakeTwoPages) {
  ASSERT_NE(file_, nullptr);
  for (int i = 0; i < 51; ++i) Add("C" + std::to_string(100 + i), "d");
  WriteReport(
      *file_,
      {"TRESORIUM", std::string(120, ' '),
       [](access::VaultRecord& rec, int32_t, std::string& line) { line += "  " + rec.Code(); }},
      vc_.platform(), report_);
  std::vector<std::string> body = BodyLines();
  ASSERT_EQ(body.size(), 51u);
  EXPECT_EQ(body.front(), "     C100");
  EXPECT_EQ(body.back(), "     C150");
  std::string content = ReadFile("temp.doc");
  EXPECT_EQ(std::count(content.begin(), content.end(), '\f'), 2);
}

}  // namespace
}  // namespace tres::output
