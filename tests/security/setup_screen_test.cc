/*
 * Runs the setup screen against a scripted console and a config file, and checks what it draws,
 * what it stores and what it leaves in the settings in memory. Keys are queued before SetupScreen
 * is called, since the call returns only once the screen closes; checks of the picture sit in
 * OnWait callbacks, which run while the screen waits for a key. The fixture loads the file into
 * the shared settings first. Stored() decodes the file again, so the saved record and the one in
 * memory can be checked apart.
 */
#include "security/setup_screen.h"

#include <gtest/gtest.h>

#include "security/config.h"
#include "support/security_fixture.h"
#include "ui/entry_field.h"

namespace tres::security {
namespace {

using testing::PadRow;

// Screen positions (window interior columns 9..71, rows 13..21).
constexpr int kShowPswdRow = 15, kShowPswdCol = 27;
// Timeout, Retries and No boot share row 17. Each column is the first cell inside the brackets, so
// reading from col - 1 takes in the opening bracket.
constexpr int kTimeoutRow = 17, kTimeoutCol = 27;
constexpr int kRetriesCol = 43, kNoBootCol = 58;
constexpr int kPrintCmdRow = 19, kPrintCmdCol = 27;
constexpr int kCapitalsRow = 21, kCapitalsCol = 27;

class SetupScreenTest : public testing::SecurityTest {
 protected:
  void SetUp() override { LoadConfig(machineFiles(), state().settings); }
  // Decodes the file as it is now, not the settings in memory. The file has to exist and hold at
  // least kConfigRecordSize bytes.
  ConfigRecord Stored() {
    const auto bytes = FileBytes();
    ConfigBytes raw{};
    std::copy(bytes->begin(), bytes->begin() + kConfigRecordSize, raw.begin());
    return DecodeConfig(raw);
  }
};

TEST_F(SetupScreenTest, LayoutShowsTheStoredSettings) {
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(12, 32, 17), " TRESORIUM Setup ") << vc().Dump();
    EXPECT_EQ(vc().Text(22, 28, 24), " <F5>Save   <ESC>Cancel ");
    EXPECT_EQ(vc().Text(kShowPswdRow, 12, 9), "Show Pswd");
    EXPECT_EQ(vc().Text(kShowPswdRow, kShowPswdCol - 1, 3), "[Y]");
    EXPECT_EQ(vc().Text(kTimeoutRow, 12, 7), "Timeout");
    EXPECT_EQ(vc().Text(kTimeoutRow, kTimeoutCol - 1, 4), "[15]");
    EXPECT_EQ(vc().Text(kTimeoutRow, 34, 7), "Retries");
    EXPECT_EQ(vc().Text(kTimeoutRow, kRetriesCol - 1, 3), "[3]");
    EXPECT_EQ(vc().Text(kTimeoutRow, 48, 7), "No boot");
    EXPECT_EQ(vc().Text(kTimeoutRow, kNoBootCol - 1, 3), "[N]");
    EXPECT_EQ(vc().Text(kPrintCmdRow, 12, 9), "Print Cmd");
    // 8 characters of command and 32 blanks make the 40 cells of the field; the two brackets make
    // 42.
    EXPECT_EQ(vc().Text(kPrintCmdRow, kPrintCmdCol - 1, 42),
              "[~027~015" + std::string(32, ' ') + "]");
    EXPECT_EQ(vc().Text(kCapitalsRow, 12, 8), "Capitals");
    EXPECT_EQ(vc().Text(kCapitalsRow, kCapitalsCol - 1, 3), "[Y]");
    EXPECT_EQ(vc().RowText(25), PadRow(" Enter <Y> to show passwords during SignOn."));
    vc().Keys("Esc");
  });
  SetupScreen(machine(), state());
}

TEST_F(SetupScreenTest, EscWritesNothingAndForgetsTheChanges) {
  const auto before = FileBytes();
  vc().Type("n");
  // Enter leaves Show Pswd, and Ctrl-Y empties Timeout before the 5 is typed. Esc then comes with
  // one changed field already left and another still being edited.
  vc().Keys("Enter Ctrl-Y");
  vc().Type("5");
  vc().Keys("Esc");
  SetupScreen(machine(), state());
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(state().settings.Timeout, 15);  // a cancelled change does not reach the idle limit
  EXPECT_TRUE(state().settings.ShowPswd);
}

// Loading and saving must lose nothing: even a changed byte that the screen does not show would
// make the comparison fail.
TEST_F(SetupScreenTest, SaveWithoutChangeRewritesTheSameBytes) {
  const auto before = FileBytes();
  vc().Keys("F5");
  SetupScreen(machine(), state());
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(SetupScreenTest, SavesEverySettingAndKeepsTheQuestions) {
  state().settings.Question1 = "kept as stored";
  // The screen loads the file again when it opens, so a question set only in memory would be lost.
  SaveConfig(machineFiles(), state().settings);
  vc().Type("n");
  vc().Keys("Enter Ctrl-Y");
  vc().Type("99");
  vc().Keys("Enter Ctrl-Y");
  vc().Type("0");
  vc().Keys("Enter");
  vc().Type("y");
  vc().Keys("Enter Ctrl-Y");
  const std::string forty = "~027~015ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  // 8 characters of tilde codes, 26 letters and 6 digits fill the field exactly.
  ASSERT_EQ(forty.size(), 40u);
  vc().Type(forty);
  vc().Keys("Enter");
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25),
              PadRow(" Enter <N> to keep every letter as typed (Y capitalises words)."));
    vc().Type("n");
    vc().Keys("F5");
  });
  SetupScreen(machine(), state());
  const ConfigRecord r = Stored();
  EXPECT_FALSE(r.Capitals);
  // The byte has the opposite sense of the setting: capitals off is stored as 1.
  EXPECT_EQ(FileBytes()->at(config_offset::kCapitals), 1);
  EXPECT_FALSE(state().settings.Capitals);  // the entry fields take letters as typed from now on
  EXPECT_FALSE(r.ShowPswd);
  EXPECT_EQ(r.Timeout, 99);
  EXPECT_EQ(r.Retries, 0);
  EXPECT_TRUE(r.NoBoot);
  EXPECT_EQ(r.PrintCmd, forty);  // the tilde codes stay characters
  EXPECT_EQ(r.Question1, "kept as stored");
  EXPECT_EQ(state().settings.Timeout, 99);  // in effect at once
}

TEST_F(SetupScreenTest, TimeoutRefusesOneHundred) {
  vc().Keys("Enter Ctrl-Y");
  vc().Type("100");
  vc().Keys("F5");
  vc().SetWaitHook([&] { vc().Keys("Esc"); });  // should the screen still be open
  SetupScreen(machine(), state());
  // Pins only that 100 is not stored and that a beep sounds; whether the third digit or the F5 is
  // refused stays open.
  EXPECT_NE(Stored().Timeout, 100);
  EXPECT_FALSE(vc().Beeps().empty());
}

TEST_F(SetupScreenTest, OutOfRangeSettingsShowAsSuchUntilCorrected) {
  // A value too wide for its field shows as # in each cell: 150 in two cells gives "##" and 12 in
  // one gives "#", while -1 fits and shows as it is.
  const struct {
    int16_t timeout, retries;
    int col;             // the field the screen starts at
    const char* cells;   // what it shows
    const char* note;    // the message line
    const char* retype;  // a value in range
  } cases[] = {
      {150, 3, kTimeoutCol, "##", " Timeout 150 is out of range: enter 0 to 99.", "20"},
      {15, 12, kRetriesCol, "#", " Retries 12 is out of range: enter 0 to 9.", "4"},
      {-1, 3, kTimeoutCol, "-1", " Timeout -1 is out of range: enter 0 to 99.", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    ConfigRecord bad = state().settings;
    // Both values are set in each round, so a correction saved in the round before does not carry
    // over.
    bad.Timeout = c.timeout;
    bad.Retries = c.retries;
    const ConfigBytes b = EncodeConfig(bad);
    WriteFileBytes(std::string(b.begin(), b.end()));
    // Beeps left from the round before would otherwise satisfy this round's check.
    vc().ClearSound();
    vc().OnWait([&] {
      EXPECT_EQ(vc().Text(kTimeoutRow, c.col, static_cast<int>(std::string(c.cells).size())),
                c.cells)
          << vc().Dump();
      EXPECT_EQ(vc().RowText(25), PadRow(c.note));
      EXPECT_EQ(vc().Screen().CursorCol(), c.col) << "the screen starts at that field";
      vc().Keys("F5");  // refused, and the message says why
    });
    // Runs at the wait after the refused F5, so the screen is still open and the beep belongs to
    // that refusal.
    vc().OnWait([&] {
      EXPECT_EQ(vc().RowText(25), PadRow(c.note));
      EXPECT_FALSE(vc().Beeps().empty());
      vc().Keys("Ctrl-Y");  // the field emptied, a value in range typed
      vc().Type(c.retype);
      vc().Keys("F5");
    });
    SetupScreen(machine(), state());
    EXPECT_EQ(c.col == kTimeoutCol ? Stored().Timeout : Stored().Retries, std::stoi(c.retype));
  }
}

TEST_F(SetupScreenTest, ReloadsSoAnotherStationsSaveIsShown) {
  ConfigRecord other = state().settings;
  other.Retries = 7;
  const ConfigBytes b = EncodeConfig(other);
  // Written to the file alone; memory keeps the old Retries, so a 7 on the screen can only come
  // from loading again.
  WriteFileBytes(std::string(b.begin(), b.end()));
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(kTimeoutRow, kRetriesCol, 1), "7");
    vc().Keys("Esc");
  });
  SetupScreen(machine(), state());
}

}  // namespace
}  // namespace tres::security
