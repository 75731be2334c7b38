// The program as a user meets it: started in an empty directory in a real terminal, it
// creates its settings, asks for the sign-on questions, and on later starts lets in only
// whoever answers them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace tres::security {
namespace {

using testsupport::TmuxSession;

// Three wrong answers to the first question, each notice taken away with a key: the refusal.
void AnswerWrongThreeTimes(TmuxSession& s, const char* answer) {
  for (int i = 0; i < 3; ++i) {
    s.SendText(answer);
    s.SendKey("Enter");
    ASSERT_TRUE(s.WaitForText("Answer is INVALID. Press any key...", 3000, 25)) << s.Capture();
    s.SendKey("Space");
    if (i < 2) {
      ASSERT_TRUE(s.WaitForTextGone("Answer is INVALID"));
    }
  }
}

class SecurityE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* src = std::getenv("TRES_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "TRES_SOURCE_DIR names the source tree (for help/ArcHelp.HLP)";
    std::filesystem::copy_file(std::string(src) + "/help/ArcHelp.HLP", dir_ + "/ArcHelp.HLP");
  }

  std::unique_ptr<TmuxSession> Start(const std::string& term = "tmux-256color", int history = 0) {
    TmuxSession::Options options;
    options.workDir = dir_;
    options.term = term;
    options.historyLines = history;
    auto s = std::make_unique<TmuxSession>(testsupport::BuildPath("tresorium"), options);
    EXPECT_TRUE(s->Started());
    return s;
  }

  // After the sign-on: lets whatever follows (the record list and its first-start questions)
  // end, and returns the exit status.
  static int FinishRun(TmuxSession& s) {
    for (int i = 0; i < 100 && s.ProgramPid() >= 0; ++i) {
      const std::string screen = s.Capture();
      if (screen.find("Add a record?") != std::string::npos)
        s.SendText("n");
      else if (screen.find("Press any key") != std::string::npos)
        s.SendKey("Space");
      else if (i % 10 == 9)
        s.SendKey("F10");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return s.WaitForExit(5000);
  }

  std::string SettingsBytes() const { return tmp_.ReadFile("ArcaCF.DAT"); }

  testsupport::ScopedTempDir tmp_{"tres-sec-e2e"};
  std::string dir_ = tmp_.Dir();
};

TEST_F(SecurityE2eTest, FirstStartThenRightAnswersThenWrongOnes) {
  {  // First start: settings created, the questions editor comes up by itself.
    auto s = Start();
    ASSERT_TRUE(s->WaitForText("TRESORIUM Edit SignOn")) << s->Capture();
    EXPECT_TRUE(s->WaitForText("Enter the first question for signon.", 2000, 25));
    s->SendText("pet?");
    s->SendKey("Enter");
    s->SendText("rex");
    s->SendKey("Enter");
    s->SendText("town?");
    s->SendKey("Enter");
    s->SendText("ulm");
    s->SendKey("Enter");
    s->SendText("car?");
    s->SendKey("Enter");
    s->SendText("vw");
    s->SendKey("F5");
    ASSERT_TRUE(s->WaitForTextGone("TRESORIUM Edit SignOn")) << s->Capture();
    EXPECT_EQ(FinishRun(*s), 0);
  }
  const std::string settings = SettingsBytes();
  ASSERT_EQ(settings.size(), 1004u);
  EXPECT_EQ(settings.find("Rex"), std::string::npos);  // stored scrambled
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/ArcaCF.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {  // Second start: the questions, answered right (capitalised as the editor stored them).
    auto s = Start();
    ASSERT_TRUE(s->WaitForText("Pet?")) << s->Capture();
    EXPECT_NE(s->Capture().find("-->"), std::string::npos);
    s->SendKey("F1");  // help works before anyone has signed on
    EXPECT_TRUE(s->WaitForText("Before anything is shown")) << s->Capture();
    s->SendKey("Escape");
    ASSERT_TRUE(s->WaitForTextGone("HELP"));
    s->SendText("Rex");
    s->SendKey("Enter");
    ASSERT_TRUE(s->WaitForText("Town?"));
    s->SendText("Ulm");
    s->SendKey("Enter");
    ASSERT_TRUE(s->WaitForText("Car?"));
    s->SendText("Vw");
    s->SendKey("Enter");
    EXPECT_EQ(FinishRun(*s), 0);
  }
  EXPECT_EQ(SettingsBytes(), settings);  // a later sign-on writes nothing

  // The record files of the runs above go, so that the refused run can show it opens none.
  std::filesystem::remove(dir_ + "/AR.DAT");
  std::filesystem::remove(dir_ + "/AR.IX");
  {  // Third start: three wrong answers end the program with 0 and a cleared screen.
    auto s = Start();
    ASSERT_TRUE(s->WaitForText("Pet?"));
    ASSERT_NO_FATAL_FAILURE(AnswerWrongThreeTimes(*s, "cat"));
    EXPECT_EQ(s->WaitForExit(5000), 0);
    EXPECT_EQ(s->Capture().find("Pet?"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/AR.DAT"));  // never opened after a refusal

  // A terminal without an alternate screen keeps what a clear takes off the screen in its
  // scrollback: the refused sign-on leaves neither the question nor the last wrong answer
  // (shown as typed, Show Pswd being on) there.
  for (const char* term : {"vt100", "linux"}) {
    SCOPED_TRACE(term);
    auto s = Start(term, 1000);
    ASSERT_TRUE(s->WaitForText("Pet?"));
    ASSERT_NO_FATAL_FAILURE(AnswerWrongThreeTimes(*s, "Catfish"));
    EXPECT_EQ(s->WaitForExit(5000), 0);
    const std::string all = s->CaptureWithHistory();
    EXPECT_EQ(all.find("Catfish"), std::string::npos) << all;
    EXPECT_EQ(all.find("Pet?"), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace tres::security
