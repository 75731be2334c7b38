/*
 * Turns keystrokes into command codes through a list of bindings that each processor owns. The
 * table functions fill the list with AddCommand; GetCommand reads a key, reads a second one if the
 * first begins a sequence, and falls back to kChar or kNone when nothing is bound. Keys come from
 * an installed reader or else from the context's keyboard, which is held by pointer and must
 * outlive the processor.
 */
#include "ui/commands.h"

#include <algorithm>

#include "platform/platform.h"

namespace tres::ui {

namespace key = platform::key;
using platform::CharKey;
using platform::CtrlKey;
using platform::KeyChar;

namespace {
// The letter a key stands for in the second place of a sequence: a letter in either case or
// Ctrl + letter; 0 for any other key.
uint8_t SequenceLetter(KeyWord k) {
  // Looks at the character code alone: Ctrl-F is 6, and 'A' + 6 - 1 is 'F', the same result as for
  // 'f' and 'F'.
  const uint8_t c = KeyChar(k);
  if (c >= 1 && c <= 26) return static_cast<uint8_t>('A' + c - 1);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

// Printable bindings ('+') match the character whatever scan code the keyboard gave it.
bool SingleMatches(KeyWord bound, KeyWord typed) {
  if (bound == typed) return true;
  const uint8_t c = KeyChar(bound);
  // Control characters are left out, so they need the exact key word. Otherwise Ctrl-H (0x2308)
  // and Backspace (0x0E08), which share character 8, would trigger each other's commands.
  return c >= 0x20 && c != 0x7F && KeyChar(typed) == c;
}

// Ctrl-Backspace is named because the character test alone would let it through as text.
bool IsCharKey(KeyWord k) {
  const uint8_t c = KeyChar(k);
  return c >= 0x20 && k != key::kCtrlBackspace;
}
}  // namespace

bool CommandProcessor::SecondMatches(KeyWord bound, KeyWord typed) {
  if (bound == typed) return true;
  const uint8_t a = SequenceLetter(bound);
  // Without the test for 0, any two keys that stand for no letter would match each other.
  return a != 0 && a == SequenceLetter(typed);
}

// Removing first keeps one binding per sequence, so a later call overrides an earlier one. A list
// of no keys or more than two is ignored.
void CommandProcessor::AddCommand(int code, std::initializer_list<KeyWord> keys) {
  if (keys.size() == 0 || keys.size() > 2) return;
  RemoveCommand(keys);
  Binding b{*keys.begin(), keys.size() == 2 ? *(keys.begin() + 1) : KeyWord{0}, keys.size() == 2,
            code};
  bindings_.push_back(b);
}

void CommandProcessor::RemoveCommand(std::initializer_list<KeyWord> keys) {
  if (keys.size() == 0 || keys.size() > 2) return;
  const bool two = keys.size() == 2;
  const KeyWord first = *keys.begin();
  const KeyWord second = two ? *(keys.begin() + 1) : KeyWord{0};
  // Compares exact key words, unlike the matching of typed keys: removing Ctrl-Q F leaves a
  // binding of Ctrl-Q Ctrl-F in place.
  bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) {
                                   return b.twoKey == two && b.first == first &&
                                          (!two || b.second == second);
                                 }),
                  bindings_.end());
}

// Two passes, so that an exact key word wins over a binding that matches only by character,
// whichever was added first.
int CommandProcessor::Lookup(KeyWord k) const {
  for (const Binding& b : bindings_) {
    if (!b.twoKey && b.first == k) return b.code;
  }
  for (const Binding& b : bindings_) {
    if (!b.twoKey && SingleMatches(b.first, k)) return b.code;
  }
  return cmd::kNone;
}

CommandProcessor::Result CommandProcessor::GetCommand() {
  const KeyWord k = ReadKey();
  // The first key must match exactly. This test comes before Lookup, so a one-key binding of the
  // same key is not reached while a sequence begins with it.
  const bool prefix = std::any_of(bindings_.begin(), bindings_.end(),
                                  [k](const Binding& b) { return b.twoKey && b.first == k; });
  if (prefix) {
    const KeyWord k2 = ReadKey();
    // When several bindings match the second key, the one added first wins.
    for (const Binding& b : bindings_) {
      if (b.twoKey && b.first == k && SecondMatches(b.second, k2)) return {b.code, k2};
    }
    return {cmd::kNone, k};  // both keys are used up; the second is not typed text
  }
  const int code = Lookup(k);
  if (code != cmd::kNone) return {code, k};
  return {IsCharKey(k) ? cmd::kChar : cmd::kNone, k};
}

// Replaces both routines: without a tester, KeyPressed asks the context's keyboard even though
// ReadKey uses the new reader.
void CommandProcessor::SetKeyReader(KeyReader reader, KeyTest tester) {
  reader_ = std::move(reader);
  tester_ = std::move(tester);
}

KeyWord CommandProcessor::ReadKey() {
  if (reader_) return reader_();
  return keyboard_->ReadKey();
}

bool CommandProcessor::KeyPressed() {
  if (tester_) return tester_();
  return keyboard_->KeyPressed();
}

void CommandProcessor::CallHelp(uint16_t topic) const {
  if (help_) help_(topic);
}

namespace {
using Sequences = std::initializer_list<std::initializer_list<KeyWord>>;
// Binds every sequence to the code.
void Bind(CommandProcessor& p, int code, Sequences sequences) {
  // Each inner list is one sequence: {{a}, {b}} binds two single keys, {{a, b}} one pair.
  for (const auto& keys : sequences) p.AddCommand(code, keys);
}
const KeyWord kQ = CtrlKey('Q');
const KeyWord kK = CtrlKey('K');
}  // namespace

CommandProcessor CommandProcessor::MovementCommands(const Context& ctx) {
  CommandProcessor p(ctx);
  Bind(p, cmd::kUp, {{key::kUp}, {CtrlKey('E')}, {CtrlKey('W')}});
  Bind(p, cmd::kDown, {{key::kDown}, {CtrlKey('X')}, {CtrlKey('Z')}});
  Bind(p, cmd::kPageUp, {{key::kPgUp}, {CtrlKey('R')}});
  Bind(p, cmd::kPageDown, {{key::kPgDn}, {CtrlKey('C')}});
  Bind(p, cmd::kFirst, {{key::kCtrlPgUp}, {kQ, CtrlKey('R')}});
  Bind(p, cmd::kLast, {{key::kCtrlPgDn}, {kQ, CtrlKey('C')}});
  Bind(p, cmd::kLeft, {{key::kLeft}, {CtrlKey('S')}});
  Bind(p, cmd::kRight, {{key::kRight}, {CtrlKey('D')}});
  Bind(p, cmd::kHome, {{key::kHome}, {kQ, CtrlKey('S')}});
  Bind(p, cmd::kEnd, {{key::kEnd}, {kQ, CtrlKey('D')}});
  Bind(p, cmd::kSelect, {{key::kEnter}});
  Bind(p, cmd::kQuit, {{key::kEsc}, {key::kBreak}});
  Bind(p, cmd::kHelp, {{key::kF1}});
  return p;
}

CommandProcessor CommandProcessor::BrowserCommands(const Context& ctx) {
  CommandProcessor p = MovementCommands(ctx);
  p.AddCommand(cmd::kRebuild, CharKey('+'));
  return p;
}

// Starts from an empty table because keys such as Up, Ctrl-X and PgUp move between fields here,
// not between lines.
CommandProcessor CommandProcessor::EntryCommands(const Context& ctx) {
  CommandProcessor p(ctx);
  Bind(p, cmd::kLeft, {{key::kLeft}, {CtrlKey('S')}});
  Bind(p, cmd::kRight, {{key::kRight}, {CtrlKey('D')}});
  Bind(p, cmd::kHome, {{key::kHome}, {kQ, CtrlKey('S')}});
  Bind(p, cmd::kEnd, {{key::kEnd}, {kQ, CtrlKey('D')}});
  Bind(p, cmd::kWordLeft, {{key::kCtrlLeft}, {CtrlKey('A')}});
  Bind(p, cmd::kWordRight, {{key::kCtrlRight}, {CtrlKey('F')}});
  Bind(p, cmd::kBackspace, {{key::kBackspace}});
  Bind(p, cmd::kDelete, {{key::kDel}, {CtrlKey('G')}});
  Bind(p, cmd::kDeleteEol, {{key::kCtrlEnd}, {kQ, CtrlKey('Y')}});
  Bind(p, cmd::kDeleteLine, {{CtrlKey('Y')}});
  Bind(p, cmd::kInsert, {{key::kIns}, {CtrlKey('V')}});
  Bind(p, cmd::kNextField, {{key::kEnter}, {key::kTab}, {key::kDown}, {CtrlKey('X')}});
  Bind(p, cmd::kPrevField, {{key::kShiftTab}, {key::kUp}, {CtrlKey('E')}});
  Bind(p, cmd::kFirst, {{key::kPgUp}});
  Bind(p, cmd::kLast, {{key::kPgDn}});
  Bind(p, cmd::kHelp, {{key::kF1}});
  Bind(p, cmd::kQuit, {{key::kEsc}, {key::kBreak}});
  Bind(p, cmd::kDone, {{key::kCtrlEnter}, {kK, CtrlKey('D')}, {kK, CtrlKey('Q')}, {key::kF5}});
  return p;
}

CommandProcessor CommandProcessor::TextBrowserCommands(const Context& ctx) {
  CommandProcessor p = MovementCommands(ctx);
  // Enter then has no binding, so kSelect does not come from this table. Ctrl-Home and Ctrl-End
  // are added beside the inherited keys for first and last.
  p.RemoveCommand({key::kEnter});
  Bind(p, cmd::kFirst, {{key::kCtrlHome}});
  Bind(p, cmd::kLast, {{key::kCtrlEnd}});
  Bind(p, cmd::kSearch, {{kQ, CtrlKey('F')}});
  Bind(p, cmd::kRepeatSearch, {{CtrlKey('L')}});
  Bind(p, cmd::kGotoLine, {{kQ, CtrlKey('G')}, {CtrlKey('J')}});
  Bind(p, cmd::kHexMode, {{CtrlKey('H')}});
  return p;
}

CommandProcessor CommandProcessor::HelpCommands(const Context& ctx) {
  CommandProcessor p = MovementCommands(ctx);
  // F1 is already bound to kHelp by the movement table; AddCommand replaces that, so F1 inside the
  // help window leads to the index.
  Bind(p, cmd::kIndex, {{key::kF1}});
  Bind(p, cmd::kBackTopic, {{key::kAltF1}});
  Bind(p, cmd::kNextLink, {{key::kTab}});
  Bind(p, cmd::kPrevLink, {{key::kShiftTab}});
  return p;
}

}  // namespace tres::ui
