#include "platform/key_decoder.h"

#include <cctype>

#include "platform/cell_screen.h"

namespace tres::platform {

namespace {

constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

enum class Base {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCenter,
  kTab,
  kEnter,
  kBackspace,
  kEsc,
  kF1,  // kF1 + n - 1 for Fn
};

Base Fn(int n) {
  return static_cast<Base>(static_cast<int>(Base::kF1) + n - 1);
}

struct Variants {
  KeyWord plain, shift, ctrl, alt;
};

Variants VariantsOf(Base b) {
  switch (b) {
    case Base::kUp:
      return {0x4800, 0x4800, 0x8D00, 0x9800};
    case Base::kDown:
      return {0x5000, 0x5000, 0x9100, 0xA000};
    case Base::kLeft:
      return {0x4B00, 0x4B00, 0x7300, 0x9B00};
    case Base::kRight:
      return {0x4D00, 0x4D00, 0x7400, 0x9D00};
    case Base::kHome:
      return {0x4700, 0x4700, 0x7700, 0x9700};
    case Base::kEnd:
      return {0x4F00, 0x4F00, 0x7500, 0x9F00};
    case Base::kPgUp:
      return {0x4900, 0x4900, 0x8400, 0x9900};
    case Base::kPgDn:
      return {0x5100, 0x5100, 0x7600, 0xA100};
    case Base::kIns:
      return {0x5200, 0x5200, 0x9200, 0xA200};
    case Base::kDel:
      return {0x5300, 0x5300, 0x9300, 0xA300};
    case Base::kCenter:
      return {0x4C00, 0x4C00, 0x8F00, 0x9C00};
    case Base::kTab:
      return {0x0F09, 0x0F00, 0x9400, 0xA500};
    case Base::kEnter:
      return {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
    case Base::kBackspace:
      return {0x0E08, 0x0E08, 0x0E7F, 0x0E00};
    case Base::kEsc:
      return {0x011B, 0x011B, 0x011B, 0x0100};
    default:
      break;
  }
  int n = static_cast<int>(b) - static_cast<int>(Base::kF1) + 1;
  if (n >= 1 && n <= 12) {
    return {FunctionKey(n, KeyModifier::kNone), FunctionKey(n, KeyModifier::kShift),
            FunctionKey(n, KeyModifier::kCtrl), FunctionKey(n, KeyModifier::kAlt)};
  }
  return {0, 0, 0, 0};
}

KeyWord WithMods(Base b, int mods) {
  Variants v = VariantsOf(b);
  if (mods & kAlt) return v.alt;
  if (mods & kCtrl) return v.ctrl;
  if (mods & kShift) return v.shift;
  return v.plain;
}

// Alt with a punctuation key: the enhanced keyboard's words; 0 when the PC has none.
KeyWord AltPunct(uint8_t c) {
  switch (c) {
    case '[':
    case '{':
      return 0x1A00;
    case ']':
    case '}':
      return 0x1B00;
    case ';':
    case ':':
      return 0x2700;
    case '\'':
    case '"':
      return 0x2800;
    case '`':
    case '~':
      return 0x2900;
    case '\\':
    case '|':
      return 0x2B00;
    case ',':
    case '<':
      return 0x3300;
    case '.':
    case '>':
      return 0x3400;
    case '/':
    case '?':
      return 0x3500;
    case '-':
    case '_':
      return 0x8200;
    case '=':
    case '+':
      return 0x8300;
    case ' ':
      return 0x3920;
    default:
      return 0;
  }
}

// A control byte (0x00-0x1F, 0x7F) as a key.
KeyWord ControlKey(uint8_t c, bool backspaceBs) {
  switch (c) {
    case 0x00:
      return 0x0300;
    case 0x08:
      return backspaceBs ? key::kBackspace : key::kCtrlBackspace;
    case 0x09:
      return key::kTab;
    case 0x0A:
      return key::kCtrlEnter;
    case 0x0D:
      return key::kEnter;
    case 0x1B:
      return key::kEsc;
    case 0x1C:
      return key::kBreak;
    case 0x1D:
      return 0x1B1D;
    case 0x1E:
      return 0x071E;
    case 0x1F:
      return 0x0C1F;
    case 0x7F:
      return key::kBackspace;
    default:
      return CtrlKey(static_cast<char>('A' + c - 1));
  }
}

Base BaseOfControl(uint8_t c, bool backspaceBs) {
  switch (c) {
    case 0x09:
      return Base::kTab;
    case 0x0D:
      return Base::kEnter;
    case 0x0A:
      return Base::kEnter;
    case 0x1B:
      return Base::kEsc;
    case 0x7F:
      return Base::kBackspace;
    case 0x08:
      return backspaceBs ? Base::kBackspace : Base::kNone;
    default:
      return Base::kNone;
  }
}

// A key given as a character code (ASCII, from CSI u or after ESC) with modifiers; 0 when it
// gives nothing.
KeyWord CodeWithMods(uint32_t code, int mods, bool backspaceBs) {
  if (code < 0x20 || code == 0x7F) {
    Base b = BaseOfControl(static_cast<uint8_t>(code), backspaceBs);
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
    return AltPunct(c);
  }
  if (mods & kCtrl) {
    if (std::isalpha(c)) return CtrlKey(static_cast<char>(c));
    switch (c) {
      case '@':
      case '2':
      case ' ':
        return 0x0300;
      case '[':
        return key::kEsc;
      case '\\':
        return key::kBreak;
      case ']':
        return 0x1B1D;
      case '^':
      case '6':
        return 0x071E;
      case '_':
      case '-':
        return 0x0C1F;
      default:
        return CharKey(c);
    }
  }
  if ((mods & kShift) && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  return CharKey(c);
}

// The key of "CSI n ~" (vt220, xterm, rxvt, Linux console); Shift is added for rxvt's and the
// Linux console's numbers of Shift-F3..F10.
Base TildeKey(int n, int* mods) {
  switch (n) {
    case 1:
    case 7:
      return Base::kHome;
    case 2:
      return Base::kIns;
    case 3:
      return Base::kDel;
    case 4:
    case 8:
      return Base::kEnd;
    case 5:
      return Base::kPgUp;
    case 6:
      return Base::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Fn(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Fn(n - 11);
    case 23:
    case 24:
      return Fn(n - 12);
    case 25:
    case 26:
      *mods |= kShift;
      return Fn(n - 22);
    case 28:
    case 29:
      *mods |= kShift;
      return Fn(n - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      *mods |= kShift;
      return Fn(n - 24);
    default:
      return Base::kNone;
  }
}

// Final byte of a CSI or SS3 cursor or function key.
Base LetterKey(char f) {
  switch (f) {
    case 'A':
      return Base::kUp;
    case 'B':
      return Base::kDown;
    case 'C':
      return Base::kRight;
    case 'D':
      return Base::kLeft;
    case 'H':
      return Base::kHome;
    case 'F':
      return Base::kEnd;
    case 'E':
    case 'G':
      return Base::kCenter;
    case 'P':
      return Fn(1);
    case 'Q':
      return Fn(2);
    case 'R':
      return Fn(3);
    case 'S':
      return Fn(4);
    default:
      return Base::kNone;
  }
}

// Parameters of a CSI sequence: numbers separated by ';' (empty ones are 0; sub-parameters
// after ':' are ignored).
std::vector<int> Params(std::string_view p) {
  std::vector<int> out;
  int v = 0;
  bool sub = false;
  for (char c : p) {
    if (c == ';') {
      out.push_back(v);
      v = 0;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      v = v * 10 + (c - '0');
      if (v > 100000) v = 100000;
    }
  }
  out.push_back(v);
  return out;
}

int ModsFromParam(int m) {
  return m >= 2 ? (m - 1) & 7 : 0;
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
    out.push_back({ControlKey(c, backspaceBs_), false});
    return Step::kDone;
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
  int b = UnicodeToCp437(cp);
  if (b < 0x20 || b == 0x7F) {  // none, or one of the glyphs that share a control code
    out.push_back({0, true});
  } else {
    out.push_back({CharKey(static_cast<uint8_t>(b)), false});
  }
  return Step::kDone;
}

KeyDecoder::Step KeyDecoder::DecodeEscape(bool final, size_t* used, std::vector<KeyEvent>& out) {
  // Sequences of the terminal description first: longest complete match wins; a proper
  // prefix of one waits for more.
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
  if (best > 0) {
    *used = best;
    out.push_back({bestKey, false});
    return Step::kDone;
  }

  if (buf_.size() == 1) {
    if (!final) return Step::kNeedMore;
    *used = 1;
    out.push_back({key::kEsc, false});
    return Step::kDone;
  }
  uint8_t second = static_cast<uint8_t>(buf_[1]);

  if (second == '[' || second == 'O') {
    bool ss3 = second == 'O';
    // Linux console function keys: ESC [ [ A..E.
    if (!ss3 && buf_.size() >= 3 && buf_[2] == '[') {
      if (buf_.size() < 4) {
        if (!final) return Step::kNeedMore;
      } else {
        *used = 4;
        char f = buf_[3];
        if (f >= 'A' && f <= 'E') out.push_back({WithMods(Fn(f - 'A' + 1), 0), false});
        return Step::kDone;
      }
    }
    // Parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, then a final 0x40-0x7E.
    size_t i = 2;
    while (i < buf_.size() && static_cast<uint8_t>(buf_[i]) >= 0x30 &&
           static_cast<uint8_t>(buf_[i]) <= 0x3F) {
      ++i;
    }
    size_t paramEnd = i;
    // rxvt's modified keys end in '$' (Shift) or '^' / '@' (Ctrl): "ESC [ 5 $".
    if (!ss3 && i < buf_.size() && buf_[i] == '$' && paramEnd > 2) {
      std::vector<int> p = Params(std::string_view(buf_).substr(2, paramEnd - 2));
      int mods = kShift;
      Base b = TildeKey(p[0], &mods);
      *used = i + 1;
      if (b != Base::kNone) out.push_back({WithMods(b, mods), false});
      return Step::kDone;
    }
    while (i < buf_.size() && static_cast<uint8_t>(buf_[i]) >= 0x20 &&
           static_cast<uint8_t>(buf_[i]) <= 0x2F) {
      ++i;
    }
    if (i >= buf_.size()) {
      if (!final) return Step::kNeedMore;
      if (buf_.size() == 2) {
        // ESC [ or ESC O and nothing more: Alt with that key.
        *used = 2;
        KeyWord k = CodeWithMods(second, kAlt, backspaceBs_);
        if (k != 0) out.push_back({k, false});
        return Step::kDone;
      }
      *used = buf_.size();  // an incomplete sequence: dropped
      return Step::kDone;
    }
    uint8_t fin = static_cast<uint8_t>(buf_[i]);
    *used = i + 1;
    if (fin < 0x40 || fin > 0x7E) {
      // Not a sequence after all: drop ESC and the introducer, decode the rest afresh.
      *used = 2;
      return Step::kDone;
    }
    std::string_view pstr = std::string_view(buf_).substr(2, paramEnd - 2);
    if (!pstr.empty() && (pstr[0] == '<' || pstr[0] == '>' || pstr[0] == '?' || pstr[0] == '=')) {
      return Step::kDone;  // private replies (mouse, device attributes): no key
    }
    std::vector<int> p = Params(pstr);
    int mods = 0;
    Base b = Base::kNone;
    KeyWord direct = 0;
    if (ss3) {
      // SS3 may carry the modifier as its only parameter ("ESC O 5 A").
      mods = ModsFromParam(p.back());
      switch (fin) {
        case 'M':
          direct = key::kEnter;
          break;
        case 'j':
          direct = 0x372A;
          break;  // keypad *
        case 'k':
          direct = 0x4E2B;
          break;  // keypad +
        case 'l':
          direct = CharKey(',');
          break;
        case 'm':
          direct = 0x4A2D;
          break;  // keypad -
        case 'n':
          direct = CharKey('.');
          break;
        case 'o':
          direct = CharKey('/');
          break;
        case 'X':
          direct = CharKey('=');
          break;
        default:
          if (fin >= 'p' && fin <= 'y') {
            direct = CharKey(static_cast<uint8_t>('0' + fin - 'p'));
          } else {
            b = LetterKey(static_cast<char>(fin));
          }
      }
      if (direct != 0 && (mods & kAlt)) {
        if (direct == 0x372A)
          direct = 0x3700;
        else if (direct == 0x4E2B)
          direct = 0x4E00;
        else if (direct == 0x4A2D)
          direct = 0x4A00;
      }
    } else {
      switch (fin) {
        case '~':
          if (p[0] == 27 && p.size() >= 3) {
            // modifyOtherKeys: ESC [ 27 ; m ; code ~
            direct = CodeWithMods(static_cast<uint32_t>(p[2]), ModsFromParam(p[1]), backspaceBs_);
          } else {
            mods = p.size() >= 2 ? ModsFromParam(p[1]) : 0;
            b = TildeKey(p[0], &mods);
          }
          break;
        case '^':
        case '@':
          mods = kCtrl;
          b = TildeKey(p[0], &mods);
          break;
        case 'u':
          direct = CodeWithMods(static_cast<uint32_t>(p[0]),
                                p.size() >= 2 ? ModsFromParam(p[1]) : 0, backspaceBs_);
          break;
        case 'Z':
          direct = key::kShiftTab;
          break;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt Shift-arrows
          b = LetterKey(static_cast<char>("ABCD"[fin - 'a']));
          break;
        default:
          mods = p.size() >= 2 ? ModsFromParam(p[1]) : 0;
          b = LetterKey(static_cast<char>(fin));
          // "ESC [ P" is not F1 without a modifier parameter (it is a delete-character
          // reply on some terminals); xterm sends F1 as ESC O P.
          if (fin >= 'P' && fin <= 'S' && p.size() < 2) b = Base::kNone;
      }
    }
    if (ss3 && fin >= 'a' && fin <= 'd') {
      // rxvt: ESC O a..d are Ctrl-arrows.
      b = LetterKey(static_cast<char>("ABCD"[fin - 'a']));
      mods |= kCtrl;
    }
    if (direct != 0) {
      out.push_back({direct, false});
    } else if (b != Base::kNone) {
      out.push_back({WithMods(b, mods), false});
    }
    return Step::kDone;
  }

  // ESC followed by a whole other key: that key with Alt.
  if (second == 0x1B) {
    if (buf_.size() == 2) {
      if (!final) return Step::kNeedMore;
      *used = 2;
      out.push_back({0x0100, false});  // Alt-Esc
      return Step::kDone;
    }
    // ESC ESC [ A: Alt with a cursor key.
    std::string saved = buf_;
    buf_.erase(0, 1);
    std::vector<KeyEvent> inner;
    size_t innerUsed = 0;
    Step s = DecodeEscape(final, &innerUsed, inner);
    buf_ = saved;
    if (s == Step::kNeedMore) return s;
    *used = innerUsed + 1;
    for (KeyEvent e : inner) {
      // The Alt word of the decoded key when it has one.
      for (Base b : {Base::kUp, Base::kDown, Base::kLeft, Base::kRight, Base::kHome, Base::kEnd,
                     Base::kPgUp, Base::kPgDn, Base::kIns, Base::kDel, Base::kCenter, Base::kTab,
                     Base::kEnter, Base::kBackspace}) {
        if (VariantsOf(b).plain == e.key) {
          e.key = VariantsOf(b).alt;
          break;
        }
      }
      for (int n = 1; n <= 12; ++n) {
        if (FunctionKey(n, KeyModifier::kNone) == e.key) e.key = FunctionKey(n, KeyModifier::kAlt);
      }
      if (e.key == key::kEsc) e.key = 0x0100;
      out.push_back(e);
    }
    return Step::kDone;
  }

  *used = 2;
  if (second < 0x80) {
    KeyWord k = CodeWithMods(second, kAlt, backspaceBs_);
    if (k == 0) k = CharKey(second);  // Alt with a key the PC gives no Alt word for
    out.push_back({k, false});
    return Step::kDone;
  }
  // ESC and a non-ASCII character: the character alone.
  *used = 1;
  return Step::kDone;
}

}  // namespace tres::platform
