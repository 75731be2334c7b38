// The record entry screen: one three-field screen over the file's record buffer, used to add
// a record (F2), to edit the highlighted one (Enter) and to show it for the delete question
// (F3). The protected texts are unscrambled while the screen shows them and scrambled again
// just before the record is handed back for writing, so a stored record never holds plain
// Data or Description. The command loop does the writing when an operation answers true.
//
// Window: interior columns 11..69, rows 13..21, single-line frame with a shadow, entry
// colours, fields between [ and ]; " TRESORIUM Data Edit " centred in the top border
// (" TRESORIUM Data Add " while adding, " TRESORIUM Delete " while asking), and
// " <F5>Save   <ESC>Cancel " centred in the bottom border (" <Y>Delete   <N>Cancel ").
//
//   field  prompt (row,col)           field (row,col)  width  help  record field
//   0      "Short Description" (2,3)  (2,23)            8     510   Code (always required)
//   1      "Data Description"  (4,3)  (5,4)            54     520   Description
//   2      "Data "             (7,3)  (8,4)            54     530   Data
// Fields 1 and 2 hold the record's 60 characters, the text scrolling within the 54 cells.
// All fields: any character, a letter after a blank or a hyphen upper-cased, the first
// character typed replaces the content (and is upper-cased); with the Capitals setting off
// every letter stays as typed. Field 1 is required in the
// first pass of an add or an edit only: EntryMode is set once before the first pass and
// becomes 5 after every pass, so passes after a refusal no longer require it.
//
// Keys: Alt-G in the Data field puts a new random password there (security/
// password_generator.h), with its strength on the message line, never capitalised; Alt-C
// copies the Data to the clipboard. The toolkit's field editing; F5 saves (205), Ctrl-Enter / ^K^D
// / ^K^Q are done (47, taken as F5); F2 (202) ends a pass that is then ignored; Esc and Ctrl-Break
// quit.
//
// The texts come into clear and go back into the vault's form (scrambled or sealed) through
// shell/record_texts.h. A damaged record is not shown: Enter says "Record is Damaged" on the
// message line, F3 asks "Record is Damaged. Delete this record?" [N].
#pragma once
#include <memory>

#include "ui/entry_screen.h"

namespace tres::shell {

class RecordBrowser;

enum EntryModeValue { kEntryAdd = 0, kEntryEdit = 1, kEntryDelete = 2, kEntryIdle = 5 };

class RecordEntryScreen : public ui::EntryScreen {
 public:
  // Part of the list's construction; nullptr when it cannot be built.
  static std::unique_ptr<RecordEntryScreen> Create(RecordBrowser& list);
  ~RecordEntryScreen() override;

  // The caller has zero-filled the record buffer and set RefNr 0. True when the record in the
  // buffer (scrambled, with a free SeqNo) is to be added.
  bool AddScreen();
  // The caller has read the highlighted record into the buffer. True when it is to be
  // written back (scrambled). Afterwards the list's current record is the edited one.
  bool EditScreen();
  // The caller has read the highlighted record into the buffer. True when the user confirmed.
  bool DeleteScreen();

  int EntryMode() const { return entryMode_; }

  // The help line shown on the message line when the cursor enters a field.
  static const char* HelpLine(int field);

 private:
  explicit RecordEntryScreen(RecordBrowser& list);

  // One processing pass from field 0; returns the command that ended it.
  int Pass();
  // The passes of an add (kEntryAdd) or an edit (kEntryEdit); true: the record is to be written.
  bool PassesUntilSaved(int mode);
  // Alt-G: a new password into the Data field (refused elsewhere); true, a note is shown.
  bool GeneratePassword(int field);
  // The texts into the vault's form and back (shell/record_texts.h); false: damaged.
  void ScrambleTexts();
  bool UnscrambleTexts();
  void ForgetTexts();
  void SetHeaders(const char* top, const char* bottom);

  RecordBrowser& list_;
  int entryMode_ = kEntryIdle;
  int topHeader_ = -1;
  int bottomHeader_ = -1;
  bool noteOnce_ = false;  // the next field entry keeps the message line as it is
};

}  // namespace tres::shell
