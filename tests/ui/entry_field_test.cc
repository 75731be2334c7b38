// One entry-screen field without a screen: typing, validation, the cells it shows and what
// Esc restores.
#include "ui/entry_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/commands.h"

namespace tres::ui {
namespace {

// The field is bound to the caller's string, which must outlive it. Load comes last because it
// fills the editor from that binding and cuts the text to the picture.
EntryField StringField(std::string* s, std::string_view picture, uint32_t options = 0) {
  EntryField f;
  f.kind = EntryField::kString;
  f.SetPicture(picture);
  f.options = options;
  f.str = StringRef::Of(s);
  f.Load();
  return f;
}

// The range is held apart from the picture: the picture limits how many characters can be typed,
// while min and max count only in Validate.
EntryField IntegerField(long* v, std::string_view picture, long min, long max) {
  EntryField f;
  f.kind = EntryField::kInteger;
  f.SetPicture(picture);
  f.min = min;
  f.max = max;
  f.num = IntRef::Of(v);
  f.Load();
  return f;
}

// Types each character, the first as the first key after entering the field; returns the
// refusals that were not kNone, in order.
std::vector<FieldRefusal> TypeAll(EntryField& f, std::string_view typed, bool insert = true) {
  std::vector<FieldRefusal> refused;
  bool first = true;
  for (char c : typed) {
    // The cast keeps a character above 127 from turning into a negative number where char is
    // signed.
    const FieldRefusal r = f.Type(static_cast<uint8_t>(c), first, insert);
    if (r != FieldRefusal::kNone) refused.push_back(r);
    // With a3 typed over 66, a is refused and first stays true, so 3 replaces the whole number.
    // Once a key is accepted, first stays false for the rest of the text.
    first = first && r != FieldRefusal::kNone;  // a refused first key leaves the field as it was
  }
  return refused;
}

TEST(EntryField, TypingFollowsThePictureAndTheReplaceOption) {
  struct Case {
    const char* what;
    std::string picture;
    uint32_t options;
    std::string before, typed, after;
  };
  // The m of my stays small in the first case because nothing stands before it, while bank becomes
  // Bank because its b replaces the old text.
  const Case cases[] = {
      {"x capitalises after a blank or a hyphen", "xxxxxxxxxxxx", 0, "", "my new-car x",
       "my New-Car X"},
      {"x capitalises the replacing first letter", "xxxxxxxx", field::kReplaceFirst, "old", "bank",
       "Bank"},
      {"without replacement the text grows at the start", "xxxxxxxx", 0, "old", "b", "bold"},
      {"X keeps every letter as typed", "XXXXXXXX", field::kReplaceFirst, "old", "a b-c", "a b-c"},
      {"! makes every letter upper case", "!!!!", 0, "", "ab1c", "AB1C"},
      {"the picture's length is the longest text", "xxx", 0, "", "abcdef", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string var = c.before;
    EntryField f = StringField(&var, c.picture, c.options);
    TypeAll(f, c.typed);
    EXPECT_EQ(f.ed.text, c.after);
    EXPECT_EQ(var, c.after) << "the variable follows every change";
  }
}

TEST(EntryField, IntegersTakeDigitsAndASignAndAreTypedAfresh) {
  struct Case {
    const char* what;
    long before;
    std::string typed, after;
    std::vector<FieldRefusal> refused;
  };
  const Case cases[] = {
      {"the first digit replaces the number", 66, "12", "12", {}},
      {"a sign in the first place", 5, "-7", "-7", {}},
      {"a sign later is refused", 5, "7-", "7", {FieldRefusal::kIllegalChar}},
      {"a refused first character keeps the number, the next digit replaces it",
       66,
       "a3",
       "3",
       {FieldRefusal::kIllegalChar}},
      {"no room beyond the picture", 0, "1234", "123", {FieldRefusal::kFull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long v = c.before;
    // Three places in the picture: of 1234 the first digit replaces the 0, 2 and 3 are added and 4
    // is refused as kFull.
    EntryField f = IntegerField(&v, "999", -99, 999);
    EXPECT_EQ(TypeAll(f, c.typed), c.refused);
    EXPECT_EQ(f.ed.text, c.after);
    EXPECT_EQ(v, c.before) << "an integer is stored only once it is validated";
  }
}

TEST(EntryField, ValidationNamesWhatIsWrongAndStoresAValidNumber) {
  struct Case {
    std::string text;
    FieldRefusal want;
  };
  const Case cases[] = {
      {"42", FieldRefusal::kNone},
      {"-5", FieldRefusal::kNone},
      {"+7", FieldRefusal::kNone},
      {"", FieldRefusal::kInvalidNumber},
      {"-", FieldRefusal::kInvalidNumber},
      {"4a", FieldRefusal::kInvalidNumber},
      {"101", FieldRefusal::kOutOfRange},
      {"-6", FieldRefusal::kOutOfRange},
      {"99999999999", FieldRefusal::kInvalidNumber},
  };
  for (const Case& c : cases) {
    // 1 is none of the accepted values, so a refused text that was stored after all would show.
    long v = 1;
    // The picture has eleven places, so 99999999999 is refused for its value and not for its
    // length.
    EntryField f = IntegerField(&v, "99999999999", -5, 100);
    // Setting the text directly goes round Type, which would have refused the a of 4a before
    // Validate could see it.
    f.ed.text = c.text;
    EXPECT_EQ(f.Validate(false), c.want) << c.text;
    if (c.want == FieldRefusal::kNone) {
      EXPECT_EQ(v, std::stol(c.text)) << c.text;
    } else {
      EXPECT_EQ(v, 1) << c.text;
    }
  }
  std::string s;
  // Validate checks for a required text when its argument is true. With false an empty field
  // passes, so the user can leave it and come back.
  EntryField required = StringField(&s, "xxxx", field::kRequired);
  EXPECT_EQ(required.Validate(false), FieldRefusal::kNone) << "only checked when asked";
  EXPECT_EQ(required.Validate(true), FieldRefusal::kRequired);
  TypeAll(required, "a");
  EXPECT_EQ(required.Validate(true), FieldRefusal::kNone);
}

TEST(EntryField, YesNoTakesYAndNInAnyCaseAndOnlyMoves) {
  bool yes = false;
  EntryField f;
  f.kind = EntryField::kYesNo;
  f.SetPicture("X");
  f.yes = BoolRef::Of(&yes);
  f.Load();
  EXPECT_EQ(f.ed.text, "N");
  EXPECT_EQ(f.Type('y', true, true), FieldRefusal::kNone);
  EXPECT_TRUE(yes);
  // A refused character changes neither the text nor the variable, so Y stays.
  EXPECT_EQ(f.Type('x', false, true), FieldRefusal::kIllegalChar);
  EXPECT_EQ(f.ed.text, "Y");
  bool insert = true;
  // Edit returns false for a command the field does not carry out. Both deletions are turned down,
  // since an empty yes/no field would stand for neither value.
  EXPECT_FALSE(f.Edit(cmd::kDeleteLine, &insert));
  EXPECT_FALSE(f.Edit(cmd::kBackspace, &insert));
  EXPECT_EQ(f.ed.text, "Y");
  // The insert switch belongs to the caller and is flipped through the pointer, even in a field
  // that inserts nothing.
  EXPECT_TRUE(f.Edit(cmd::kInsert, &insert));
  EXPECT_FALSE(insert);
}

TEST(EntryField, EditingStoresChangesAndFollowsTheInsertSwitch) {
  std::string s = "abc";
  EntryField f = StringField(&s, "xxxxxx");
  bool insert = true;
  EXPECT_TRUE(f.Edit(cmd::kDelete, &insert));
  EXPECT_EQ(s, "bc");
  EXPECT_TRUE(f.Edit(cmd::kInsert, &insert));
  EXPECT_FALSE(insert);
  // The cursor is still at the start after the deletion, so with insert off X takes the place of
  // b.
  EXPECT_EQ(f.Type('X', false, insert), FieldRefusal::kNone);
  EXPECT_EQ(s, "Xc") << "overwritten";
  EXPECT_FALSE(f.Edit(cmd::kNextField, &insert)) << "not the field's own command";
}

TEST(EntryField, ShownCellsScrollAndHide) {
  std::string s = "abcdefghij";
  EntryField f = StringField(&s, "xxxxxxxxxxxx");
  f.width = 4;
  f.ed.pos = 7;
  // Position 7 has to fall within four cells, so the text scrolls by 4: cells 0..3 show e to h and
  // the cursor stands in cell 7 - 4 = 3.
  f.scroll = f.ed.Scroll(f.scroll, f.width);
  EXPECT_EQ(f.Shown(true), "efgh");
  EXPECT_EQ(f.CursorCell(), 3);
  EXPECT_EQ(f.Shown(false), "abcd") << "a field not being edited shows its start";
  s = "ab";
  f.Load();
  // Load also puts the view back to the start; with the old scroll of 4 the two characters would
  // be out of sight. Blanks fill the width.
  EXPECT_EQ(f.Shown(true), "ab  ");
  f.options |= field::kHidden;
  // Stars cover the characters but not the filling blanks, so the length of a hidden text can be
  // seen.
  EXPECT_EQ(f.Shown(true), "**  ");
}

TEST(EntryField, NumberTooLongForItsFieldShowsAsHashes) {
  long v = 150;
  EntryField f = IntegerField(&v, "99", 0, 99);
  EXPECT_EQ(f.Shown(false), "##") << "not 15, which would pass for a valid setting";
  // Validate still sees 150 and not a number cut to two digits, which would be in range.
  EXPECT_EQ(f.Validate(false), FieldRefusal::kOutOfRange);
  v = 42;
  f.Load();
  EXPECT_EQ(f.Shown(false), "42");
}

TEST(EntryField, SavedTextsComeBackWhole) {
  // A stored text longer than the picture is cut in the editor but comes back whole.
  std::string s = "a long stored text";
  EntryField f = StringField(&s, "xxxx");
  EXPECT_EQ(f.ed.text, "a lo");
  // Saved must hold the variable's full text, because the editor has just the four characters a
  // lo.
  const std::string saved = f.Saved();
  bool insert = true;
  f.Edit(cmd::kDeleteLine, &insert);
  TypeAll(f, "x");
  EXPECT_EQ(s, "x");
  f.Restore(saved);
  EXPECT_EQ(s, "a long stored text");

  long v = 42;
  EntryField n = IntegerField(&v, "999", 0, 999);
  const std::string savedNumber = n.Saved();
  n.ed.text = "7";
  // Validate is what stores the 7 in v, so Restore has a real change to undo.
  ASSERT_EQ(n.Validate(false), FieldRefusal::kNone);
  n.Restore(savedNumber);
  EXPECT_EQ(v, 42);
}

}  // namespace
}  // namespace tres::ui
