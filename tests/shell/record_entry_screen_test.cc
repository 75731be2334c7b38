/*
 * Drives the record entry screen through the list with scripted keys and checks the screen cells,
 * the messages and the records that end up stored. Callbacks passed to OnWait are queued before
 * RunLoop starts and run in order, one at a wait for a key, so a callback sees the result of the
 * keys sent by the one before it and then sends its own. The script must therefore match the
 * program's waits one for one and end by leaving the list. Records() is then read to check what
 * was stored, apart from what the screen showed.
 */
#include "shell/record_entry_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

using testing::ShellTest;

class EntryScreenTest : public ShellTest {
 protected:
  // The highlighted row's code in the list.
  std::string HighlightedCode() {
    // The highlight is recognised by its colour alone, so the attribute comes from the same colour
    // table the list draws with. Rows 4 to 19 are the list's page on a 25-line screen, and column
    // 10 lies inside the code column.
    const uint8_t select = ui::MainListColours().select.Get(ctx());
    for (int r = 4; r <= 19; ++r) {
      if (vc().Attr(r, 10) == select) return Trimmed(r, 5, 8);
    }
    // An empty code means no row is highlighted, so a comparison with a real code fails.
    return "";
  }
};

TEST_F(EntryScreenTest, WindowFieldsAndHelpLines) {
  Add("bank", "My account", "1234-5678");
  vc().Keys("Enter");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Cell(12, 10).ch, 218);
    EXPECT_EQ(vc().Cell(12, 70).ch, 191);
    EXPECT_EQ(vc().Cell(22, 10).ch, 192);
    EXPECT_EQ(vc().Cell(22, 70).ch, 217);
    EXPECT_EQ(vc().Text(12, 30, 21), " TRESORIUM Data Edit ");
    EXPECT_EQ(vc().Text(22, 28, 24), " <F5>Save   <ESC>Cancel ");
    EXPECT_EQ(vc().Attr(23, 13), 0x08);  // shadow
    EXPECT_EQ(vc().Text(14, 13, 17), "Short Description");
    // The brackets stand in columns 32 and 41, which leaves 33 to 40 for the eight characters of a
    // code; "bank" is padded with four blanks.
    EXPECT_EQ(vc().Text(14, 32, 10), "[bank    ]");
    EXPECT_EQ(vc().Text(16, 13, 16), "Data Description");
    EXPECT_EQ(vc().Text(17, 13, 12), "[My account ");
    // The text starts at column 14 and the closing bracket is at 68, so 54 characters show at
    // once.
    EXPECT_EQ(vc().Cell(17, 68).ch, ']');
    EXPECT_EQ(vc().Text(19, 13, 5), "Data ");
    EXPECT_EQ(vc().Text(20, 13, 11), "[1234-5678 ");
    EXPECT_EQ(MessageText(), " Enter a short description of the data.");
    vc().Keys("Tab");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Enter a description of the Data to be saved.");
    vc().Keys("Tab");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Enter the data to be protected and saved.");
    vc().Keys("Esc");
  });
  vc().OnWait([&] {
    // The window is gone and the list is back.
    EXPECT_EQ(Trimmed(4, 5, 8), "bank");
    EXPECT_EQ(Trimmed(4, 15, 60), "My account");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

TEST_F(EntryScreenTest, TwoRecordsWithTheSameCodeGetSeqNoZeroAndOne) {
  vc().Keys("Space");  // past "Nothing Found"
  // The list is empty, so the add screen is reached by answering the question that follows the
  // notice, not by F2.
  vc().OnWait([&] { vc().Type("y"); });
  vc().OnWait([&] {
    vc().Type("abc\tfirst one\tsecret words");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    vc().Keys("F2");
    // The same code is typed again and the data field is left empty, which the screen accepts.
    vc().Type("abc\tsecond one");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 15, 20), "First One");
    EXPECT_EQ(Trimmed(5, 15, 20), "Second One");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].code, "Abc");
  // The codes are equal, so seqNo is what tells the two records apart: the first added has 0, the
  // next 1.
  EXPECT_EQ(recs[0].seqNo, 0);
  EXPECT_EQ(recs[1].seqNo, 1);
  EXPECT_EQ(recs[0].description, "First One");
  EXPECT_EQ(recs[0].data, "Secret Words");
  // On disk the protected texts are scrambled.
  EXPECT_NE(recs[0].rawDescription, "First One");
  EXPECT_NE(recs[0].rawData, "Secret Words");
  ReopenFile();
  const std::string dat = FileBytes("AR.DAT").value_or("");
  EXPECT_EQ(dat.find("Secret Words"), std::string::npos);
  EXPECT_EQ(dat.find("First One"), std::string::npos);
  // The code is stored in clear. Finding it also shows that the two searches above ran over the
  // real contents of the file.
  EXPECT_NE(dat.find("Abc"), std::string::npos);
}

TEST_F(EntryScreenTest, FirstKeysReplaceTheFieldAndCapitalise) {
  Add("bank", "old description", "old data");
  vc().Keys("Enter");
  vc().OnWait([&] {
    vc().Keys("Tab Tab");
    vc().Type("my bank");
  });
  vc().OnWait([&] {
    // "old data" has eight characters and "My Bank" seven, so the blank in the eighth column
    // proves the old text was replaced. Typing over it would have left "My Banka".
    EXPECT_EQ(vc().Text(20, 14, 8), "My Bank ");
    // A small letter typed at the start of the filled field stays small.
    vc().Keys("Home");
    vc().Type("x");
    vc().Keys("F5");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].data, "xMy Bank");
  // A field that was only passed through with Tab keeps its text and is not capitalised.
  EXPECT_EQ(Records()[0].description, "old description");
}

// The code field is as wide as the longest code: eight characters show and are kept whole.
TEST_F(EntryScreenTest, AnEightCharacterCodeShowsAndSavesWhole) {
  Add("bankacct", "old description", "old data");
  vc().Keys("Enter");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(14, 32, 10), "[bankacct]");
    vc().Type("savings1");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(14, 32, 10), "[Savings1]");
    vc().Keys("F5");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].code, "Savings1");
}

TEST_F(EntryScreenTest, EmptyCodeIsRefusedAndEscWritesNothing) {
  Add("keep", "kept");
  vc().Keys("F2");
  vc().OnWait([&] { vc().Keys("F5"); });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Field is required. Press any key...");
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Enter a short description of the data.");
    vc().Keys("Esc");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  ASSERT_EQ(Records().size(), 1u);
  // The count of used records shows that the abandoned add left no slot in use.
  EXPECT_EQ(file().FileUsedRecs(), 1);
}

// The description is required in the first pass only: after a duplicate-key refusal the next
// pass of the same screen takes an empty description.
TEST_F(EntryScreenTest, DescriptionRequiredInTheFirstPassOnly) {
  Add("abc", "first", "one");
  Add("xyz", "second", "two");
  vc().Keys("Down Enter");
  vc().OnWait([&] {
    // The mode is still kEntryEdit in the first pass, and an emptied description is refused.
    EXPECT_EQ(vault().List()->EntryScreen().EntryMode(), kEntryEdit);
    vc().Keys("Tab Ctrl-Y F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Field is required. Press any key...");
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    vc().Type("second");
    vc().Keys("Shift-Tab");
    // An edit to a code already in use is refused, whereas an add of one gets the next seqNo. The
    // typed text is capitalised to "Abc" and still collides with the stored "abc".
    vc().Type("abc");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Duplicate Key Can not Modify Record. Press any key...");
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    // The refusal has put the mode back to idle, and in this state the emptied description goes
    // through.
    EXPECT_EQ(vault().List()->EntryScreen().EntryMode(), kEntryIdle);
    vc().Keys("Tab Ctrl-Y Shift-Tab");
    vc().Type("new");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(5, 5, 8), "New");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].code, "New");
  EXPECT_EQ(recs[1].description, "");
  EXPECT_EQ(recs[1].data, "two");
}

// F2 inside an add or an edit ends a pass that is ignored: the screen stays with what was typed
// and F5 then saves it.
TEST_F(EntryScreenTest, F2InsideTheScreenEndsAPassThatIsIgnored) {
  Add("bank", "first", "one");
  vc().Keys("F2");
  vc().OnWait([&] {
    vc().Type("card\tsecond\ttwo");
    vc().Keys("F2");
  });
  vc().OnWait([&] { vc().Keys("F5"); });
  vc().OnWait([&] {
    // Home moves the highlight to "bank" whichever row the add left it on, so the edit that
    // follows changes the first record.
    vc().Keys("Home Enter Tab");
    vc().Type("changed");
    vc().Keys("F2");
  });
  vc().OnWait([&] { vc().Keys("F5"); });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].code, "bank");
  EXPECT_EQ(recs[0].description, "Changed");
  EXPECT_EQ(recs[1].code, "Card");
  EXPECT_EQ(recs[1].data, "Two");
}

TEST_F(EntryScreenTest, EscAfterEditingLeavesTheRecordAsItWas) {
  Add("bank", "old description", "old data");
  const auto before = Records();
  vc().Keys("Enter");
  vc().OnWait([&] {
    vc().Type("new\tnew description\tnew data");
    vc().Keys("Esc");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "bank");
    EXPECT_EQ(Trimmed(4, 15, 60), "old description");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  const auto after = Records();
  ASSERT_EQ(after.size(), 1u);
  // The scrambled bytes are compared as well as the code, so a record written back by Esc with
  // different bytes would be noticed even if it read the same.
  EXPECT_EQ(after[0].rawDescription, before[0].rawDescription);
  EXPECT_EQ(after[0].rawData, before[0].rawData);
  EXPECT_EQ(after[0].code, "bank");
}

// Leaving an entry screen without saving leaves no protected data in clear in the shared
// record buffer (where a later screen could find it). The description is the list's: it
// decodes each row's in the buffer to show it.
TEST_F(EntryScreenTest, LeavingWithoutSavingLeavesNoClearTextInTheRecordBuffer) {
  Add("bank", "current account", "pin 4711");
  for (const char* keys : {"Enter", "F2", "F3"}) {
    BuildList();
    std::string inBuffer;
    vc().Keys(keys);
    vc().OnWait([&] {
      vc().Type(std::string(keys) == "F3" ? "n" : "x");
      // The answer "n" has already closed the delete question. An Esc after it would reach the
      // list and end the loop before the next callback could look at the buffer.
      if (std::string(keys) != "F3") vc().Keys("Esc");
    });
    vc().OnWait([&] {
      const uint8_t* b = file().Rec.Bytes();
      // The length is given because the record is binary: a zero byte must not cut the copy short
      // and hide text behind it.
      inBuffer.assign(reinterpret_cast<const char*>(b), 239);
      vc().Keys("Esc");
    });
    ASSERT_TRUE(RunLoop()) << keys;
    EXPECT_EQ(inBuffer.find("pin 4711"), std::string::npos) << keys;
    EXPECT_EQ(Records().size(), 1u) << keys;
    ReopenFile();
  }
}

// The description is required in the first pass only; after a refusal the texts are shown
// plain again and a corrected code stores them scrambled exactly once.
TEST_F(EntryScreenTest, DuplicateKeyRefusalThenCorrectedCode) {
  Add("abc", "first", "one");
  Add("xyz", "second", "two");
  vc().Keys("Down Enter");
  vc().OnWait([&] {
    vc().Type("abc");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Duplicate Key Can not Modify Record. Press any key...");
    EXPECT_EQ(vc().Beeps().size(), 1u);
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(17, 14, 6), "second");
    EXPECT_EQ(vc().Text(20, 14, 3), "two");
    vc().Type("new");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    // The edited record is highlighted in the rebuilt list.
    EXPECT_EQ(HighlightedCode(), "New");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].code, "New");
  EXPECT_EQ(recs[1].description, "second");
  EXPECT_EQ(recs[1].data, "two");
}

TEST_F(EntryScreenTest, EditedRecordIsHighlightedAfterwards) {
  for (int i = 0; i < 30; ++i) Add("R" + std::to_string(100 + i), "row");
  vc().Keys("Down Down Down Enter");
  vc().OnWait([&] {
    // R103 becomes Zzz and sorts after R129, the last of 30 records. A page holds 16 rows, so the
    // list has to show another page to highlight it.
    vc().Type("zzz");
    vc().Keys("F5");
  });
  vc().OnWait([&] {
    EXPECT_EQ(HighlightedCode(), "Zzz");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(Records().back().code, "Zzz");
}

TEST_F(EntryScreenTest, DeleteQuestion) {
  Add("abc", "the description", "the data");
  vc().Keys("F3");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(12, 31, 18), " TRESORIUM Delete ");
    EXPECT_EQ(vc().Text(22, 29, 23), " <Y>Delete   <N>Cancel ");
    EXPECT_EQ(vc().Text(17, 14, 15), "the description");
    EXPECT_EQ(vc().Text(20, 14, 8), "the data");
    EXPECT_EQ(MessageText(), "Delete this record? [N]");
    // Enter takes the answer in brackets, N, so the record must still be there at the next wait.
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "abc");
    EXPECT_EQ(Records().size(), 1u);
    vc().Keys("F3");
  });
  vc().OnWait([&] { vc().Type("y"); });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Nothing Found. Press any key...");
    vc().Keys("Space");
  });
  // With its only record deleted the list goes through the empty-list notice and question, and
  // answering no ends the loop without Esc.
  vc().OnWait([&] { vc().Type("n"); });
  ASSERT_TRUE(RunLoop());
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace tres::shell
