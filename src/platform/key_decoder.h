// Terminal input to PC key words. The terminal keyboard reads raw bytes and hands them here;
// this file knows every byte sequence and nothing of the terminal itself, so it is tested on
// byte strings alone.
//
// What is understood:
//   printable ASCII            the character with its US scan code
//   UTF-8 (on a non-UTF-8      the CP437 character; one without a CP437 equivalent is an
//   terminal: well-formed      `unmappable` event (the keyboard drops it with a beep)
//   UTF-8, else Latin-1)       a letter followed by a combining accent (decomposed text) is
//                              one character where CP437 has the accented letter
//   control bytes              Ctrl + letter (0x01-0x1A), CR Enter, LF Ctrl-Enter, Tab,
//                              DEL Backspace, BS Ctrl-Backspace (Backspace when the terminal's
//                              backspace key sends BS), 0x1C (Ctrl-\) Break, 0x00 Ctrl-2,
//                              0x1D Ctrl-], 0x1E Ctrl-6, 0x1F Ctrl--
//   ESC [ params final         xterm, tmux, rxvt and Linux-console CSI keys: arrows, Home, End,
//                              PgUp, PgDn, Ins, Del, keypad 5, F1-F12 ("n~", "1;mP", Linux
//                              "[[A"-"[[E", Shift-F3..F10 as 25~..34~), Shift-Tab "Z", the
//                              modifier parameter m (1 + Shift 1 + Alt 2 + Ctrl 4), rxvt "$"
//                              (Shift) and "^" (Ctrl) finals, CSI u and modifyOtherKeys
//                              ("27;m;code~") for keys like Ctrl-Enter and Ctrl-Backspace
//   ESC O x                    SS3 cursor keys, F1-F4 and the application keypad
//   ESC + key                  the Alt variant of the key (Alt-letter, Alt-digit, Alt-F1 ...)
//   extra sequences            added from the terminal description (terminfo), matched first
// A lone ESC, or ESC plus an incomplete sequence, waits for more bytes; Flush (called when no
// byte followed within the escape delay) turns a lone ESC into Esc and ESC + one byte into Alt
// + that byte. Complete sequences that mean no key (focus reports, unknown finals) and stray
// bytes are dropped without a trace.
//
// Pasted text (between the brackets ESC [ 200 ~ and ESC [ 201 ~ of a terminal in bracketed
// paste mode) is characters only: a paste lands in the field it was made in. Its line breaks
// and tabs are no Enter, Ctrl-Enter or Tab (which would save the screen or carry the rest of
// the text into the other fields): a run of them between two characters gives one blank, and
// at the start or the end of the paste nothing. Other control bytes in it are dropped, and so
// is everything after its first kMaxPasteChars characters (one unmappable event says so).
//
// With modifiers the PC's priority holds: Alt before Ctrl before Shift. Shift alone leaves the
// cursor keys unchanged, as the PC's grey keys do.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keys.h"

namespace tres::platform {

struct KeyEvent {
  KeyWord key = 0;
  bool unmappable = false;  // a character without a CP437 equivalent; key is 0
  char32_t dropped = 0;     // that character; 0 for the rest of a paste cut at its length
  bool operator==(const KeyEvent&) const = default;
};

// What the message line says of the unmappable events among these ("" when there are
// none), in code page 437 (which cannot show the characters themselves):
//   "U+20AC cannot be stored: code page 437 has no such character"
//   "3 characters cannot be stored: U+65E5 U+672C U+1F600 (code page 437 has none of them)"
//   "a paste gives at most 256 characters: the rest was left out"
std::string DroppedText(const std::vector<KeyEvent>& events);

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // A sequence the terminal description names (for instance terminfo's kf5); it wins over
  // the built-in decoding of the same bytes. Empty sequences and ones not starting with ESC
  // are ignored.
  void AddSequence(std::string_view bytes, KeyWord k);
  // The terminal's backspace key sends BS (0x08) rather than DEL.
  void SetBackspaceSendsBs(bool bs) { backspaceBs_ = bs; }

  // Decodes as much as possible; bytes of an incomplete sequence are kept for the next call.
  void Feed(std::string_view bytes, std::vector<KeyEvent>& out);
  // No more bytes came in time: resolves what is kept.
  void Flush(std::vector<KeyEvent>& out);
  // True while bytes of an incomplete sequence are kept.
  bool Pending() const { return !buf_.empty(); }

  // Feed and Flush in one, for tests and one-shot use.
  std::vector<KeyEvent> DecodeAll(std::string_view bytes);

  // The most characters taken from one paste: more than the longest field.
  static constexpr size_t kMaxPasteChars = 256;

  // A paste whose closing bracket never came (the terminal broke off) ends here, so that
  // the keys typed afterwards are keys again.
  void EndPaste() {
    paste_ = pasteBlank_ = pasteText_ = pasteCut_ = false;
    pasteChars_ = 0;
  }
  bool InPaste() const { return paste_; }

 private:
  // kNone: nothing matched (MatchExtra only), the next decoding step is to try.
  enum class Step { kDone, kNeedMore, kNone };
  // Decodes one key at the start of buf_; on kDone sets *used to the bytes consumed (at least
  // one) and may append an event.
  Step DecodeOne(bool final, size_t* used, std::vector<KeyEvent>& out);
  Step DecodeText(bool final, size_t* used, std::vector<KeyEvent>& out);
  // Everything that starts with ESC: the terminal description's sequences, control sequences
  // (csi_parser.h, looked up in key_tables.h), ESC + key as Alt.
  Step DecodeEscape(bool final, size_t* used, std::vector<KeyEvent>& out);
  Step MatchExtra(bool final, size_t* used, std::vector<KeyEvent>& out);
  Step DecodeSequence(bool final, size_t* used, std::vector<KeyEvent>& out);
  Step DecodeAltSequence(bool final, size_t* used, std::vector<KeyEvent>& out);

  static constexpr size_t kMaxSequence = 32;

  bool utf8_;
  bool backspaceBs_ = false;
  std::string buf_;
  std::vector<std::pair<std::string, KeyWord>> extra_;
  bool paste_ = false;       // inside a bracketed paste
  bool pasteText_ = false;   // a character of the paste has been given
  bool pasteBlank_ = false;  // a line break or tab waits to become a blank
  bool pasteCut_ = false;    // the paste went over kMaxPasteChars
  size_t pasteChars_ = 0;    // characters of the paste so far
};

}  // namespace tres::platform
