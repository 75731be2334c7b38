/*
 * Checks the scripted console that other tests use in place of a real terminal, clock, speaker and
 * printer. Each test plays both sides: it scripts keys, time and failures through the console
 * object, then acts as the program through the keyboard, clock, display and printer interfaces and
 * compares the result. Time is virtual and moves when the program waits or delays or the test
 * advances it, so hours cost nothing. Waits that could never end throw NoMoreKeys instead of
 * hanging the run.
 */
#include "platform/virtual_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace tres::platform {
namespace {

class VirtualConsoleTest : public ::testing::Test {
 protected:
  VirtualConsole vc;
  // Built from the address of vc's platform, so it must stay declared after vc: members are built
  // in order and destroyed in reverse.
  ScopedPlatform use{&vc.platform()};
  Keyboard& kb() { return *vc.platform().keyboard; }
  Clock& clock() { return *vc.platform().clock; }
};

TEST_F(VirtualConsoleTest, TypedTextAndNamedKeysArriveInOrder) {
  vc.Type("aZ\xC3\xBC\r");  // a, Z, u-umlaut (CP437 0x81), Enter
  vc.Keys("F2 Ctrl-Q Enter Esc Alt-X Shift-Tab Up PgDn Ctrl-End Ctrl-Backspace F12 Break");
  // A key word has the scan code in its high byte and the character in its low byte: 0x1E61 is
  // scan code 0x1E with 'a' (0x61). The u-umlaut comes without a scan code, hence 0x0081.
  std::vector<KeyWord> want = {
      0x1E61,     0x2C5A,      0x0081,        key::kEnter,         key::kF2,
      0x1011,     key::kEnter, key::kEsc,     key::kAltX,          key::kShiftTab,
      key::kUp,   key::kPgDn,  key::kCtrlEnd, key::kCtrlBackspace, key::kF12,
      key::kBreak};
  for (KeyWord w : want) EXPECT_EQ(kb().ReadKey(), w) << KeyName(w);
  EXPECT_FALSE(kb().KeyPressed());
}

TEST_F(VirtualConsoleTest, ScreenReadersSeeWhatWasDrawn) {
  vc.Screen().WriteText(3, 10, "Code \xC9\xCD", 0x1E);
  EXPECT_EQ(vc.Text(3, 10, 7), "Code \xC9\xCD");
  // "Code " fills columns 10 to 14, so the two frame characters stand at 15 and 16.
  EXPECT_EQ(vc.Attr(3, 16), 0x1E);
  EXPECT_EQ(vc.Cell(3, 15), (platform::Cell{0xC9, 0x1E}));
  EXPECT_EQ(vc.Find("\xC9\xCD"), (VirtualConsole::Position{3, 15}));
  EXPECT_EQ(vc.Find("absent"), VirtualConsole::Position{});
  std::string dump = vc.Dump();
  // The dump is readable text: the CP437 frame bytes come out as Unicode characters, with one line
  // for each of the 25 rows.
  EXPECT_NE(dump.find("Code \u2554\u2550"), std::string::npos);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

TEST_F(VirtualConsoleTest, UnknownKeyNameIsAnError) {
  EXPECT_THROW(vc.Keys("F2 Hyper-Q"), std::invalid_argument);
}

TEST_F(VirtualConsoleTest, OverflowWaitsInsteadOfBeingDropped) {
  vc.Type("abcdefghijklmnopqrst");  // 20 keys: 15 fit in the buffer
  EXPECT_EQ(kb().Buffer().Count(), 15);
  EXPECT_EQ(vc.PendingKeys(), 5u);
  std::string got;
  for (int i = 0; i < 20; ++i) got += static_cast<char>(KeyChar(kb().ReadKey()));
  EXPECT_EQ(got, "abcdefghijklmnopqrst");
  // Keys stuffed by the program into a full buffer are dropped, as on the PC.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb().StuffKey(key::kEsc));
  // The twenty reads left the buffer empty, so fifteen stuffed keys fill it and the sixteenth is
  // refused, not queued as typed ones are.
  EXPECT_FALSE(kb().StuffKey(key::kEsc));
}

TEST_F(VirtualConsoleTest, DiscardEmptiesWhatWasTypedAhead) {
  vc.Type("xy");
  kb().DiscardKeys();
  EXPECT_FALSE(kb().KeyPressed());
}

TEST_F(VirtualConsoleTest, WaitStepsRunInOrderThenTheWaitThrows) {
  std::vector<int> seen;
  // One step runs per wait that finds no key: the first read gets 'a' from step 1, the second gets
  // Esc from step 2.
  vc.OnWait([&] {
    seen.push_back(1);
    vc.Type("a");
  });
  vc.OnWait([&] {
    seen.push_back(2);
    vc.Keys("Esc");
  });
  EXPECT_EQ(kb().ReadKey(), CharKey('a'));
  EXPECT_EQ(kb().ReadKey(), key::kEsc);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(vc.WaitStepsLeft(), 0u);
  try {
    kb().ReadKey();
    FAIL() << "ReadKey returned without a key";
  } catch (const NoMoreKeys& e) {
    // The exception carries the screen as several lines of text, so a failed script shows where
    // the program stood.
    EXPECT_NE(e.screen.find('\n'), std::string::npos);
  }
}

TEST_F(VirtualConsoleTest, WaitRefreshesTheDisplayFirst) {
  vc.Type("a");
  int before = vc.Refreshes();
  kb().ReadKey();  // key waiting: no wait, no refresh needed
  vc.OnWait([&] { vc.Type("b"); });
  kb().ReadKey();
  EXPECT_GT(vc.Refreshes(), before);
}

TEST_F(VirtualConsoleTest, TimedWaitWithoutKeyMovesTimeByTheTimeout) {
  uint64_t t0 = clock().MonotonicMs();
  EXPECT_FALSE(kb().WaitKey(500));
  EXPECT_EQ(clock().MonotonicMs(), t0 + 500);
}

TEST_F(VirtualConsoleTest, ScheduledKeyArrivesAtItsTime) {
  vc.KeysAfter(2000, "Enter");
  EXPECT_FALSE(kb().KeyPressed());
  EXPECT_FALSE(kb().WaitKey(1500));
  EXPECT_EQ(clock().MonotonicMs(), 1500u);
  EXPECT_TRUE(kb().WaitKey(1500));  // arrives after 500 more ms, not 1500
  EXPECT_EQ(clock().MonotonicMs(), 2000u);
  EXPECT_EQ(kb().ReadKey(), key::kEnter);
  // A blocking read jumps straight to the next scheduled key.
  vc.TypeAfter(60000, "q");
  EXPECT_EQ(kb().ReadKey(), CharKey('q'));
  // A delay counts from the moment it is scheduled: 2000 + 60000.
  EXPECT_EQ(clock().MonotonicMs(), 62000u);
}

TEST_F(VirtualConsoleTest, EndlessTimedWaitingEndsWithNoMoreKeys) {
  vc.SetIdleAllowanceMs(10 * 60 * 1000);
  int waits = 0;
  EXPECT_THROW(
      {
        while (!kb().WaitKey(1000)) ++waits;
      },
      NoMoreKeys);
  // 600000 ms of allowance in waits of 1000 ms makes 600; the one that uses it up may throw
  // instead of returning false.
  EXPECT_GE(waits, 599);
}

TEST_F(VirtualConsoleTest, BusyPollingWithoutTimeEndsWithNoMoreKeys) {
  // KeyPressed moves no virtual time, so an allowance in milliseconds could not end this loop.
  EXPECT_THROW(
      {
        while (!kb().KeyPressed()) {
        }
      },
      NoMoreKeys);
}

TEST_F(VirtualConsoleTest, DelayMovesVirtualTime) {
  clock().DelayMs(250);
  clock().DelayMs(250);
  EXPECT_EQ(clock().MonotonicMs(), 500u);
  EXPECT_EQ(vc.DelayedMs(), 500u);
}

TEST_F(VirtualConsoleTest, WallClockAndTicksMoveWithVirtualTime) {
  vc.SetNow({2026, 12, 31, 23, 59, 30});
  LocalDateTime t = clock().Now();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.second, 30);
  uint32_t ticks = clock().TicksSinceMidnight();
  // A day has 1573040 ticks; 23:59:30 is second 86370 of 86400, about tick 1572494.
  EXPECT_NEAR(ticks, 1573040.0 * (86370.0 / 86400.0), 1.0);
  vc.AdvanceMs(31000);  // past midnight
  t = clock().Now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  // 31 seconds after 23:59:30 is 00:00:01 of the new year, about 18 ticks into the day.
  EXPECT_EQ(t.second, 1);
  EXPECT_LT(clock().TicksSinceMidnight(), 20u);
  vc.SetTicksSinceMidnight(1573039);
  EXPECT_EQ(clock().TicksSinceMidnight(), 1573039u);
  EXPECT_EQ(clock().Now().day, 1);
  // 1573039 is the last tick of the day and a tick lasts about 55 ms, so 100 ms crosses midnight
  // and the date moves with the counter.
  vc.AdvanceMs(100);
  EXPECT_LE(clock().TicksSinceMidnight(), 1u);  // wrapped at midnight
  EXPECT_EQ(clock().Now().day, 2);
}

TEST_F(VirtualConsoleTest, SixtySixSecondsAreTwelveHundredTicks) {
  uint64_t t0 = clock().MonotonicTicks();
  vc.AdvanceMs(66000);
  // At about 18.2065 ticks a second, 66 seconds give 1201.6, cut to whole ticks.
  EXPECT_EQ(clock().MonotonicTicks() - t0, 1201u);
}

TEST_F(VirtualConsoleTest, FilterSeesTypedKeys) {
  // The filter gets the key by reference: false swallows it, and a changed value is what the
  // program reads.
  kb().SetFilter([](KeyWord& k) {
    if (k == key::kCtrlC) return false;
    if (k == key::kF11) k = key::kF1;
    return true;
  });
  vc.Keys("Ctrl-C F11 Ctrl-C a");
  EXPECT_EQ(kb().ReadKey(), key::kF1);
  EXPECT_EQ(kb().ReadKey(), CharKey('a'));
  // Program stuffing bypasses the filter.
  kb().StuffKey(key::kCtrlC);
  EXPECT_EQ(kb().ReadKey(), key::kCtrlC);
}

TEST_F(VirtualConsoleTest, SoundIsRecorded) {
  vc.platform().sound->Beep(700, 100);
  vc.platform().sound->Bell();
  EXPECT_EQ(vc.Beeps(), (std::vector<VirtualConsole::BeepRecord>{{700, 100}}));
  EXPECT_EQ(vc.Bells(), 1);
}

TEST_F(VirtualConsoleTest, PrinterRecordsJobsAndFails) {
  PrinterPort& p = *vc.platform().printer;
  ASSERT_TRUE(p.Ready());
  ASSERT_TRUE(p.Begin());
  // The literal is split because E is a hex digit: "\x1bE" would be read as one escape too large
  // for a char.
  EXPECT_TRUE(
      p.Write("\x1b"
              "E"));
  EXPECT_TRUE(p.Write("line\r\n"));
  EXPECT_TRUE(p.End());
  EXPECT_EQ(vc.PrinterJobs(), (std::vector<std::string>{"\x1b"
                                                        "Eline\r\n"}));
  // The count includes the two writes of the first job, so "a" is the third and passes, and "b" is
  // the fourth and fails.
  vc.FailPrinterWritesAfter(3);
  ASSERT_TRUE(p.Begin());
  EXPECT_TRUE(p.Write("a"));
  EXPECT_FALSE(p.Write("b"));
  vc.SetPrinterEndFails(true);
  EXPECT_FALSE(p.End());
  // The bytes run on across jobs: "a" stays although its job failed to end, and the refused "b"
  // left nothing.
  EXPECT_EQ(vc.PrinterBytes(),
            "\x1b"
            "Eline\r\na");
  vc.SetPrinterReady(false);
  EXPECT_FALSE(p.Ready());
  EXPECT_FALSE(p.Begin());
}

// The expected result of asking for tall mode on one adapter: what SetTallMode returns, and the
// rows afterwards.
struct FontCase {
  AdapterClass adapter;
  bool switches;
  int tallRows;
};

class VirtualFontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(VirtualFontTest, FontSwitchChangesTheHeight) {
  VirtualConsole vc(25, GetParam().adapter, GetParam().adapter != AdapterClass::kMono);
  Display& d = *vc.platform().display;
  vc.Screen().WriteText(1, 1, "top", 0x1E);
  EXPECT_EQ(d.SetTallMode(true), GetParam().switches);
  EXPECT_EQ(d.Screen().Rows(), GetParam().tallRows);
  // Text drawn before the switch must survive it, whether or not the height changed.
  EXPECT_EQ(vc.Text(1, 1, 3), "top");
  d.SetTallMode(false);
  EXPECT_EQ(d.Screen().Rows(), 25);
  EXPECT_FALSE(d.TallMode());
}

// With characters 8 scan lines high, the 400 lines of a VGA give 50 rows and the 350 of an EGA
// give 43; the other two stay at 25.
INSTANTIATE_TEST_SUITE_P(Adapters, VirtualFontTest,
                         ::testing::Values(FontCase{AdapterClass::kVga, true, 50},
                                           FontCase{AdapterClass::kEga, true, 43},
                                           FontCase{AdapterClass::kColour, false, 25},
                                           FontCase{AdapterClass::kMono, false, 25}));

}  // namespace
}  // namespace tres::platform
