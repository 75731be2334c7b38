/*
 * Runs the record list's command loop on a virtual console, from the idle limit and the clock to
 * the function keys and the empty file. Tests add records, queue keys and wait steps, then call
 * RunLoop. The steps run in the order they were queued, each when the loop waits with no key
 * pending, so a step sees the screen that the keys of the step before it have produced. The last
 * step normally sends the key that ends the list, while the idle tests let virtual time do it.
 * Steps capture locals such as the saved screen by reference, so these must live until RunLoop
 * returns.
 */
#include "shell/command_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "access/rebuild.h"
#include "shell/list_text.h"
#include "support/shell_fixture.h"
#include "ui/message_line.h"

namespace tres::shell {
namespace {

using platform::AdapterClass;
using testing::ShellTest;

class CommandLoopTest : public ShellTest {};

// --- idle limit and clock ---------------------------------------------------------------------

TEST_F(CommandLoopTest, TimeoutZeroNeverEnds) {
  Add("abc", "one");
  security().settings.Timeout = 0;
  // Three hours are 10,800,000 virtual ms. A loop without an idle limit does not end by itself, so
  // the test leaves it through the exception thrown when this allowance is used up, and calls
  // CommandLoop directly to catch it.
  vc().SetIdleAllowanceMs(3ull * 3600 * 1000);
  BuildList();
  bool gaveUp = false;
  try {
    CommandLoop(vault());
  } catch (const platform::NoMoreKeys&) {
    gaveUp = true;  // still waiting after three virtual hours
  }
  EXPECT_TRUE(gaveUp);
  EXPECT_GE(vc().NowMs(), 3ull * 3600 * 1000);
}

// The minute is counted in clock refreshes and comes out a little long: 20 times 60 is 1200 ticks,
// at about 18.2 ticks a second 65.9 s.
TEST_F(CommandLoopTest, TimeoutOneEndsAfterAboutSixtySixSecondsAsEsc) {
  Add("abc", "one");
  security().settings.Timeout = 1;
  // Drops lines queued earlier, so that exactly one message can be expected after the run.
  platform::TakeExitMessages();
  ASSERT_TRUE(RunLoop());
  // Twenty refreshes 60 ticks apart: 65.9 s.
  EXPECT_GE(vc().NowMs(), 65000u);
  EXPECT_LE(vc().NowMs(), 70000u);
  // Left as Esc leaves: the list erased, the background everywhere.
  EXPECT_EQ(vc().RowText(4), std::string(80, static_cast<char>(176)));
  // The normal screen says afterwards why it ended.
  const auto messages = platform::TakeExitMessages();
  ASSERT_EQ(messages.size(), 1u);
  // The false marks a line for standard output, not standard error.
  EXPECT_EQ(messages[0], (std::pair<bool, std::string>{false, IdleEndText(1)}));
  EXPECT_EQ(IdleEndText(1),
            "tresorium: ended after 1 minute without a key (the idle limit: Timeout in Setup, F6)");
}

// Esc typed by the user says nothing afterwards.
TEST_F(CommandLoopTest, EscTypedEndsWithoutALine) {
  Add("abc", "one");
  security().settings.Timeout = 1;
  platform::TakeExitMessages();
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  EXPECT_TRUE(platform::TakeExitMessages().empty());
}

TEST_F(CommandLoopTest, KeysHandledInTheListCountTowardsTheLimit) {
  // Thirty rows give each of the 25 presses a row to move to. If the presses did not count, the
  // list would stay for about 66 s after the last one; ending within 4 s of it shows they have
  // used up the limit.
  for (int i = 0; i < 30; ++i) Add("R" + std::to_string(100 + i));
  security().settings.Timeout = 1;
  // 25 presses of Down, one a second: each key wait writes the clock once.
  for (int i = 1; i <= 25; ++i) vc().KeysAfter(static_cast<uint64_t>(i) * 1000, "Down");
  ASSERT_TRUE(RunLoop());
  EXPECT_GE(vc().NowMs(), 25000u);
  EXPECT_LE(vc().NowMs(), 25000u + 4000u);
}

TEST_F(CommandLoopTest, CommandResetsTheIdleCount) {
  Add("abc", "one");
  security().settings.Timeout = 1;
  // F5 (no action) at 60 s is a command: the count starts again there.
  vc().KeysAfter(60000, "F5");
  ASSERT_TRUE(RunLoop());
  EXPECT_GE(vc().NowMs(), 60000u + 65000u);
  EXPECT_LE(vc().NowMs(), 60000u + 70000u);
}

TEST_F(CommandLoopTest, ClockIsRefreshedWhileWaiting) {
  Add("abc", "one");
  vc().SetNow({2026, 3, 9, 12, 59, 58});
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(2, 7, 17), "03/09/26 12:59 pm");
    vc().KeysAfter(10000, "Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(vc().Text(2, 7, 17), std::string(17, static_cast<char>(176)));
}

TEST_F(CommandLoopTest, ClockShownAfterTheMinuteTurns) {
  Add("abc", "one");
  // The minute turns after 2 s. Refreshes come about every 3.3 s, so the first one already shows
  // 01:00 pm, well before F7 arrives at 10 s.
  vc().SetNow({2026, 3, 9, 12, 59, 58});
  std::string seen;
  vc().OnWait([&] { vc().KeysAfter(10000, "F7"); });
  vc().OnWait([&] {
    // The F7 notice waits with the plain key read: the clock shows the last refresh.
    seen = vc().Text(2, 7, 17);
    // The first Esc ends the notice, the second the list.
    vc().Keys("Esc Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(seen, "03/09/26 01:00 pm");
}

// --- empty file ---------------------------------------------------------------------------------

TEST_F(CommandLoopTest, EmptyFileEnterOpensAddScreenAndF5AddsTheRecord) {
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Nothing Found. Press any key...");
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), "No records exist. Add a record? [Y]");
    // Enter alone takes the answer shown in brackets, Y.
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(12, 30, 20), " TRESORIUM Data Add ");
    vc().Type("first");
    vc().Keys("Tab");
    vc().Type("the description");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "First");
    EXPECT_EQ(Trimmed(4, 15, 60), "The Description");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].description, "The Description");
}

TEST_F(CommandLoopTest, EmptyFileNoEndsAndEscInTheAddScreenEnds) {
  struct Case {
    const char* answer;
    const char* inAddScreen;  // nullptr: the add screen is not opened
  };
  for (const Case& c : {Case{"N", nullptr}, Case{"Y", "Esc"}}) {
    SCOPED_TRACE(c.answer);
    // Drops the list of the round before, so that each round meets the empty file afresh.
    vault().DestroyList();
    // Queued ahead to end the "Nothing Found" notice, which makes the question the first wait.
    vc().Keys("Space");
    vc().OnWait([&] {
      EXPECT_EQ(MessageText(), "No records exist. Add a record? [Y]");
      vc().Type(c.answer);
    });
    if (c.inAddScreen != nullptr) {
      vc().OnWait([&] {
        EXPECT_NE(vc().RowText(12).find("TRESORIUM Data Add"), std::string::npos);
        vc().Type("typed but not saved");
        vc().Keys(c.inAddScreen);
      });
    }
    ASSERT_TRUE(RunLoop());
    EXPECT_TRUE(Records().empty());
  }
}

// --- commands -----------------------------------------------------------------------------------

TEST_F(CommandLoopTest, F7ShowsTheRecordCounts) {
  Add("one");
  Add("two");
  const int32_t three = Add("three");
  // Deleting takes three steps in this order: RefNr names the record, ReadRecord fetches it,
  // DeleteRecord removes it. The pack tests below do the same.
  file().RefNr = three;
  ASSERT_TRUE(file().ReadRecord());
  ASSERT_TRUE(file().DeleteRecord());
  std::string before;
  vc().OnWait([&] {
    before = vc().RowText(25);
    vc().Keys("F7");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(),
              " Records Active:2, Records Deleted:1, Vault Not Sealed. Press any key...");
    EXPECT_EQ(vc().Beeps().size(), 1u);
    vc().Keys("x");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25), before);
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(FileStatisticsText(100000, 0), "Records Active:100000, Records Deleted:0");
}

class CommandLoop50Test : public ShellTest {
 protected:
  // Starts with 25 rows on an adapter that can show 50. The F12 caption names the height the key
  // switches to, not the current one.
  CommandLoop50Test() : ShellTest(25, AdapterClass::kVga) {}
};

TEST_F(CommandLoop50Test, F12SwitchesTo50LinesAndBack) {
  for (int i = 0; i < 45; ++i) Add("R" + std::to_string(100 + i), "row");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(23, 67, 11), "<F12>50Line");
    EXPECT_EQ(Trimmed(19, 5, 8), "R115");
    vc().Keys("Down F12");
  });
  vc().OnWait([&] {
    ASSERT_EQ(vc().platform().display->Screen().Rows(), 50);
    // The page starts at screen row 4. With 16 rows it ends at row 19 on R115, with 41 at row 44
    // on R140; the 45 records are enough to fill both.
    EXPECT_EQ(vault().List()->Layout().PageRows(), 41);
    EXPECT_EQ(vc().Text(48, 67, 11), "<F12>25Line");
    EXPECT_EQ(vc().Cell(49, 2).ch, 200);
    EXPECT_EQ(vc().Cell(45, 2).ch, 199);
    EXPECT_EQ(Trimmed(4, 5, 8), "R100");
    EXPECT_EQ(Trimmed(44, 5, 8), "R140");
    EXPECT_EQ(vc().Text(2, 67, 11), " Key: Code ");
    EXPECT_EQ(vc().Cell(50, 1).ch, 176);
    vc().Keys("F12");
  });
  vc().OnWait([&] {
    ASSERT_EQ(vc().platform().display->Screen().Rows(), 25);
    EXPECT_EQ(vault().List()->Layout().PageRows(), 16);
    EXPECT_EQ(vc().Text(23, 67, 11), "<F12>50Line");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

class NoFontSwitchTest : public ShellTest {
 protected:
  // This adapter has no taller screen to switch to, so F12 leaves the 25 rows as they are.
  NoFontSwitchTest() : ShellTest(25, AdapterClass::kColour) {}
};

TEST_F(NoFontSwitchTest, F12KeepsTheLinesAndRebuildsTheList) {
  Add("abc", "one");
  vc().OnWait([&] { vc().Keys("Down F12"); });
  vc().OnWait([&] {
    EXPECT_EQ(vc().platform().display->Screen().Rows(), 25);
    EXPECT_EQ(vc().Text(23, 3, 75), FunctionKeyBarLine(3, AdapterClass::kColour, false));
    EXPECT_EQ(vc().Text(4, 5, 3), "abc");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

// The terminal window made taller while the list waits (43 or 50 rows): the key bar offers
// F12 at once, with the height it switches to, and takes the caption away when it shrinks.
TEST_F(NoFontSwitchTest, ResizeToATallerAdapterShowsTheF12CaptionAtOnce) {
  Add("abc", "one");
  for (const auto& [adapter, caption] :
       {std::pair{AdapterClass::kEga, "<F12>43Line"}, std::pair{AdapterClass::kVga, "<F12>50Line"},
        std::pair{AdapterClass::kColour, "           "}}) {
    // The steps run inside RunLoop, after this for loop has ended, so the adapter and the caption
    // are captured by value; references to them would dangle. No key is queued here: the next step
    // looks at the bar after the resize alone.
    vc().OnWait([&, adapter = adapter] { vc().SetAdapter(adapter); });
    vc().OnWait([&, caption = caption] { EXPECT_EQ(vc().Text(23, 67, 11), caption); });
  }
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
}

// The pack's progress is throttled to the refresh rate, but what reaches the terminal last in
// each phase is that phase's final count (not the first record's), and F9 ends with a line
// that says what it did.
TEST_F(CommandLoopTest, F9ShowsTheFinalCountsOfEachPhaseAndWhatItDid) {
  std::vector<int32_t> refs;
  for (const char* code : {"a", "b", "c", "d", "e"}) refs.push_back(Add(code, "row"));
  for (int i : {1, 3}) {
    file().RefNr = refs[static_cast<size_t>(i)];
    ASSERT_TRUE(file().ReadRecord());
    ASSERT_TRUE(file().DeleteRecord());
  }
  std::vector<std::string> shown;  // the message row at each refresh during the pack
  vc().OnWait([&] {
    // Set just before F9 and removed in the next step, so that refreshes outside the pack are not
    // collected.
    vc().OnRefresh([&] {
      const std::string row = vc().RowText(25);
      if (row.find("Working on key") != std::string::npos) shown.push_back(row);
    });
    vc().Keys("F9");
  });
  vc().OnWait([&] {
    vc().OnRefresh(nullptr);
    EXPECT_EQ(MessageText(), PackDoneText(3, 2, 0));
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  // Of five slots, b and d are deleted, so the copy phase ends at 5 and 3 and the key phase at 3
  // and 3. The key phase comes second, so its count must be the last one shown, while the copy
  // count need only appear somewhere before it.
  const std::string copied = access::RebuildProgressText(0, 5, 3);
  const std::string keyed = access::RebuildProgressText(1, 3, 3);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), ui::PadToWidth(keyed, 80));
  EXPECT_NE(std::find(shown.begin(), shown.end(), ui::PadToWidth(copied, 80)), shown.end())
      << "the copy phase's final counts";
  EXPECT_EQ(PackDoneText(7, 0, 2),
            " Pack done: 7 records written, 0 deleted slots removed, 2 duplicates removed to "
            "AR.MSG");
}

TEST_F(CommandLoopTest, F9PacksWithoutAQuestion) {
  Add("one", "first");
  const int32_t two = Add("two", "second");
  Add("three", "third");
  file().RefNr = two;
  ASSERT_TRUE(file().ReadRecord());
  ASSERT_TRUE(file().DeleteRecord());
  ASSERT_EQ(file().FileFreeRecs(), 1);
  vc().OnWait([&] { vc().Keys("F9"); });
  // This step runs at the first wait after F9. If the pack asked anything, the screen would still
  // hold the question and the old list here, and the counts would be unchanged.
  vc().OnWait([&] {
    EXPECT_EQ(file().FileFreeRecs(), 0);
    EXPECT_EQ(file().FileUsedRecs(), 2);
    EXPECT_EQ(Trimmed(4, 5, 8), "one");
    EXPECT_EQ(Trimmed(5, 5, 8), "three");
    EXPECT_EQ(Trimmed(5, 15, 20), "third");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(vc().Bells(), 0);
  ASSERT_EQ(Records().size(), 2u);
}

// F8 writes every record in clear through the list's report lines, after the session's print
// command; the list comes back.
TEST_F(CommandLoopTest, F8PrintsEveryRecordInClear) {
  security().settings.PrintCmd = "~027~069";
  Add("bank", "my account", "pin 4711");
  Add("mail", std::string(60, 'd'), "horse");
  vc().OnWait([&] { vc().Keys("F8"); });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), "Write to Screen or Printer [S]");
    vc().Type("p");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "bank");
    EXPECT_EQ(Trimmed(5, 15, 60), std::string(60, 'd'));
    EXPECT_EQ(vc().Text(2, 35, 11), " TRESORIUM ");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  const std::string& printed = vc().PrinterBytes();
  // The setting's ~027 and ~069 go out as the bytes 27 and 69. The literal is split because E is a
  // hex digit and would otherwise be read as part of the \x escape.
  EXPECT_EQ(printed.substr(0, 2),
            "\x1b"
            "E");
  EXPECT_NE(printed.find("   " + ReportRowText("bank", "my account", "pin 4711")),
            std::string::npos);
  // The list shows all 60 characters of the description, the report line only the first 54.
  EXPECT_NE(printed.find("   " + ReportRowText("mail", std::string(54, 'd'), "horse")),
            std::string::npos);
  EXPECT_NE(printed.find(ReportHeaderText().substr(0, 40)), std::string::npos);
  EXPECT_FALSE(FileBytes("temp.doc").has_value());
  // The records on disk are untouched by the report's unscrambling.
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[0].data, "pin 4711");
}

// The viewer's status line is on the screen's first row, outside its window: after the
// viewer the whole screen is the list's again.
TEST_F(CommandLoopTest, F8OnScreenGivesTheWholeScreenBack) {
  Add("bank", "my account", "pin 4711");
  std::string before;
  vc().OnWait([&] {
    // The dump takes in the clock on row 2, so the steps up to the comparison must not let virtual
    // time run into another minute.
    before = vc().Dump();
    vc().Keys("F8");
  });
  vc().OnWait([&] { vc().Type("s"); });
  vc().OnWait([&] {
    EXPECT_NE(vc().RowText(1).find("Line 1"), std::string::npos);
    vc().Keys("Esc");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Dump(), before);
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

TEST_F(CommandLoopTest, F11ShowsAboutAndF1WithoutHelpFileDoesNothing) {
  Add("abc", "one");
  std::string before;
  vc().OnWait([&] {
    before = vc().Dump();
    vc().Keys("F11");
  });
  vc().OnWait([&] {
    EXPECT_NE(vc().Dump().find(" About "), std::string::npos);
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Dump(), before);
    vc().Keys("F1");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Dump(), before);
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

// F1 on the list and in About reads the help file of this run's session (here only the
// installed one exists).
TEST_F(CommandLoopTest, F1OnTheListAndInAboutShowsTheSessionsHelpFile) {
  Add("abc", "one");
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the loop reads it.
  std::ofstream("installed.hlp") << "@topic 1 From the installation\nthe session's help\n";
  security().help.installed = "installed.hlp";
  std::string onList, inAbout;
  vc().OnWait([&] { vc().Keys("F1"); });
  vc().OnWait([&] {
    onList = vc().Dump();
    vc().Keys("Esc");
  });
  vc().OnWait([&] { vc().Keys("F11"); });
  vc().OnWait([&] { vc().Keys("F1"); });
  vc().OnWait([&] {
    inAbout = vc().Dump();
    vc().Keys("Esc");
  });
  // Esc has closed only the help text; Space now closes About and Esc the list.
  vc().OnWait([&] { vc().Keys("Space Esc"); });
  ASSERT_TRUE(RunLoop());
  EXPECT_NE(onList.find("From the installation"), std::string::npos) << onList;
  EXPECT_NE(inAbout.find("From the installation"), std::string::npos) << inAbout;
}

TEST_F(CommandLoopTest, F5AndF10) {
  Add("abc", "one");
  std::string before;
  vc().OnWait([&] {
    before = vc().Dump();
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Dump(), before);
    // No Esc follows: F10 has to end the loop by itself.
    vc().Keys("F10");
  });
  ASSERT_TRUE(RunLoop());
}

}  // namespace
}  // namespace tres::shell
