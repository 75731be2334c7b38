// The command processor: key sequences (one key, or two keys as in Ctrl-Q Ctrl-R) bound to
// command codes, read through a replaceable key-reading routine.
//
// Command codes below 200 are the toolkit's (3 select, 4 quit, 5 error, 47 done and the
// editing and movement codes below); codes from 200 up are the program's and end the current
// processing of any window that receives them.
//
// Two-key sequences: the second key matches when it is the bound key word, or when its
// character is the same letter in any case or as a Ctrl letter (Ctrl-Q F, Ctrl-Q f and
// Ctrl-Q Ctrl-F are one sequence). A first key that starts a sequence is never a command by
// itself; an unmatched second key gives kNone with the first key (the second is dropped).
//
// Keys without a binding: a character key (character code 32..255) gives kChar, anything
// else kNone. The key itself is always returned as well.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/keys.h"
#include "ui/context.h"

namespace tres::ui {

using platform::KeyWord;

namespace cmd {
inline constexpr int kNone = 0;
inline constexpr int kChar = 1;    // an unbound character key
inline constexpr int kSelect = 3;  // Enter in lists
inline constexpr int kQuit = 4;    // Esc, Ctrl-Break
inline constexpr int kError = 5;   // processing ended by an error
inline constexpr int kLeft = 6;
inline constexpr int kRight = 7;
inline constexpr int kUp = 8;
inline constexpr int kDown = 9;
inline constexpr int kPageUp = 10;
inline constexpr int kPageDown = 11;
inline constexpr int kFirst = 12;  // Ctrl-PgUp, Ctrl-Q Ctrl-R: first record / line
inline constexpr int kLast = 13;   // Ctrl-PgDn, Ctrl-Q Ctrl-C: last record / line
inline constexpr int kHome = 14;   // start of field / left edge
inline constexpr int kEnd = 15;    // end of field / right end
inline constexpr int kWordLeft = 16;
inline constexpr int kWordRight = 17;
inline constexpr int kBackspace = 18;
inline constexpr int kDelete = 19;
inline constexpr int kDeleteEol = 20;     // Ctrl-End, Ctrl-Q Ctrl-Y
inline constexpr int kDeleteLine = 21;    // Ctrl-Y: empty the field
inline constexpr int kInsert = 22;        // Ins: insert / overwrite
inline constexpr int kNextField = 23;     // Enter, Tab in entry screens
inline constexpr int kPrevField = 24;     // Shift-Tab
inline constexpr int kHelp = 25;          // F1
inline constexpr int kRebuild = 26;       // '+' in the keyed browser
inline constexpr int kSearch = 27;        // Ctrl-Q F in the text browser
inline constexpr int kRepeatSearch = 28;  // Ctrl-L
inline constexpr int kGotoLine = 29;      // Ctrl-Q G / Ctrl-J
inline constexpr int kHexMode = 30;       // Ctrl-H (0x2308, not Backspace)
inline constexpr int kIndex = 31;         // F1 inside the help window: topic index
inline constexpr int kBackTopic = 32;     // Alt-F1 inside the help window
inline constexpr int kTopicChosen = 33;   // help window: a topic was picked (ChosenTopic)
inline constexpr int kNextLink = 34;      // Tab in the help text
inline constexpr int kPrevLink = 35;      // Shift-Tab in the help text
inline constexpr int kDone = 47;          // Ctrl-Enter, Ctrl-K Ctrl-D, Ctrl-K Ctrl-Q, F5
inline constexpr int kUser = 200;         // first code of the program
}  // namespace cmd

class CommandProcessor {
 public:
  using KeyReader = std::function<KeyWord()>;
  using KeyTest = std::function<bool()>;
  using HelpProc = std::function<void(uint16_t topic)>;

  struct Result {
    int command = cmd::kNone;
    KeyWord key = 0;  // the (last) key read
  };

  // No bindings; keys come from the context's keyboard until SetKeyReader replaces it.
  explicit CommandProcessor(const Context& ctx) : keyboard_(&ctx.Keyboard()) {}

  // Binds one or two keys to a code, replacing an existing binding of the same sequence.
  void AddCommand(int code, std::initializer_list<KeyWord> keys);
  void AddCommand(int code, KeyWord first) { AddCommand(code, {first}); }
  void AddCommand(int code, KeyWord first, KeyWord second) { AddCommand(code, {first, second}); }
  // Removes the binding of a sequence (nothing when there is none).
  void RemoveCommand(std::initializer_list<KeyWord> keys);
  // The code bound to a single key, or kNone.
  int Lookup(KeyWord key) const;

  // Reads keys until a sequence is complete.
  Result GetCommand();

  // Key reading: default the context's keyboard (ReadKey / KeyPressed).
  void SetKeyReader(KeyReader reader, KeyTest tester = nullptr);
  KeyWord ReadKey();
  bool KeyPressed();

  // Help routine called by the windows with their current help number on kHelp. When none
  // is installed kHelp reaches the window's caller like any other command.
  void SetHelpProc(HelpProc proc) { help_ = std::move(proc); }
  bool HasHelp() const { return static_cast<bool>(help_); }
  void CallHelp(uint16_t topic) const;

  // The toolkit's tables, each a fresh copy the window owns and the program may extend:
  //   Movement (lists, browsers, pick lists): Up/Ctrl-E/Ctrl-W, Down/Ctrl-X/Ctrl-Z,
  //     PgUp/Ctrl-R, PgDn/Ctrl-C, Ctrl-PgUp/Ctrl-Q Ctrl-R, Ctrl-PgDn/Ctrl-Q Ctrl-C,
  //     Left/Ctrl-S, Right/Ctrl-D, Home/Ctrl-Q Ctrl-S, End/Ctrl-Q Ctrl-D, Enter select,
  //     Esc/Ctrl-Break quit, F1 help.
  static CommandProcessor MovementCommands(const Context& ctx);
  //   Keyed browser: the movement table plus '+' rebuild.
  static CommandProcessor BrowserCommands(const Context& ctx);
  //   Entry screens: Left/Ctrl-S, Right/Ctrl-D, Home/Ctrl-Q Ctrl-S, End/Ctrl-Q Ctrl-D,
  //     Ctrl-Left/Ctrl-A, Ctrl-Right/Ctrl-F, Backspace/Ctrl-H... (Backspace 0x0E08 only),
  //     Del/Ctrl-G, Ctrl-End/Ctrl-Q Ctrl-Y, Ctrl-Y delete line, Ins/Ctrl-V, Enter next field,
  //     Tab next field, Shift-Tab previous field, Up/Ctrl-E previous field, Down/Ctrl-X next
  //     field, PgUp first field, PgDn last field, F1 help, Esc/Ctrl-Break quit,
  //     Ctrl-Enter / Ctrl-K Ctrl-D / Ctrl-K Ctrl-Q / F5 done.
  static CommandProcessor EntryCommands(const Context& ctx);
  //   Text browser: the movement table plus Ctrl-Home/End on lines (kFirst/kLast), Ctrl-Q F
  //     search, Ctrl-L repeat search, Ctrl-Q G and Ctrl-J go to line, Ctrl-H hex mode.
  static CommandProcessor TextBrowserCommands(const Context& ctx);
  //   Help window: the movement table plus F1 index, Alt-F1 back, Tab / Shift-Tab links.
  static CommandProcessor HelpCommands(const Context& ctx);

 private:
  struct Binding {
    KeyWord first;
    KeyWord second;
    bool twoKey;
    int code;
  };
  static bool SecondMatches(KeyWord bound, KeyWord typed);

  platform::Keyboard* keyboard_;
  std::vector<Binding> bindings_;
  KeyReader reader_;
  KeyTest tester_;
  HelpProc help_;
};

}  // namespace tres::ui
