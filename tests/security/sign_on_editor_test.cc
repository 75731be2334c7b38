/*
 * Runs the editor for the three sign-on questions and answers with scripted keys, then checks the
 * screen, the file and the settings in memory. The texts lie scrambled in the file under keys
 * derived from its seed, so state().keys has to match that seed before SignOnEditor is called: the
 * tests derive it after SignOnCheck on a first start, or through InstallSignedOn for a file that
 * already has texts. Stored() goes from the file back to plain text with keys it derives from the
 * stored seed itself.
 */
#include "security/sign_on_editor.h"

#include <gtest/gtest.h>

#include "security/config.h"
#include "security/scrambler.h"
#include "security/sign_on.h"
#include "support/security_fixture.h"
#include "ui/entry_field.h"

namespace tres::security {
namespace {

using testing::ConfigWithQuestions;
using testing::PadRow;

// Screen rows of the six fields (window interior rows 10..21) and their column.
constexpr int kFieldRows[] = {12, 13, 15, 16, 18, 19};
// First cell inside the brackets; columns 21 to 67 cover both brackets and the 45 visible cells.
constexpr int kFieldCol = 22;

class SignOnEditorTest : public testing::SecurityTest {
 protected:
  // The record in the file with questions and answers unscrambled.
  ConfigRecord Stored() {
    const auto bytes = FileBytes();
    ConfigBytes raw{};
    std::copy(bytes->begin(), bytes->begin() + kConfigRecordSize, raw.begin());
    ConfigRecord r = DecodeConfig(raw);
    const uint32_t k1 = DeriveKey(r.KeySeed, kKeyConstant1);
    const uint32_t k2 = DeriveKey(r.KeySeed, kKeyConstant2);
    // Scramble undoes itself under the same key, so scrambling again gives the plain text.
    // Questions have one layer, under k1; answers have two, under k2 and k1, and the order in
    // which they come off does not matter.
    for (std::string* q : {&r.Question1, &r.Question2, &r.Question3}) *q = Scramble(*q, k1);
    for (std::string* a : {&r.Answer1, &r.Answer2, &r.Answer3}) *a = Scramble(Scramble(*a, k2), k1);
    return r;
  }
  void InstallSignedOn() {
    InstallConfig(ConfigWithQuestions(777, "Pet?", "Rex", "Town?", "Ulm", "Car?", "Vw"));
    // The keys must come from the same seed 777 as the file, or the editor would unscramble the
    // stored texts into nonsense.
    state().keys = DeriveScrambleKeys(777);
  }
};

TEST_F(SignOnEditorTest, FirstStartShowsSixEmptyFieldsAndSavesWhatIsTyped) {
  LoadConfig(machineFiles(), state().settings);
  ASSERT_TRUE(SignOnCheck(vc().platform(), state()));  // creates the seed
  ASSERT_TRUE(state().firstRun);
  // Has to follow SignOnCheck: keys derived before the seed was created would not fit the file.
  state().keys = DeriveScrambleKeys(state().settings.KeySeed);
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(9, 29, 23), " TRESORIUM Edit SignOn ") << vc().Dump();
    for (int row : kFieldRows) {
      EXPECT_EQ(vc().Text(row, kFieldCol - 1, 47), "[" + std::string(45, ' ') + "]") << row;
    }
    EXPECT_EQ(vc().Text(12, 9, 10), "1.Question");
    EXPECT_EQ(vc().Text(13, 9, 8), "  Answer");
    EXPECT_EQ(vc().RowText(25), PadRow(" Enter the first question for signon."));
    // \r acts as Enter and moves on to the next field. The last text has none, since F5 saves from
    // the field being edited.
    vc().Type("name of my first pet?\rrex the dog\rtown of birth\rnew york\rcar\rold-timer");
    vc().Keys("F5");
  });
  SignOnEditor(machine(), state());
  const ConfigRecord r = Stored();
  // The first key replaces the field and is capitalised; so is a letter after blank/hyphen.
  EXPECT_EQ(r.Question1, "Name Of My First Pet?");
  EXPECT_EQ(r.Answer1, "Rex The Dog");
  EXPECT_EQ(r.Question2, "Town Of Birth");
  EXPECT_EQ(r.Answer2, "New York");
  EXPECT_EQ(r.Question3, "Car");
  EXPECT_EQ(r.Answer3, "Old-Timer");
}

TEST_F(SignOnEditorTest, CapitalsOffStoresQuestionsAndAnswersAsTyped) {
  LoadConfig(machineFiles(), state().settings);
  ASSERT_TRUE(SignOnCheck(vc().platform(), state()));
  state().keys = DeriveScrambleKeys(state().settings.KeySeed);
  state().settings.Capitals = false;
  SaveConfig(machineFiles(), state().settings);  // the editor loads the settings again
  vc().Type("name of my first pet?\rrex the dog\rtown\rnew york\rcar\rold-timer");
  vc().Keys("F5");
  SignOnEditor(machine(), state());
  const ConfigRecord r = Stored();
  EXPECT_FALSE(r.Capitals);
  EXPECT_EQ(r.Question1, "name of my first pet?");
  EXPECT_EQ(r.Answer1, "rex the dog");
  EXPECT_EQ(r.Answer3, "old-timer");
  EXPECT_EQ(r.Timeout, 15);
  // Stored scrambled: the plain text is nowhere in the file.
  EXPECT_EQ(FileBytes()->find("Rex The Dog"), std::string::npos);
}

TEST_F(SignOnEditorTest, ShowsStoredTextsAndEscLeavesTheFileAndRecordAlone) {
  InstallSignedOn();
  const auto before = FileBytes();
  // A copy with the texts still scrambled, to compare with once the editor has shown them in
  // plain.
  const ConfigRecord inMemory = state().settings;
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(kFieldRows[0], kFieldCol, 4), "Pet?");
    EXPECT_EQ(vc().Text(kFieldRows[1], kFieldCol, 3), "Rex");  // answers in plain here
    EXPECT_EQ(vc().Text(kFieldRows[5], kFieldCol, 2), "Vw");
    vc().Type("changed\rchanged");
    vc().Keys("Esc");
  });
  SignOnEditor(machine(), state());
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(state().settings.Answer1, inMemory.Answer1);  // scrambled again, not left in plain
  EXPECT_EQ(state().settings.Question1, inMemory.Question1);
}

TEST_F(SignOnEditorTest, SaveWithoutChangeRewritesTheSameBytes) {
  InstallSignedOn();
  const auto before = FileBytes();
  // Equal bytes mean that the seed is kept and that the texts go back under the same keys they
  // were read with.
  vc().Keys("F5");
  SignOnEditor(machine(), state());
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(SignOnEditorTest, SixtyCharacterQuestionIsStoredWholeAndEmptyTextsMayBeSaved) {
  InstallSignedOn();
  // Longer than the 45 visible cells, so the stored text must not be cut to what the screen shows.
  // Capital letters are used because capitalising leaves them as they are.
  const std::string sixty(60, 'Q');
  vc().Type(sixty);
  // Five rounds of Enter and Ctrl-Y empty the five fields after the first question; then F5 saves.
  vc().Keys("Enter Ctrl-Y Enter Ctrl-Y Enter Ctrl-Y Enter Ctrl-Y Enter Ctrl-Y F5");
  SignOnEditor(machine(), state());
  const ConfigRecord r = Stored();
  EXPECT_EQ(r.Question1, sixty);
  EXPECT_EQ(r.Answer1, "");
  EXPECT_EQ(r.Answer3, "");
}

TEST_F(SignOnEditorTest, ReloadsBeforeEditingSoAnotherStationsSettingSurvives) {
  InstallSignedOn();
  ConfigRecord other = state().settings;
  // The save writes the other settings along with the texts, so saving from the older copy in
  // memory would put the previous Timeout back over the 42.
  other.Timeout = 42;
  const ConfigBytes b = EncodeConfig(other);
  WriteFileBytes(std::string(b.begin(), b.end()));  // saved elsewhere after our load
  vc().Keys("F5");
  SignOnEditor(machine(), state());
  EXPECT_EQ(Stored().Timeout, 42);
  EXPECT_EQ(Stored().Answer2, "Ulm");
}

TEST_F(SignOnEditorTest, HelpLineFollowsTheFieldAndMessageLineComesBack) {
  InstallSignedOn();
  // A known text on the message line, so that the last check can tell a restored line from a blank
  // one.
  vc().Screen().WriteText(25, 1, PadRow("before"), 0x07);
  // From the first field down to the third and back up to the second, which is the first answer.
  vc().Keys("Enter Enter Up");
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25), PadRow(" Enter the answer to the first question."));
    EXPECT_EQ(vc().Attr(25, 2), 0x1E);
    vc().Keys("Up Up");  // wraps from the first field to the last
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(25), PadRow(" Enter the answer to the third question."));
    vc().Keys("Esc");
  });
  SignOnEditor(machine(), state());
  EXPECT_EQ(vc().RowText(25), PadRow("before"));
}

}  // namespace
}  // namespace tres::security
