/*
 * Drives the command processor with keys queued on a virtual console and checks which command each
 * key sequence becomes. GetCommand reads one key, and a second when the first only begins a
 * sequence, then returns the command with a key. The tests start from the toolkit's ready-made
 * tables, then change bindings, replace the source of keys and install a help routine. Keys are
 * queued before GetCommand is called, since it takes them from the console.
 */
#include "ui/commands.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/ui_fixture.h"

namespace tres::ui {
namespace {

using platform::CharKey;
using platform::CtrlKey;
namespace key = platform::key;

class CommandsTest : public testing::UiTest {};

TEST_F(CommandsTest, OneAndTwoKeySequencesOfTheMovementTable) {
  CommandProcessor p = CommandProcessor::MovementCommands(ctx);
  struct Case {
    const char* keys;
    int command;
  };
  // The second key of a sequence matches as a letter in either case or with Ctrl: r, R and Ctrl-R
  // after Ctrl-Q all give kFirst.
  const Case cases[] = {
      {"Up", cmd::kUp},
      {"Ctrl-E", cmd::kUp},
      {"Ctrl-W", cmd::kUp},
      {"Ctrl-X", cmd::kDown},
      {"Ctrl-Z", cmd::kDown},
      {"Ctrl-R", cmd::kPageUp},
      {"Ctrl-C", cmd::kPageDown},
      {"Ctrl-PgUp", cmd::kFirst},
      {"Ctrl-Q Ctrl-R", cmd::kFirst},
      {"Ctrl-Q r", cmd::kFirst},
      {"Ctrl-Q R", cmd::kFirst},
      {"Ctrl-Q Ctrl-C", cmd::kLast},
      {"Ctrl-PgDn", cmd::kLast},
      {"Ctrl-S", cmd::kLeft},
      {"Ctrl-D", cmd::kRight},
      {"Ctrl-Q Ctrl-S", cmd::kHome},
      {"Ctrl-Q d", cmd::kEnd},
      {"Enter", cmd::kSelect},
      {"Esc", cmd::kQuit},
      {"Ctrl-Break", cmd::kQuit},
      {"F1", cmd::kHelp},
      {"Ctrl-Q x", cmd::kNone},
      {"F9", cmd::kNone},
  };
  for (const Case& c : cases) {
    vc.Keys(c.keys);
    EXPECT_EQ(p.GetCommand().command, c.command) << c.keys;
    // An empty buffer shows that both keys of a sequence were taken, also when they match nothing.
    // A key left over would be read as the start of the next case.
    EXPECT_EQ(vc.platform().keyboard->Buffer().Count(), 0) << c.keys;
  }
}

TEST_F(CommandsTest, UnmatchedSecondKeyIsDropped) {
  CommandProcessor p = CommandProcessor::MovementCommands(ctx);
  vc.Keys("Ctrl-Q x");
  const CommandProcessor::Result r = p.GetCommand();
  EXPECT_EQ(r.command, cmd::kNone);
  // The key returned is the first of the sequence, not the x that failed to match.
  EXPECT_EQ(r.key, CtrlKey('Q'));
}

TEST_F(CommandsTest, UnboundCharactersAreCharacterCommandsWithTheirKey) {
  CommandProcessor p = CommandProcessor::BrowserCommands(ctx);
  vc.Type("a ");
  vc.Keys("Backspace Ctrl-Backspace +");
  CommandProcessor::Result r = p.GetCommand();
  EXPECT_EQ(r.command, cmd::kChar);
  EXPECT_EQ(platform::KeyChar(r.key), 'a');
  EXPECT_EQ(p.GetCommand().command, cmd::kChar);
  // Backspace is not a character command, but its key is still handed back, so a caller can act on
  // it.
  r = p.GetCommand();
  EXPECT_EQ(r.command, cmd::kNone);
  EXPECT_EQ(r.key, key::kBackspace);
  EXPECT_EQ(p.GetCommand().command, cmd::kNone);
  EXPECT_EQ(p.GetCommand().command, cmd::kRebuild);
  // '+' on the keypad has another scan code but is the same binding.
  vc.Key(0x4E2B);
  EXPECT_EQ(p.GetCommand().command, cmd::kRebuild);
}

TEST_F(CommandsTest, ProgramBindingsReplaceAndExtendTheTable) {
  CommandProcessor p = CommandProcessor::EntryCommands(ctx);
  p.AddCommand(205, key::kF5);  // replaces the toolkit's F5 = done
  p.AddCommand(250, CtrlKey('K'), CharKey('x'));
  // Ctrl-X completes the sequence bound with a plain x. Ctrl-K Ctrl-D and Ctrl-Enter still give
  // the toolkit's kDone, so adding a Ctrl-K sequence leaves the others in place.
  vc.Keys("F5 Ctrl-K Ctrl-X Ctrl-K Ctrl-D Ctrl-Enter");
  EXPECT_EQ(p.GetCommand().command, 205);
  EXPECT_EQ(p.GetCommand().command, 250);
  EXPECT_EQ(p.GetCommand().command, cmd::kDone);
  EXPECT_EQ(p.GetCommand().command, cmd::kDone);
  p.RemoveCommand({key::kF5});
  // Removing the program's F5 does not bring back the binding it replaced.
  EXPECT_EQ(p.Lookup(key::kF5), cmd::kNone);
}

TEST_F(CommandsTest, ReplaceableKeyReader) {
  CommandProcessor p = CommandProcessor::MovementCommands(ctx);
  std::deque<KeyWord> script = {CtrlKey('Q'), CtrlKey('C'), key::kEsc};
  int reads = 0;
  // The script holds exactly the three keys the two commands need: Ctrl-Q Ctrl-C, then Esc. A
  // further read would call front on an empty deque.
  p.SetKeyReader([&] {
    ++reads;
    KeyWord k = script.front();
    script.pop_front();
    return k;
  });
  EXPECT_EQ(p.GetCommand().command, cmd::kLast);
  EXPECT_EQ(p.GetCommand().command, cmd::kQuit);
  EXPECT_EQ(reads, 3);
  // With its own reader installed, the processor does not wait for the console's keyboard at all.
  EXPECT_EQ(vc.KeyWaits(), 0);
}

TEST_F(CommandsTest, HelpRoutineIsCalledWithTheTopic) {
  CommandProcessor p(ctx);
  EXPECT_FALSE(p.HasHelp());
  p.CallHelp(5);  // nothing installed: nothing happens
  uint16_t got = 0;
  p.SetHelpProc([&](uint16_t t) { got = t; });
  p.CallHelp(520);
  EXPECT_EQ(got, 520);
}

}  // namespace
}  // namespace tres::ui
