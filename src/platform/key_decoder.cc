#include "platform/key_decoder.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/cell_screen.h"
#include "platform/csi_parser.h"
#include "platform/key_tables.h"

namespace tres::platform {

namespace {

using keytab::Base;
using keytab::kAlt;
using keytab::kCtrl;
using keytab::kShift;
using keytab::Lookup;
using keytab::ModsFromParam;
using keytab::WithMods;

// A control byte (0x00-0x1F, 0x7F) typed alone.
KeyWord ControlKey(uint8_t c, bool backspaceBs) {
  if (c == 0x08) return backspaceBs ? key::kBackspace : key::kCtrlBackspace;
  const KeyWord* k = keytab::Find(keytab::kControlBytes, c);
  return k != nullptr ? *k : CtrlKey(static_cast<char>('A' + c - 1));
}

Base BaseOfControl(uint8_t c, bool backspaceBs) {
  if (c == 0x08) return backspaceBs ? Base::kBackspace : Base::kNone;
  return Lookup(keytab::kControlBases, c, Base::kNone);
}

// A key given as a character code (ASCII, from CSI u or after ESC) with modifiers; 0 when it
// gives nothing.
KeyWord CodeWithMods(uint32_t code, int mods, bool backspaceBs) {
  if (code < 0x20 || code == 0x7F) {
    const Base b = BaseOfControl(static_cast<uint8_t>(code), backspaceBs);
    if (b != Base::kNone) return WithMods(b, mods);
    if (mods & kAlt) {
      // Alt with a Ctrl letter: the letter's Alt word.
      if (code >= 1 && code <= 26) return AltKey(static_cast<char>('A' + code - 1));
      return 0;
    }
    return ControlKey(static_cast<uint8_t>(code), backspaceBs);
  }
  if (code >= 0x80) return 0;
  uint8_t c = static_cast<uint8_t>(code);
  if (mods & kAlt) {
    if (std::isalnum(c)) return AltKey(static_cast<char>(c));
    return Lookup(keytab::kAltPunct, c);
  }
  if (mods & kCtrl) {
    if (std::isalpha(c)) return CtrlKey(static_cast<char>(c));
    const KeyWord* k = keytab::Find(keytab::kCtrlPunct, c);
    return k != nullptr ? *k : CharKey(c);
  }
  if ((mods & kShift) && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  return CharKey(c);
}

// A letter followed by a combining accent (decomposed text, as some systems paste it): the
// precomposed letter, or 0 when there is none.
char32_t Composed(uint8_t base, char32_t mark) {
  struct Accent {
    char32_t mark;
    std::string_view bases;
    std::u32string_view composed;
  };
  static constexpr Accent kAccents[] = {
      {0x0300, "AEIOUaeiou", U"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
      {0x0301, "AEIOUYaeiouy",
       U"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
      {0x0302, "AEIOUaeiou", U"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
      {0x0303, "ANOano", U"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
      {0x0308, "AEIOUaeiouy",
       U"\u00C4\u00CB\u00CF\u00D6\u00DC\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
      {0x030A, "Aa", U"\u00C5\u00E5"},
      {0x0327, "Cc", U"\u00C7\u00E7"},
  };
  for (const Accent& a : kAccents) {
    if (a.mark != mark) continue;
    const size_t at = a.bases.find(static_cast<char>(base));
    return at == std::string_view::npos ? 0 : a.composed[at];
  }
  return 0;
}

// "CSI n ~" and rxvt's "CSI n $" / "CSI n ^": the key of number n with the modifiers given.
KeyWord TildeKey(int n, int mods) {
  const keytab::TildeKey t = Lookup(keytab::kTildeKeys, n);
  if (t.base == Base::kNone) return 0;
  return WithMods(t.base, t.shift ? mods | kShift : mods);
}

KeyWord LetterKey(uint8_t final, int mods) {
  const Base b = Lookup(keytab::kLetterFinals, final, Base::kNone);
  return b == Base::kNone ? 0 : WithMods(b, mods);
}

// rxvt's "a".."d" finals: the arrows Up, Down, Right, Left.
KeyWord RxvtArrow(uint8_t final, int mods) {
  return LetterKey(static_cast<uint8_t>("ABCD"[final - 'a']), mods);
}

KeyWord Ss3Key(const ControlSequence& seq) {
  const int mods = ModsFromParam(seq.params.back());
  const keytab::KeypadKey pad = Lookup(keytab::kKeypadFinals, seq.final);
  if (pad.plain != 0) return (mods & kAlt) ? pad.alt : pad.plain;
  // rxvt: ESC O a..d are Ctrl-arrows.
  if (seq.final >= 'a' && seq.final <= 'd') return RxvtArrow(seq.final, mods | kCtrl);
  return LetterKey(seq.final, mods);
}

KeyWord CsiKey(const ControlSequence& seq, bool backspaceBs) {
  const std::vector<int>& p = seq.params;
  const int mods = p.size() >= 2 ? ModsFromParam(p[1]) : 0;
  switch (seq.final) {
    case '~':
      // modifyOtherKeys: ESC [ 27 ; m ; code ~
      if (p[0] == 27 && p.size() >= 3)
        return CodeWithMods(static_cast<uint32_t>(p[2]), mods, backspaceBs);
      return TildeKey(p[0], mods);
    case '^':
    case '@':
      return TildeKey(p[0], kCtrl);
    case 'u':
      return CodeWithMods(static_cast<uint32_t>(p[0]), mods, backspaceBs);
    case 'Z':
      return key::kShiftTab;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift-arrows
      return RxvtArrow(seq.final, 0);
    default:
      // "ESC [ P" is not F1 without a modifier parameter (it is a delete-character reply on
      // some terminals); xterm sends F1 as ESC O P.
      if (seq.final >= 'P' && seq.final <= 'S' && p.size() < 2) return 0;
      return LetterKey(seq.final, mods);
  }
}

// The key of a whole control sequence; 0 when it means none.
KeyWord SequenceKey(const ControlSequence& seq, bool backspaceBs) {
  switch (seq.kind) {
    case ControlSequence::Kind::kLinuxFunction:
      return seq.final >= 'A' && seq.final <= 'E'
                 ? FunctionKey(seq.final - 'A' + 1, KeyModifier::kNone)
                 : 0;
    case ControlSequence::Kind::kRxvtShift:
      return TildeKey(seq.params[0], kShift);
    case ControlSequence::Kind::kSs3:
      return seq.privateReply ? 0 : Ss3Key(seq);
    case ControlSequence::Kind::kCsi:
      return seq.privateReply ? 0 : CsiKey(seq, backspaceBs);
  }
  return 0;
}

// The Alt word of a decoded key when it has one (ESC before a whole key sequence).
KeyWord AltVariant(KeyWord k) {
  for (int b = static_cast<int>(Base::kUp); b <= static_cast<int>(Base::kBackspace); ++b) {
    const keytab::Variants v = keytab::VariantsOf(static_cast<Base>(b));
    if (v.plain == k) return v.alt;
  }
  for (int n = 1; n <= 12; ++n) {
    if (FunctionKey(n, KeyModifier::kNone) == k) return FunctionKey(n, KeyModifier::kAlt);
  }
  if (k == key::kEsc) return 0x0100;
  return k;
}

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, KeyWord k) {
  if (bytes.size() < 2 || bytes[0] != 0x1B) return;
  for (auto& e : extra_) {
    if (e.first == bytes) {
      e.second = k;
      return;
    }
  }
  extra_.emplace_back(std::string(bytes), k);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyEvent>& out) {
  buf_.append(bytes);
  while (!buf_.empty()) {
    size_t used = 0;
    if (DecodeOne(false, &used, out) == Step::kNeedMore) {
      // No key is this long: a runaway sequence is junk.
      if (buf_.size() <= kMaxSequence) return;
      used = 1;
    }
    buf_.erase(0, used);
  }
}

void KeyDecoder::Flush(std::vector<KeyEvent>& out) {
  while (!buf_.empty()) {
    size_t used = 0;
    DecodeOne(true, &used, out);
    if (used == 0) used = 1;
    buf_.erase(0, used);
  }
}

std::vector<KeyEvent> KeyDecoder::DecodeAll(std::string_view bytes) {
  std::vector<KeyEvent> out;
  Feed(bytes, out);
  Flush(out);
  return out;
}

KeyDecoder::Step KeyDecoder::DecodeOne(bool final, size_t* used, std::vector<KeyEvent>& out) {
  if (static_cast<uint8_t>(buf_[0]) == 0x1B) return DecodeEscape(final, used, out);
  return DecodeText(final, used, out);
}

KeyDecoder::Step KeyDecoder::DecodeText(bool final, size_t* used, std::vector<KeyEvent>& out) {
  uint8_t c = static_cast<uint8_t>(buf_[0]);
  *used = 1;
  if (c < 0x20 || c == 0x7F) {
    if (paste_) {
      if (c == '\r' || c == '\n' || c == '\t') pasteBlank_ = pasteText_;
      return Step::kDone;
    }
    out.push_back({ControlKey(c, backspaceBs_), false});
    return Step::kDone;
  }
  if (paste_) {
    // No field takes more than a line: the rest of a long paste is dropped, with one beep,
    // instead of being refused character by character (a paste of a whole file would keep
    // the program busy, beeping, for minutes).
    pasteChars_ += pasteBlank_ ? 2 : 1;
    if (pasteChars_ > kMaxPasteChars) {
      if (!pasteCut_) out.push_back({0, true});
      pasteCut_ = true;
      return Step::kDone;
    }
    if (pasteBlank_) out.push_back({CharKey(' '), false});
    pasteBlank_ = false;
    pasteText_ = true;
  }
  if (c < 0x80) {
    out.push_back({CharKey(c), false});
    return Step::kDone;
  }
  char32_t cp = c;
  size_t len = 1;
  if (utf8_) {
    switch (DecodeUtf8(buf_, 0, &cp, &len)) {
      case Utf8Result::kOk:
        *used = len;
        break;
      case Utf8Result::kInvalid:
        return Step::kDone;  // a stray byte: dropped
      case Utf8Result::kTruncated:
        if (final) return Step::kDone;  // cut short: the lead byte is dropped
        return Step::kNeedMore;
    }
  } else {
    // A terminal that sends UTF-8 although the locale says otherwise (LANG=C over a UTF-8
    // terminal is common): a well-formed UTF-8 character is taken as one. In Latin-1 the
    // same bytes would be a capital letter followed by a symbol or a C1 control, which
    // nobody types.
    char32_t u = 0;
    switch (DecodeUtf8(buf_, 0, &u, &len)) {
      case Utf8Result::kOk:
        cp = u;
        *used = len;
        break;
      case Utf8Result::kTruncated:
        if (!final) return Step::kNeedMore;
        break;  // nothing followed: a Latin-1 character
      case Utf8Result::kInvalid:
        break;
    }
  }
  if (cp >= 0x0300 && cp <= 0x036F && !out.empty() && !out.back().unmappable) {
    // A combining accent after a letter that came in the same piece of input: the two are
    // one character where the code page has it.
    const uint8_t base = static_cast<uint8_t>(out.back().key & 0xFF);
    const int b =
        base < 0x80 && out.back().key == CharKey(base) ? UnicodeToCp437(Composed(base, cp)) : -1;
    if (b >= 0x80) {
      out.back().key = CharKey(static_cast<uint8_t>(b));
      return Step::kDone;
    }
  }
  int b = UnicodeToCp437(cp);
  if (b < 0x20 || b == 0x7F) {  // none, or one of the glyphs that share a control code
    out.push_back({0, true, cp});
  } else {
    out.push_back({CharKey(static_cast<uint8_t>(b)), false});
  }
  return Step::kDone;
}

KeyDecoder::Step KeyDecoder::MatchExtra(bool final, size_t* used, std::vector<KeyEvent>& out) {
  // Longest complete match wins; a proper prefix of one waits for more.
  size_t best = 0;
  KeyWord bestKey = 0;
  bool prefix = false;
  for (const auto& [seq, k] : extra_) {
    if (buf_.size() >= seq.size()) {
      if (buf_.compare(0, seq.size(), seq) == 0 && seq.size() > best) {
        best = seq.size();
        bestKey = k;
      }
    } else if (seq.compare(0, buf_.size(), buf_) == 0) {
      prefix = true;
    }
  }
  if (prefix && !final) return Step::kNeedMore;
  if (best == 0) return Step::kNone;
  *used = best;
  out.push_back({bestKey, false});
  return Step::kDone;
}

KeyDecoder::Step KeyDecoder::DecodeEscape(bool final, size_t* used, std::vector<KeyEvent>& out) {
  // Sequences of the terminal description first.
  if (Step s = MatchExtra(final, used, out); s != Step::kNone) return s;
  if (buf_.size() == 1) {
    if (!final) return Step::kNeedMore;
    *used = 1;
    out.push_back({key::kEsc, false});
    return Step::kDone;
  }
  const uint8_t second = static_cast<uint8_t>(buf_[1]);
  if (second == '[' || second == 'O') return DecodeSequence(final, used, out);
  if (second == 0x1B) return DecodeAltSequence(final, used, out);
  if (second >= 0x80) {
    // ESC and a non-ASCII character: the character alone.
    *used = 1;
    return Step::kDone;
  }
  // ESC + key: the Alt variant of the key, or the key itself when the PC has no Alt word.
  *used = 2;
  KeyWord k = CodeWithMods(second, kAlt, backspaceBs_);
  if (k == 0) k = CharKey(second);
  out.push_back({k, false});
  return Step::kDone;
}

KeyDecoder::Step KeyDecoder::DecodeSequence(bool final, size_t* used, std::vector<KeyEvent>& out) {
  ControlSequence seq;
  switch (ParseControlSequence(buf_, final, &seq)) {
    case ParseResult::kNeedMore:
      return Step::kNeedMore;
    case ParseResult::kBare: {
      // ESC [ or ESC O and nothing more: Alt with that key.
      *used = 2;
      const KeyWord k = CodeWithMods(static_cast<uint8_t>(buf_[1]), kAlt, backspaceBs_);
      if (k != 0) out.push_back({k, false});
      return Step::kDone;
    }
    case ParseResult::kJunk:
      *used = seq.length;
      return Step::kDone;
    case ParseResult::kComplete:
      break;
  }
  *used = seq.length;
  if (seq.kind == ControlSequence::Kind::kCsi && seq.final == '~' && !seq.privateReply &&
      seq.params.size() == 1 && (seq.params[0] == 200 || seq.params[0] == 201)) {
    EndPaste();
    paste_ = seq.params[0] == 200;
    return Step::kDone;
  }
  const KeyWord k = SequenceKey(seq, backspaceBs_);
  if (k != 0) out.push_back({k, false});
  return Step::kDone;
}

// ESC ESC: Alt-Esc alone, or ESC before a whole key sequence ("ESC ESC [ A", Alt-Up).
KeyDecoder::Step KeyDecoder::DecodeAltSequence(bool final, size_t* used,
                                               std::vector<KeyEvent>& out) {
  if (buf_.size() == 2) {
    if (!final) return Step::kNeedMore;
    *used = 2;
    out.push_back({0x0100, false});  // Alt-Esc
    return Step::kDone;
  }
  std::string saved = buf_;
  buf_.erase(0, 1);
  std::vector<KeyEvent> inner;
  size_t innerUsed = 0;
  const Step s = DecodeEscape(final, &innerUsed, inner);
  buf_ = saved;
  if (s == Step::kNeedMore) return s;
  *used = innerUsed + 1;
  for (KeyEvent e : inner) {
    e.key = AltVariant(e.key);
    out.push_back(e);
  }
  return Step::kDone;
}

std::string DroppedText(const std::vector<KeyEvent>& events) {
  std::vector<char32_t> chars;
  bool cut = false;
  for (const KeyEvent& e : events) {
    if (!e.unmappable) continue;
    if (e.dropped == 0) {
      cut = true;
    } else {
      chars.push_back(e.dropped);
    }
  }
  auto name = [](char32_t cp) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
    return std::string(hex);
  };
  std::string text;
  if (chars.size() == 1) {
    text = name(chars[0]) + " cannot be stored: code page 437 has no such character";
  } else if (!chars.empty()) {
    text = std::to_string(chars.size()) + " characters cannot be stored:";
    for (size_t i = 0; i < chars.size() && i < 4; ++i) text += " " + name(chars[i]);
    if (chars.size() > 4) text += " ...";
    text += " (code page 437 has none of them)";
  }
  if (cut) {
    if (!text.empty()) text += "; ";
    text += "a paste gives at most " + std::to_string(KeyDecoder::kMaxPasteChars) +
            " characters: the rest was left out";
  }
  return text;
}

}  // namespace tres::platform
