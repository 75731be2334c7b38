#include "ui/entry_screen.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "ui/text_edit.h"
#include "ui/upcase.h"

namespace tres::ui {

namespace {
constexpr uint8_t kHiddenChar = '*';
}  // namespace

struct EntryScreen::Field {
  enum Kind { kString, kYesNo, kInteger };
  Kind kind = kString;
  std::string prompt;
  int promptRow = 0, promptCol = 0, fieldRow = 0, fieldCol = 0;
  std::string picture;
  int width = 1;
  uint16_t help = 0;
  uint32_t options = 0;
  StringRef str;
  BoolRef yes;
  IntRef num;
  long min = 0, max = 0;
  // The editor's state while the screen runs.
  TextEdit ed;
  int scroll = 0;
};

StringRef StringRef::Of(std::string* s) {
  return {[s] { return *s; }, [s](const std::string& v) { *s = v; }};
}

StringRef StringRef::LengthPrefixed(uint8_t* bytes, int maxLen) {
  return {[bytes, maxLen] {
            const int n = std::min<int>(bytes[0], maxLen);
            return std::string(reinterpret_cast<const char*>(bytes + 1), static_cast<size_t>(n));
          },
          [bytes, maxLen](const std::string& v) {
            const size_t n = std::min(v.size(), static_cast<size_t>(maxLen));
            bytes[0] = static_cast<uint8_t>(n);
            std::copy_n(v.data(), n, reinterpret_cast<char*>(bytes + 1));
          }};
}

EntryScreen::EntryScreen(int left, int top, int right, int bottom, const ColourSet& colours)
    : Window(left, top, right, bottom, colours), commands_(CommandProcessor::EntryCommands()) {}

EntryScreen::~EntryScreen() = default;

EntryScreen::Field& EntryScreen::NewField(int kind, std::string_view prompt, int promptRow,
                                          int promptCol, int fieldRow, int fieldCol,
                                          std::string_view picture, uint16_t helpNr) {
  auto f = std::make_unique<Field>();
  f->kind = static_cast<Field::Kind>(kind);
  f->prompt = std::string(prompt);
  f->promptRow = promptRow;
  f->promptCol = promptCol;
  f->fieldRow = fieldRow;
  f->fieldCol = fieldCol;
  f->picture = std::string(picture);
  f->ed.maxLen = std::max<int>(1, static_cast<int>(picture.size()));
  f->width = f->ed.maxLen;
  f->help = helpNr;
  fields_.push_back(std::move(f));
  return *fields_.back();
}

int EntryScreen::AddStringField(std::string_view prompt, int promptRow, int promptCol, int fieldRow,
                                int fieldCol, std::string_view picture, int width, uint16_t helpNr,
                                StringRef var) {
  Field& f =
      NewField(Field::kString, prompt, promptRow, promptCol, fieldRow, fieldCol, picture, helpNr);
  f.width = std::max(1, width);
  f.str = std::move(var);
  return FieldCount() - 1;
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
  if (field >= 0 && field < FieldCount()) next_ = field;
}

uint16_t EntryScreen::HelpNumber(int field) const {
  return (field < 0 || field >= FieldCount()) ? 0 : F(field).help;
}

std::string EntryScreen::FieldText(int field) const {
  return (field < 0 || field >= FieldCount()) ? std::string() : F(field).ed.text;
}

void EntryScreen::LoadField(Field& f) {
  switch (f.kind) {
    case Field::kString:
      f.ed.text = f.str.get ? f.str.get() : std::string();
      if (static_cast<int>(f.ed.text.size()) > f.ed.maxLen)
        f.ed.text.resize(static_cast<size_t>(f.ed.maxLen));
      break;
    case Field::kYesNo:
      f.ed.text = (f.yes.get && f.yes.get()) ? "Y" : "N";
      break;
    case Field::kInteger:
      f.ed.text = f.num.get ? std::to_string(f.num.get()) : std::string("0");
      break;
  }
  f.ed.pos = 0;
  f.scroll = 0;
}

void EntryScreen::StoreField(Field& f) {
  switch (f.kind) {
    case Field::kString:
      if (f.str.set) f.str.set(f.ed.text);
      break;
    case Field::kYesNo:
      if (f.yes.set) f.yes.set(f.ed.text == "Y");
      break;
    case Field::kInteger:
      break;  // stored by Validate once the text is a number in range
  }
}

void EntryScreen::DrawField(const Field& f, bool current) {
  const uint8_t attr = current ? Colours().fieldSelect.Get() : Colours().field.Get();
  const int scroll = current ? f.scroll : 0;
  std::string shown;
  if (scroll < static_cast<int>(f.ed.text.size()))
    shown = f.ed.text.substr(static_cast<size_t>(scroll));
  if (static_cast<int>(shown.size()) > f.width) shown.resize(static_cast<size_t>(f.width));
  if (f.options & field::kHidden) std::fill(shown.begin(), shown.end(), kHiddenChar);
  shown.resize(static_cast<size_t>(f.width), ' ');
  WriteText(f.fieldRow, f.fieldCol, shown, attr);
  const uint8_t d = Colours().delimiter.Get();
  if (delimLeft_ != 0)
    WriteText(f.fieldRow, f.fieldCol - 1, std::string(1, static_cast<char>(delimLeft_)), d);
  if (delimRight_ != 0) {
    WriteText(f.fieldRow, f.fieldCol + f.width, std::string(1, static_cast<char>(delimRight_)), d);
  }
}

void EntryScreen::DrawFields() {
  for (auto& f : fields_) {
    LoadField(*f);
    if (!f->prompt.empty())
      WriteText(f->promptRow, f->promptCol, f->prompt, Colours().prompt.Get());
    DrawField(*f, false);
  }
}

void EntryScreen::DrawContents() {
  ClearInterior();
  DrawFields();
}

void EntryScreen::PlaceCursor(const Field& f) {
  GotoXY(f.fieldRow, f.fieldCol + std::clamp(f.ed.pos - f.scroll, 0, f.width - 1));
  platform::Screen().SetCursorShape(insert_ ? platform::CursorShape::kNormal
                                            : platform::CursorShape::kBlock);
}

bool EntryScreen::Enterable(int i) const {
  return !(F(i).options & field::kProtected);
}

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

bool EntryScreen::Validate(int i, bool requiredToo) {
  Field& f = F(i);
  if (requiredToo && (f.options & field::kRequired) && f.kind == Field::kString &&
      f.ed.text.empty()) {
    GotError(err::kFieldRequired, "Field is required");
    return false;
  }
  if (f.kind != Field::kInteger) return true;
  const std::string& t = f.ed.text;
  size_t k = 0;
  bool neg = false;
  if (k < t.size() && (t[k] == '-' || t[k] == '+')) {
    neg = t[k] == '-';
    ++k;
  }
  if (k >= t.size()) {
    GotError(err::kInvalidNumber, "Invalid number");
    return false;
  }
  long v = 0;
  for (; k < t.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(t[k])) || v > 100000000L) {
      GotError(err::kInvalidNumber, "Invalid number");
      return false;
    }
    v = v * 10 + (t[k] - '0');
  }
  if (neg) v = -v;
  if (v < f.min || v > f.max) {
    GotError(err::kOutOfRange, "Value not in valid range");
    return false;
  }
  if (f.num.set) f.num.set(v);
  return true;
}

int EntryScreen::ValidateAll() {
  if (!Validate(current_, true)) return current_;
  for (int i = 0; i < FieldCount(); ++i) {
    if (i != current_ && !Validate(i, true)) return Enterable(i) ? i : current_;
  }
  return -1;
}

bool EntryScreen::EditChar(Field& f, uint8_t ch) {
  if (f.kind == Field::kYesNo) {
    const uint8_t c = UpCase(ch);
    if (c != 'Y' && c != 'N') {
      GotError(err::kIllegalChar, "Illegal character entered");
      return false;
    }
    f.ed.text = std::string(1, static_cast<char>(c));
    StoreField(f);
    return true;
  }
  // A number is typed afresh: the first character after entering an integer field replaces it.
  // A refused character replaces nothing.
  const bool replace =
      firstKey_ && ((f.options & field::kReplaceFirst) || f.kind == Field::kInteger);
  const int at = replace ? 0 : f.ed.pos;
  const char pic = f.picture[static_cast<size_t>(std::min(at, f.ed.maxLen - 1))];
  if (pic == '9') {
    const bool sign = (ch == '-' || ch == '+') && at == 0;
    if (!std::isdigit(ch) && !sign) {
      GotError(err::kIllegalChar, "Illegal character entered");
      return false;
    }
  }
  bool capital = false;
  if (replace) {
    f.ed.text.clear();
    f.ed.pos = 0;
    f.scroll = 0;
    capital = true;
  }
  if (pic == 'x') {
    if (f.ed.pos > 0) {
      const char prev = f.ed.text[static_cast<size_t>(f.ed.pos - 1)];
      capital = capital || prev == ' ' || prev == '-';
    }
    if (capital) ch = UpCase(ch);
  } else if (pic == '!') {
    ch = UpCase(ch);
  }
  f.ed.insert = insert_;
  if (!f.ed.Put(ch)) {
    ErrorBeep();
    return false;
  }
  StoreField(f);
  return true;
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
  for (const auto& f : fields_) {
    original.push_back(f->kind == Field::kString && f->str.get ? f->str.get() : f->ed.text);
  }
  auto abandon = [this, &original] {
    for (int i = 0; i < FieldCount(); ++i) {
      Field& f = F(i);
      const std::string& o = original[static_cast<size_t>(i)];
      switch (f.kind) {
        case Field::kString:
          if (f.str.set) f.str.set(o);
          break;
        case Field::kYesNo:
          if (f.yes.set) f.yes.set(o == "Y");
          break;
        case Field::kInteger:
          if (f.num.set && f.num.get) f.num.set(std::stol(o));
          break;
      }
    }
    DrawFields();
  };
  int first = -1;
  for (int i = 0; i < FieldCount() && first < 0; ++i) {
    if (Enterable(i)) first = i;
  }
  current_ = (next_ >= 0 && Enterable(next_)) ? next_ : first;
  next_ = -1;

  auto enter = [this](int i) {
    current_ = i;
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
    firstKey_ = true;
  };
  auto leave = [this] {
    if (after_) after_(*this, current_);
    DrawField(F(current_), false);
  };
  auto finish = [this](int command) {
    if (current_ >= 0) DrawField(F(current_), false);
    SetLastCommand(command);
    return command;
  };

  if (current_ >= 0) enter(current_);
  for (;;) {
    if (current_ >= 0) {
      Field& f = F(current_);
      f.scroll = f.ed.Scroll(f.scroll, f.width);
      DrawField(f, true);
      PlaceCursor(f);
    }
    const CommandProcessor::Result r = commands_.GetCommand();
    const int c = r.command;
    const bool wasFirst = firstKey_;
    firstKey_ = false;
    if (c == cmd::kQuit) {
      abandon();
      return finish(c);
    }
    if (c == cmd::kDone || c >= cmd::kUser) {
      const int bad = current_ < 0 ? -1 : ValidateAll();
      if (bad < 0) {
        if (current_ >= 0 && after_) after_(*this, current_);
        return finish(c);
      }
      if (bad != current_) {
        leave();
        enter(bad);
      }
      continue;
    }
    if (current_ < 0) continue;
    Field& f = F(current_);
    switch (c) {
      case cmd::kChar:
        // A refused character leaves the field as it was entered.
        firstKey_ = wasFirst;
        firstKey_ = !EditChar(f, platform::KeyChar(r.key)) && wasFirst;
        break;
      case cmd::kHelp:
        if (commands_.HasHelp()) {
          commands_.CallHelp(f.help);
          firstKey_ = wasFirst;
        }
        break;
      case cmd::kNextField:
      case cmd::kPrevField:
      case cmd::kFirst:
      case cmd::kLast: {
        if (!Validate(current_, false)) break;
        bool edge = false;
        int target = current_;
        if (c == cmd::kNextField || c == cmd::kPrevField) {
          target = NextEnterable(current_, c == cmd::kNextField ? 1 : -1, &edge);
        } else {
          int n = FieldCount();
          for (int i = 0; i < n; ++i) {
            const int j = c == cmd::kFirst ? i : n - 1 - i;
            if (Enterable(j)) {
              target = j;
              break;
            }
          }
        }
        if (edge && edge_ == EdgeMode::kExit) {
          if (after_) after_(*this, current_);
          return finish(c);
        }
        if (edge && edge_ == EdgeMode::kStop) break;
        leave();
        if (next_ >= 0 && Enterable(next_)) target = next_;
        next_ = -1;
        enter(target);
        break;
      }
      default: {
        // Movement and deletion inside the field; a yes/no field only moves.
        if (f.kind == Field::kYesNo && c != cmd::kInsert && !(c >= cmd::kLeft && c <= cmd::kEnd)) {
          break;
        }
        f.ed.insert = insert_;
        bool changed = false;
        if (f.ed.Apply(c, &changed)) {
          insert_ = f.ed.insert;
          if (changed) StoreField(f);
        }
        break;
      }
    }
  }
}

}  // namespace tres::ui
