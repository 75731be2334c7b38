// Entry screens: a framed window with prompts and editable fields bound to the program's
// variables. What one field does by itself is in entry_field.h; this is the screen around the
// fields and its command loop.
//
// Field kinds:
//   string   picture of one character per position: 'x' any character, a letter typed right
//            after a blank or a hyphen becomes upper case; 'X' any character as typed. The
//            picture's length is the longest text; the width on screen may be smaller, and
//            then the text scrolls within the field.
//   yes/no   one cell showing Y or N; y/Y and n/N set it, other characters are refused.
//   integer  picture of '9' (a digit) per position, with an allowed range; the first
//            character typed after entering the field replaces its content; the text is
//            converted when the field is left or the screen ends: "Invalid number" (7004) or
//            "Value not in valid range" (7002) keep the cursor in the field.
// Options per field: required ("Field is required", 7001, checked when processing ends with
// kDone or a code >= 200; the empty field becomes current), protected (shown, never entered),
// hidden (each character shown as
// '*'), replace on first character (when the first key after entering the field is a
// character, the content is replaced by it; in an 'x' picture that first letter becomes upper
// case as well). A letter typed later at the start of a field stays as typed.
//
// Layout: prompts and fields are placed by row and column inside the window (1 = first). The
// delimiters, when set, are drawn in the column before and after each field. Prompts are drawn
// in the prompt colour, fields in the field colour, the field being edited in fieldSelect.
//
// Processing (Process): starts at the field chosen with SetNextField (else the first field
// that can be entered), calls the before-field hook each time a field is entered and the
// after-field hook each time it is left, and reads commands until one ends it:
//   kQuit (Esc), kDone (Ctrl-Enter, Ctrl-K Ctrl-D, Ctrl-K Ctrl-Q, F5 unless rebound), any code
//   >= 200; and, with EdgeMode::kExit, moving down past the last field or up past the first
//   (the moving command is then the last command).
// kDone and codes >= 200 first check the current field and every required field; a refusal
// reports the error, makes that field current and goes on. kQuit ends at once and abandons the
// pass: every bound variable gets back the value it had when Process started. The field's
// text is written to the bound variable whenever it changes (integers when valid). F1 calls
// the help routine of the command processor with the field's help number.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands.h"
#include "ui/entry_field.h"
#include "ui/window.h"

namespace tres::ui {

enum class EdgeMode {
  kWrap,  // past the last field to the first, above the first to the last
  kExit,  // moving past either edge ends processing
  kStop,  // the cursor stays in the edge field
};

class EntryScreen : public Window {
 public:
  using FieldHook = std::function<void(EntryScreen& screen, int field)>;

  // Interior rectangle; entry commands (CommandProcessor::EntryCommands) and the error beep.
  EntryScreen(const Context& ctx, int left, int top, int right, int bottom,
              const ColourSet& colours);
  ~EntryScreen() override;

  // Each Add returns the field's number (0, 1, ... in order of adding, which is the tab
  // order). An empty prompt draws nothing.
  int AddStringField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                     int fieldCol, std::string_view picture, int width, uint16_t helpNr,
                     StringRef var);
  int AddYesNoField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                    int fieldCol, uint16_t helpNr, BoolRef var);
  int AddIntegerField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                      int fieldCol, std::string_view picture, uint16_t helpNr, long min, long max,
                      IntRef var);
  int FieldCount() const;

  void SetFieldOptions(int field, uint32_t options, bool on);
  uint32_t FieldOptions(int field) const;
  void SetDelimiters(uint8_t left, uint8_t right);
  void SetEdgeMode(EdgeMode m) { edge_ = m; }
  // Whether the 'x' fields capitalise (EntryField::capitalise), for every field, present and
  // added later; on until set.
  void SetCapitalise(bool on);
  // Field to start at (Process) or to go to next (from a hook).
  void SetNextField(int field);
  int CurrentField() const { return current_; }
  uint16_t HelpNumber(int field) const;
  void SetBeforeField(FieldHook hook) { before_ = std::move(hook); }
  void SetAfterField(FieldHook hook) { after_ = std::move(hook); }

  CommandProcessor& Commands() { return commands_; }

  // Edits until a command ends processing; returns it (also LastCommand()).
  int Process();
  // Shows prompts and fields with the bound variables' current values (no editing). Draw()
  // draws the window and then this.
  void DrawFields();

  // The text now in a field's editor (for tests and hooks).
  std::string FieldText(int field) const;

 protected:
  void DrawContents() override;

 private:
  using Field = EntryField;
  Field& NewField(Field::Kind kind, std::string_view prompt, int promptRow, int promptCol,
                  int fieldRow, int fieldCol, std::string_view picture, uint16_t helpNr);
  Field& F(int i) { return *fields_[static_cast<size_t>(i)]; }
  const Field& F(int i) const { return *fields_[static_cast<size_t>(i)]; }
  void DrawField(const Field& f, bool current);
  bool Enterable(int i) const;
  int NextEnterable(int from, int step, bool* passedEdge) const;
  // A character refused by a full field: "N characters not stored: the field holds M".
  void NotStored(const Field& f);
  // Reports a field's refusal through the error procedure (kFull only beeps); true for none.
  bool Accepted(FieldRefusal r);
  bool Validate(int i, bool requiredToo);
  // -1 when every field is valid, else the field to go to (its error reported).
  int ValidateAll();
  void PlaceCursor(const Field& f);

  // The steps of Process.
  int FirstEnterable() const;
  // Makes field i current, running the before-field hook (which may choose another field).
  void Enter(int i);
  // Runs the after-field hook and draws the field as not current.
  void Leave();
  int Finish(int command);
  // The field kNextField, kPrevField, kFirst or kLast goes to; *edge: past an edge.
  int MoveTarget(int command, bool* edge) const;
  // Carries out a move between fields; true when it ends processing (EdgeMode::kExit).
  bool MoveBetweenFields(int command);
  // kDone or a code >= kUser: true when every field is valid; else the bad one is current.
  bool TryToEnd();

  bool capitalise_ = true;
  std::vector<std::unique_ptr<Field>> fields_;
  CommandProcessor commands_;
  FieldHook before_, after_;
  EdgeMode edge_ = EdgeMode::kWrap;
  uint8_t delimLeft_ = 0, delimRight_ = 0;
  int current_ = 0;
  int next_ = -1;
  bool insert_ = true;
  bool firstKey_ = false;  // no key yet since the current field was entered
  // Characters refused in a row because the field is full (typed or pasted past its length):
  // the first beeps, each one counts on the message line.
  int notStored_ = 0;
};

}  // namespace tres::ui
