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
  return c >= 0x20 && c != 0x7F && KeyChar(typed) == c;
}

bool IsCharKey(KeyWord k) {
  const uint8_t c = KeyChar(k);
  return c >= 0x20 && k != key::kCtrlBackspace;
}
}  // namespace

bool CommandProcessor::SecondMatches(KeyWord bound, KeyWord typed) {
  if (bound == typed) return true;
  const uint8_t a = SequenceLetter(bound);
  return a != 0 && a == SequenceLetter(typed);
}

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
  bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) {
                                   return b.twoKey == two && b.first == first &&
                                          (!two || b.second == second);
                                 }),
                  bindings_.end());
}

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
  const bool prefix = std::any_of(bindings_.begin(), bindings_.end(),
                                  [k](const Binding& b) { return b.twoKey && b.first == k; });
  if (prefix) {
    const KeyWord k2 = ReadKey();
    for (const Binding& b : bindings_) {
      if (b.twoKey && b.first == k && SecondMatches(b.second, k2)) return {b.code, k2};
    }
    return {cmd::kNone, k2};
  }
  const int code = Lookup(k);
  if (code != cmd::kNone) return {code, k};
  return {IsCharKey(k) ? cmd::kChar : cmd::kNone, k};
}

void CommandProcessor::SetKeyReader(KeyReader reader, KeyTest tester) {
  reader_ = std::move(reader);
  tester_ = std::move(tester);
}

KeyWord CommandProcessor::ReadKey() {
  if (reader_) return reader_();
  return platform::Current().keyboard->ReadKey();
}

bool CommandProcessor::KeyPressed() {
  if (tester_) return tester_();
  return platform::Current().keyboard->KeyPressed();
}

void CommandProcessor::CallHelp(uint16_t topic) const {
  if (help_) help_(topic);
}

CommandProcessor CommandProcessor::MovementCommands() {
  CommandProcessor p;
  const KeyWord q = CtrlKey('Q');
  p.AddCommand(cmd::kUp, key::kUp);
  p.AddCommand(cmd::kUp, CtrlKey('E'));
  p.AddCommand(cmd::kUp, CtrlKey('W'));
  p.AddCommand(cmd::kDown, key::kDown);
  p.AddCommand(cmd::kDown, CtrlKey('X'));
  p.AddCommand(cmd::kDown, CtrlKey('Z'));
  p.AddCommand(cmd::kPageUp, key::kPgUp);
  p.AddCommand(cmd::kPageUp, CtrlKey('R'));
  p.AddCommand(cmd::kPageDown, key::kPgDn);
  p.AddCommand(cmd::kPageDown, CtrlKey('C'));
  p.AddCommand(cmd::kFirst, key::kCtrlPgUp);
  p.AddCommand(cmd::kFirst, q, CtrlKey('R'));
  p.AddCommand(cmd::kLast, key::kCtrlPgDn);
  p.AddCommand(cmd::kLast, q, CtrlKey('C'));
  p.AddCommand(cmd::kLeft, key::kLeft);
  p.AddCommand(cmd::kLeft, CtrlKey('S'));
  p.AddCommand(cmd::kRight, key::kRight);
  p.AddCommand(cmd::kRight, CtrlKey('D'));
  p.AddCommand(cmd::kHome, key::kHome);
  p.AddCommand(cmd::kHome, q, CtrlKey('S'));
  p.AddCommand(cmd::kEnd, key::kEnd);
  p.AddCommand(cmd::kEnd, q, CtrlKey('D'));
  p.AddCommand(cmd::kSelect, key::kEnter);
  p.AddCommand(cmd::kQuit, key::kEsc);
  p.AddCommand(cmd::kQuit, key::kBreak);
  p.AddCommand(cmd::kHelp, key::kF1);
  return p;
}

CommandProcessor CommandProcessor::BrowserCommands() {
  CommandProcessor p = MovementCommands();
  p.AddCommand(cmd::kRebuild, CharKey('+'));
  return p;
}

CommandProcessor CommandProcessor::EntryCommands() {
  CommandProcessor p;
  const KeyWord q = CtrlKey('Q');
  const KeyWord k = CtrlKey('K');
  p.AddCommand(cmd::kLeft, key::kLeft);
  p.AddCommand(cmd::kLeft, CtrlKey('S'));
  p.AddCommand(cmd::kRight, key::kRight);
  p.AddCommand(cmd::kRight, CtrlKey('D'));
  p.AddCommand(cmd::kHome, key::kHome);
  p.AddCommand(cmd::kHome, q, CtrlKey('S'));
  p.AddCommand(cmd::kEnd, key::kEnd);
  p.AddCommand(cmd::kEnd, q, CtrlKey('D'));
  p.AddCommand(cmd::kWordLeft, key::kCtrlLeft);
  p.AddCommand(cmd::kWordLeft, CtrlKey('A'));
  p.AddCommand(cmd::kWordRight, key::kCtrlRight);
  p.AddCommand(cmd::kWordRight, CtrlKey('F'));
  p.AddCommand(cmd::kBackspace, key::kBackspace);
  p.AddCommand(cmd::kDelete, key::kDel);
  p.AddCommand(cmd::kDelete, CtrlKey('G'));
  p.AddCommand(cmd::kDeleteEol, key::kCtrlEnd);
  p.AddCommand(cmd::kDeleteEol, q, CtrlKey('Y'));
  p.AddCommand(cmd::kDeleteLine, CtrlKey('Y'));
  p.AddCommand(cmd::kInsert, key::kIns);
  p.AddCommand(cmd::kInsert, CtrlKey('V'));
  p.AddCommand(cmd::kNextField, key::kEnter);
  p.AddCommand(cmd::kNextField, key::kTab);
  p.AddCommand(cmd::kNextField, key::kDown);
  p.AddCommand(cmd::kNextField, CtrlKey('X'));
  p.AddCommand(cmd::kPrevField, key::kShiftTab);
  p.AddCommand(cmd::kPrevField, key::kUp);
  p.AddCommand(cmd::kPrevField, CtrlKey('E'));
  p.AddCommand(cmd::kFirst, key::kPgUp);
  p.AddCommand(cmd::kLast, key::kPgDn);
  p.AddCommand(cmd::kHelp, key::kF1);
  p.AddCommand(cmd::kQuit, key::kEsc);
  p.AddCommand(cmd::kQuit, key::kBreak);
  p.AddCommand(cmd::kDone, key::kCtrlEnter);
  p.AddCommand(cmd::kDone, k, CtrlKey('D'));
  p.AddCommand(cmd::kDone, k, CtrlKey('Q'));
  p.AddCommand(cmd::kDone, key::kF5);
  return p;
}

CommandProcessor CommandProcessor::TextBrowserCommands() {
  CommandProcessor p = MovementCommands();
  const KeyWord q = CtrlKey('Q');
  p.RemoveCommand({key::kEnter});
  p.AddCommand(cmd::kFirst, key::kCtrlHome);
  p.AddCommand(cmd::kLast, key::kCtrlEnd);
  p.AddCommand(cmd::kSearch, q, CtrlKey('F'));
  p.AddCommand(cmd::kRepeatSearch, CtrlKey('L'));
  p.AddCommand(cmd::kGotoLine, q, CtrlKey('G'));
  p.AddCommand(cmd::kGotoLine, CtrlKey('J'));
  p.AddCommand(cmd::kHexMode, CtrlKey('H'));
  return p;
}

CommandProcessor CommandProcessor::HelpCommands() {
  CommandProcessor p = MovementCommands();
  p.AddCommand(cmd::kIndex, key::kF1);
  p.AddCommand(cmd::kBackTopic, key::kAltF1);
  p.AddCommand(cmd::kNextLink, key::kTab);
  p.AddCommand(cmd::kPrevLink, key::kShiftTab);
  return p;
}

}  // namespace tres::ui
