/*
 * Runs a form: it draws the fields, feeds commands to the current one and decides when the form
 * may end. Process loads the fields, saves their values for Esc, then loops: draw the current
 * field, wait for a command, and pass it to the field, to a move or to an attempt to end. Enter
 * and Leave bracket a field's time as current and run the hooks, which steer the cursor through
 * next_; that choice is used once and then reset to -1. current_ is -1 during a pass when no field
 * can be entered, so code that indexes with it tests for that first.
 */
#include "ui/entry_screen.h"

#include <algorithm>

#include "platform/platform.h"
#include "ui/message_line.h"

namespace tres::ui {

EntryScreen::EntryScreen(const Context& ctx, int left, int top, int right, int bottom,
                         const ColourSet& colours)
    : Window(ctx, left, top, right, bottom, colours),
      commands_(CommandProcessor::EntryCommands(ctx)) {}

EntryScreen::~EntryScreen() {
  // The fields' texts may be typed answers or records in clear.
  for (auto& f : fields_) platform::ClearSecret(f->ed.text);
}

// Each field is allocated on its own, so the returned reference stays valid when later fields make
// the vector grow.
EntryScreen::Field& EntryScreen::NewField(Field::Kind kind, std::string_view prompt, int promptRow,
                                          int promptCol, int fieldRow, int fieldCol,
                                          std::string_view picture, uint16_t helpNr) {
  auto f = std::make_unique<Field>();
  f->kind = kind;
  f->prompt = std::string(prompt);
  f->promptRow = promptRow;
  f->promptCol = promptCol;
  f->fieldRow = fieldRow;
  f->fieldCol = fieldCol;
  f->SetPicture(picture);
  f->help = helpNr;
  fields_.push_back(std::move(f));
  return *fields_.back();
}

int EntryScreen::AddStringField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                                int fieldCol, std::string_view picture, int width, uint16_t helpNr,
                                StringRef var) {
  Field& f =
      NewField(Field::kString, prompt, promptRow, promptCol, fieldRow, fieldCol, picture, helpNr);
  // Set after NewField, because SetPicture there has just made the width equal to the picture's
  // length.
  f.width = std::max(1, width);
  f.str = std::move(var);
  f.capitalise = capitalise_;
  return FieldCount() - 1;
}

void EntryScreen::SetCapitalise(bool on) {
  capitalise_ = on;
  for (auto& f : fields_) f->capitalise = on;
}

int EntryScreen::AddYesNoField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                               int fieldCol, uint16_t helpNr, BoolRef var) {
  Field& f = NewField(Field::kYesNo, prompt, promptRow, promptCol, fieldRow, fieldCol, "X", helpNr);
  f.yes = std::move(var);
  return FieldCount() - 1;
}

int EntryScreen::AddIntegerField(std::string_view prompt, int promptRow, int promptCol,
                                 int fieldRow, int fieldCol, std::string_view picture,
                                 uint16_t helpNr, long min, long max, IntRef var) {
  Field& f =
      NewField(Field::kInteger, prompt, promptRow, promptCol, fieldRow, fieldCol, picture, helpNr);
  f.min = min;
  f.max = max;
  f.num = std::move(var);
  return FieldCount() - 1;
}

int EntryScreen::FieldCount() const {
  return static_cast<int>(fields_.size());
}

void EntryScreen::SetFieldOptions(int field, uint32_t options, bool on) {
  if (field < 0 || field >= FieldCount()) return;
  if (on) {
    F(field).options |= options;
  } else {
    F(field).options &= ~options;
  }
}

uint32_t EntryScreen::FieldOptions(int field) const {
  return (field < 0 || field >= FieldCount()) ? 0 : F(field).options;
}

void EntryScreen::SetDelimiters(uint8_t left, uint8_t right) {
  delimLeft_ = left;
  delimRight_ = right;
}

void EntryScreen::SetNextField(int field) {
  // A number out of range is ignored and leaves an earlier choice standing. Whether the field can
  // be entered is tested later, when the choice is used.
  if (field >= 0 && field < FieldCount()) next_ = field;
}

uint16_t EntryScreen::HelpNumber(int field) const {
  return (field < 0 || field >= FieldCount()) ? 0 : F(field).help;
}

std::string EntryScreen::FieldText(int field) const {
  return (field < 0 || field >= FieldCount()) ? std::string() : F(field).ed.text;
}

void EntryScreen::DrawField(const Field& f, bool current) {
  const uint8_t attr = current ? Colours().fieldSelect.Get(Ctx()) : Colours().field.Get(Ctx());
  WriteText(f.fieldRow, f.fieldCol, f.Shown(current), attr);
  const uint8_t d = Colours().delimiter.Get(Ctx());
  if (delimLeft_ != 0)
    WriteText(f.fieldRow, f.fieldCol - 1, std::string(1, static_cast<char>(delimLeft_)), d);
  // The right delimiter follows the cells on screen, not the text: a field at column 5 with width
  // 10 has its delimiters in columns 4 and 15.
  if (delimRight_ != 0) {
    WriteText(f.fieldRow, f.fieldCol + f.width, std::string(1, static_cast<char>(delimRight_)), d);
  }
}

void EntryScreen::DrawFields() {
  for (auto& f : fields_) {
    // Loading replaces the editor's text, so an integer typed but not yet validated is lost here,
    // and the cursor returns to the start. It is also how a value that a hook wrote to a bound
    // variable gets onto the screen.
    f->Load();
    if (!f->prompt.empty())
      WriteText(f->promptRow, f->promptCol, f->prompt, Colours().prompt.Get(Ctx()));
    DrawField(*f, false);
  }
}

void EntryScreen::DrawContents() {
  ClearInterior();
  DrawFields();
}

void EntryScreen::PlaceCursor(const Field& f) {
  GotoXY(f.fieldRow, f.fieldCol + f.CursorCell());
  Ctx().Screen().SetCursorShape(insert_ ? platform::CursorShape::kNormal
                                        : platform::CursorShape::kBlock);
}

bool EntryScreen::Enterable(int i) const {
  return F(i).Enterable();
}

// Steps round the fields, skipping protected ones, and notes whether the way led over an edge.
// With three fields, a step of 1 from field 2 reaches 0 and sets *passedEdge; the same happens
// from field 1 when field 2 is protected. The n-th try comes back to the start, so a lone
// enterable field is its own target, with the edge passed.
int EntryScreen::NextEnterable(int from, int step, bool* passedEdge) const {
  *passedEdge = false;
  const int n = FieldCount();
  int i = from;
  for (int tries = 0; tries < n; ++tries) {
    i += step;
    if (i >= n) {
      i = 0;
      *passedEdge = true;
    } else if (i < 0) {
      i = n - 1;
      *passedEdge = true;
    }
    if (Enterable(i)) return i;
  }
  return from;
}

bool EntryScreen::Accepted(FieldRefusal r) {
  switch (r) {
    case FieldRefusal::kNone:
      return true;
    case FieldRefusal::kRequired:
      GotError(err::kFieldRequired, "Field is required");
      break;
    case FieldRefusal::kOutOfRange:
      GotError(err::kOutOfRange, "Value not in valid range");
      break;
    case FieldRefusal::kIllegalChar:
      GotError(err::kIllegalChar, "Illegal character entered");
      break;
    case FieldRefusal::kInvalidNumber:
      GotError(err::kInvalidNumber, "Invalid number");
      break;
    case FieldRefusal::kFull:
      ErrorBeep(Ctx());
      break;
  }
  return false;
}

void EntryScreen::NotStored(const Field& f) {
  // Pasting 13 characters into an empty field of 10 beeps at the eleventh, and the message then
  // counts up to 3. Process resets the count on any other command and on a character that does not
  // meet a full field.
  if (++notStored_ == 1) ErrorBeep(Ctx());
  ui::ShowMessage(Ctx(), " " + std::to_string(notStored_) +
                             (notStored_ == 1 ? " character" : " characters") +
                             " not stored: the field holds " + std::to_string(f.ed.maxLen));
}

bool EntryScreen::Validate(int i, bool requiredToo) {
  return Accepted(F(i).Validate(requiredToo));
}

int EntryScreen::ValidateAll() {
  // The current field goes first, so its own error is reported before another field's and the
  // cursor stays put.
  if (!Validate(current_, true)) return current_;
  for (int i = 0; i < FieldCount(); ++i) {
    // Stops at the first refusal, so one error is reported at a time; valid integers met before it
    // are already stored. A protected field cannot take the cursor, so its refusal leaves the
    // current field current.
    if (i != current_ && !Validate(i, true)) return Enterable(i) ? i : current_;
  }
  return -1;
}

int EntryScreen::FirstEnterable() const {
  for (int i = 0; i < FieldCount(); ++i) {
    if (Enterable(i)) return i;
  }
  return -1;
}

void EntryScreen::Enter(int i) {
  current_ = i;
  // The before-field hook may send the cursor on with SetNextField, and the field chosen then gets
  // its own hook call. The bound of four rounds ends the chain when hooks keep pointing at each
  // other.
  for (int guard = 0; guard < 4; ++guard) {
    if (before_) before_(*this, current_);
    if (next_ < 0 || next_ == current_ || !Enterable(next_)) break;
    current_ = next_;
    next_ = -1;
  }
  next_ = -1;
  Field& f = F(current_);
  f.ed.pos = 0;
  f.scroll = 0;
  // Makes the first character typed replace the content where the field's kind or options ask for
  // it.
  firstKey_ = true;
}

// The redraw shows the editor's text without loading it again, so a variable changed by the hook
// does not show through this call.
void EntryScreen::Leave() {
  if (after_) after_(*this, current_);
  DrawField(F(current_), false);
}

// Does not run the after-field hook: callers that end normally have run it already, and Esc ends
// without it.
int EntryScreen::Finish(int command) {
  if (current_ >= 0) DrawField(F(current_), false);
  SetLastCommand(command);
  return command;
}

int EntryScreen::MoveTarget(int command, bool* edge) const {
  *edge = false;
  if (command == cmd::kNextField || command == cmd::kPrevField) {
    return NextEnterable(current_, command == cmd::kNextField ? 1 : -1, edge);
  }
  const int n = FieldCount();
  for (int i = 0; i < n; ++i) {
    // With three fields kFirst tries 0, 1, 2 and kLast tries 2, 1, 0, so protected fields at
    // either end are passed over.
    const int j = command == cmd::kFirst ? i : n - 1 - i;
    if (Enterable(j)) return j;
  }
  return current_;
}

bool EntryScreen::MoveBetweenFields(int command) {
  // Required is not checked here, so an empty required field can be left and is caught when the
  // user tries to end. A bad number does hold the cursor.
  if (!Validate(current_, false)) return false;
  bool edge = false;
  int target = MoveTarget(command, &edge);
  if (edge && edge_ == EdgeMode::kExit) {
    // The hook is called directly instead of through Leave, since Finish redraws the field anyway.
    if (after_) after_(*this, current_);
    return true;
  }
  if (edge && edge_ == EdgeMode::kStop) return false;
  Leave();
  // A choice made by the after-field hook wins over the command's own target. It is cleared before
  // Enter, where next_ then carries the before-field hook's choice.
  if (next_ >= 0 && Enterable(next_)) target = next_;
  next_ = -1;
  Enter(target);
  return false;
}

bool EntryScreen::TryToEnd() {
  // Without an enterable field nothing is checked, as the user could not correct a refused value.
  const int bad = current_ < 0 ? -1 : ValidateAll();
  if (bad < 0) {
    if (current_ >= 0 && after_) after_(*this, current_);
    return true;
  }
  if (bad != current_) {
    Leave();
    Enter(bad);
  }
  return false;
}

int EntryScreen::Process() {
  if (!IsDrawn()) {
    Draw();
  } else {
    DrawFields();
  }
  // Esc abandons the pass: every bound variable gets back the value it had here.
  // Strings are kept whole: a stored text may be longer than the field lets the user type.
  std::vector<std::string> original;
  // Declared after the vector, so its destructor runs first and wipes the saved texts while they
  // still exist, whichever return is taken.
  struct ClearAll {
    std::vector<std::string>& texts;
    ~ClearAll() {
      for (std::string& t : texts) platform::ClearSecret(t);
    }
  } clearOriginal{original};
  // Has to follow the drawing above, which loads the editors that Saved reads for yes/no and
  // integer fields. It precedes the first Enter, so Esc also undoes what hooks write to bound
  // variables.
  for (const auto& f : fields_) original.push_back(f->Saved());

  current_ = (next_ >= 0 && Enterable(next_)) ? next_ : FirstEnterable();
  next_ = -1;
  if (current_ >= 0) Enter(current_);
  for (;;) {
    if (current_ >= 0) {
      Field& f = F(current_);
      // Worked out anew before each command, so the cells drawn and the cursor placed below share
      // one scroll position.
      f.scroll = f.ed.Scroll(f.scroll, f.width);
      DrawField(f, true);
      PlaceCursor(f);
    }
    const CommandProcessor::Result r = commands_.GetCommand();
    const int c = r.command;
    if (c != cmd::kChar) notStored_ = 0;
    const bool wasFirst = firstKey_;
    // Cleared before the command is carried out, because a move ends in Enter, which sets it again
    // for the new field.
    firstKey_ = false;
    if (c == cmd::kQuit) {
      // Protected fields are restored too, since a hook may have changed their variables.
      // DrawFields then loads the old values back into the editors.
      for (int i = 0; i < FieldCount(); ++i) F(i).Restore(original[static_cast<size_t>(i)]);
      DrawFields();
      return Finish(c);
    }
    if (c == cmd::kDone || c >= cmd::kUser) {
      if (TryToEnd()) return Finish(c);
      continue;
    }
    // With no field to edit, the commands that end the pass are the ones that still work.
    if (current_ < 0) continue;
    Field& f = F(current_);
    switch (c) {
      case cmd::kChar: {
        // A refused character leaves the field as it was entered.
        const FieldRefusal refusal = f.Type(platform::KeyChar(r.key), wasFirst, insert_);
        if (refusal == FieldRefusal::kFull) {
          NotStored(f);
        } else {
          notStored_ = 0;
          Accepted(refusal);
        }
        // A refused first character keeps the replacement pending: after a letter refused in a
        // number field, the next digit still replaces the old number.
        firstKey_ = refusal != FieldRefusal::kNone && wasFirst;
        break;
      }
      case cmd::kHelp:
        if (commands_.HasHelp()) {
          commands_.CallHelp(f.help);
          // Reading the help does not count as the first key, so a character typed afterwards can
          // still replace the content.
          firstKey_ = wasFirst;
        }
        break;
      case cmd::kNextField:
      case cmd::kPrevField:
      case cmd::kFirst:
      case cmd::kLast:
        if (MoveBetweenFields(c)) return Finish(c);
        break;
      default:
        // Movement and deletion inside the field.
        f.Edit(c, &insert_);
        break;
    }
  }
}

}  // namespace tres::ui
