#include "security/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "security/config.h"
#include "security/setup_screen.h"
#include "security/sign_on.h"
#include "support/security_fixture.h"

namespace tres::security {
namespace {

using testing::ConfigWithQuestions;
using testing::PadRow;

constexpr char kSmallHelp[] =
    "@topic 1 Contents\n"
    "See {Signing on|200} or {Nowhere|850}.\n"
    "@topic 200 Signing on\n"
    "Answer the three questions.\n"
    "@topic 810 Show Pswd\n"
    "Y or N.\n";

// The help window's interior: columns 10..70, rows 7..17; its frame row 6.
constexpr int kHelpFrameRow = 6, kHelpTextRow = 7, kHelpCol = 10;

class HelpTest : public testing::SecurityTest {
 protected:
  std::string HelpText(int row) { return vc().Text(row, kHelpCol, 27); }
};

TEST_F(HelpTest, F1OnTheSignOnScreenShowsTopic200BeforeAnyoneSignedOn) {
  WriteFileBytes(kSmallHelp, kHelpFileName);
  InstallConfig(ConfigWithQuestions(99, "Q1", "A", "Q2", "B", "Q3", "C"));
  vc().Keys("F1");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(kHelpFrameRow, kHelpCol, 4), "HELP") << vc().Dump();
    EXPECT_EQ(HelpText(kHelpTextRow), "Answer the three questions.");
    vc().Keys("Esc");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(9, 9, 2), "Q1") << vc().Dump();  // back on the sign-on screen
    vc().Type("A\rB\rC\r");
  });
  EXPECT_TRUE(SignOnCheck(vc().platform(), state()));
}

TEST_F(HelpTest, MissingTopicGivesTheNoticeAndTheFieldIsCurrentAgain) {
  WriteFileBytes(kSmallHelp, kHelpFileName);
  LoadConfig(machineFiles(), state().settings);
  vc().Keys("Up Up F1");  // wraps to Capitals, then Print Cmd (topic 850, not in the file)
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25),
              PadRow(" No Help Available for Topic Number 850 . Press any key..."));
    EXPECT_EQ(vc().Attr(25, 1), 0x1E);
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25),
              PadRow(" Command for compressed print (tilde~ for absolute values ~027)."));
    EXPECT_EQ(vc().Screen().CursorRow(), 19);  // still in the Print Cmd field
    vc().Keys("Esc");
  });
  SetupScreen(machine(), state());
  EXPECT_EQ(vc().Beeps().size(), 1u);
}

TEST_F(HelpTest, NoReadableHelpFileMeansF1DoesNothing) {
  const struct {
    const char* why;
    const char* content;  // nullptr: no file at all
  } cases[] = {{"no file", nullptr}, {"does not parse", "no topic line\n"}};
  LoadConfig(machineFiles(), state().settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::remove((dir_ + "/" + kHelpFileName).c_str());
    if (c.content) WriteFileBytes(c.content, kHelpFileName);
    vc().ClearSound();
    std::string before;
    vc().OnWait([&] {
      before = vc().Dump();
      vc().Keys("F1");
    });
    vc().OnWait([&] {
      EXPECT_EQ(vc().Dump(), before);  // no window, no notice
      vc().Keys("Up Up F1");           // Print Cmd: a topic no file has
    });
    vc().OnWait([&] {
      EXPECT_EQ(vc().RowText(25),
                PadRow(" Command for compressed print (tilde~ for absolute values ~027)."));
      vc().Keys("Esc");
    });
    SetupScreen(machine(), state());
    EXPECT_TRUE(vc().Beeps().empty());
  }
}

TEST_F(HelpTest, TopicZeroOpensTheIndexAndALinkToAMissingTopicKeepsTheWindow) {
  WriteFileBytes(kSmallHelp, kHelpFileName);
  vc().OnWait([&] {
    EXPECT_NE(vc().RowText(kHelpFrameRow).find(" Topic Index "), std::string::npos) << vc().Dump();
    EXPECT_NE(vc().RowText(18).find(" <F1>Index   <Alt-F1>Back   <ESC>Exit "), std::string::npos);
    EXPECT_EQ(HelpText(kHelpTextRow).substr(0, 9), " Contents");
    vc().Keys("Enter");  // open "Contents"
  });
  vc().OnWait([&] {
    EXPECT_EQ(HelpText(kHelpTextRow).substr(0, 4), "See ");
    vc().Keys("Tab Enter");  // the first link is chosen on entry; Tab: 850, missing
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25),
              PadRow(" No Help Available for Topic Number 850 . Press any key..."));
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(HelpText(kHelpTextRow).substr(0, 4), "See ");  // the window stayed open
    vc().Keys("Esc");
  });
  const std::string before = vc().Dump();
  ShowHelp(ctx(), state().help, 0);
  EXPECT_EQ(vc().Dump(), before);
}

TEST_F(HelpTest, DataDirectoryFirstThenTheInstalledFile) {
  const std::string installed = dir_ + "/installed.hlp";
  WriteFileBytes("@topic 1 Installed\nfrom the share directory\n", "installed.hlp");
  state().help.installed = installed;
  const struct {
    const char* why;
    const char* dataFile;  // nullptr: none in the data directory
    const char* title;     // the first topic's title read, "" for none
    bool installedThere;
  } cases[] = {
      {"only installed", nullptr, "Installed", true},
      {"data directory wins", "@topic 1 Local\ntext\n", "Local", true},
      {"unreadable data file", "no topic line\n", "Installed", true},
      {"neither", nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::remove((dir_ + "/" + kHelpFileName).c_str());
    if (c.dataFile) WriteFileBytes(c.dataFile, kHelpFileName);
    state().help.installed = c.installedThere ? installed : dir_ + "/missing.hlp";
    const auto file = LoadShownHelpFile(state().help);
    EXPECT_EQ(file ? file->topics.front().title : "", c.title);
  }
  // A help file larger than any help text is not read (a 3 GB sparse one took 3 GB of memory
  // and the processor for minutes at F1): the installed one is shown instead.
  WriteFileBytes("@topic 1 Huge\n" + std::string(kMaxHelpFileBytes, 'x') + "\n", kHelpFileName);
  state().help.installed = installed;
  const auto file = LoadShownHelpFile(state().help);
  EXPECT_EQ(file ? file->topics.front().title : "", "Installed");
}

// The data directory's help file counts only when it is the user's alone, as every file the
// program uses there: a link to another user's file, or a file others may write, would show
// their text as the program's own help (telling the user, say, to type the answers into a
// file). The installed copy is shown instead; a link to a help file of one's own is fine.
TEST_F(HelpTest, HelpFileOfAnotherUserOrWritableByOthersIsNotShown) {
  const std::string installed = dir_ + "/installed.hlp";
  WriteFileBytes("@topic 1 Installed\nfrom the share directory\n", "installed.hlp");
  state().help.installed = installed;
  const std::string elsewhere = dir_ + "/elsewhere.hlp";
  const struct {
    const char* why;
    bool link;
    mode_t mode;
    bool foreign;
    const char* title;
  } cases[] = {
      {"link to own file", true, 0644, false, "Elsewhere"},
      {"link to another user's file", true, 0644, true, "Installed"},
      {"another user's file", false, 0644, true, "Installed"},
      {"others may write", false, 0666, false, "Installed"},
      {"link to a file the group may write", true, 0664, false, "Installed"},
  };
  for (const auto& c : cases) {
    if (c.foreign && geteuid() != 0) continue;  // only root can give a file away
    SCOPED_TRACE(c.why);
    const std::string local = dir_ + "/" + kHelpFileName;
    std::remove(local.c_str());
    std::remove(elsewhere.c_str());
    WriteFileBytes("@topic 1 Elsewhere\nsomebody's text\n",
                   c.link ? "elsewhere.hlp" : kHelpFileName);
    const std::string& file = c.link ? elsewhere : local;
    if (c.link) {
      ASSERT_EQ(symlink(elsewhere.c_str(), local.c_str()), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    const auto shown = LoadShownHelpFile(state().help);
    EXPECT_EQ(shown ? shown->topics.front().title : "", c.title);
  }
}

// The help is read through the files its source names (the fixture names its fault layer, as
// the main sequence names the machine's): a layer that refuses every open shows none, though
// the file is there.
TEST_F(HelpTest, HelpIsReadThroughTheFilesItsSourceNames) {
  WriteFileBytes("@topic 1 Local\nhere\n", kHelpFileName);
  ASSERT_TRUE(LoadShownHelpFile(state().help).has_value());
  faults().FailAt(platform::FileOp::kOpen, 1, EIO, /*sticky=*/true);
  EXPECT_FALSE(LoadShownHelpFile(state().help).has_value());
  faults().Clear();
}

TEST(MissingTopicText, EndsWithABlankForTheFullStop) {
  EXPECT_EQ(MissingTopicText(850), "No Help Available for Topic Number 850 ");
}

}  // namespace
}  // namespace tres::security
