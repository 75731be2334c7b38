/*
 * Feeds terminal byte sequences to the key decoder and checks the key words and the reports of
 * characters it could not deliver. The large table runs each input twice, whole and byte by byte,
 * since a terminal read may end anywhere inside a sequence. ParseControlSequence is then tested
 * alone for where a sequence ends, when it must wait and how much junk it drops. The last tests
 * cover state that a decoder keeps between calls: an open paste, a waiting ESC or half a UTF-8
 * character, added sequences and the backspace setting.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include "platform/csi_parser.h"

namespace tres::platform {
namespace {

// One row of the decoding table. The text in what is printed on failure and also becomes part of
// the test's name, so two rows must still differ once their punctuation has been replaced by
// underscores.
struct DecodeCase {
  const char* what;
  // Built from a string literal, which ends at the first zero byte; a row that needs a NUL in its
  // input would have to pass an explicit length.
  std::string bytes;
  std::vector<KeyWord> keys;
};

// Leaves out the unmappable events, which carry a refused character and no key. A row such as
// "unmappable is no key" therefore lists just the keys around the euro sign.
std::vector<KeyWord> Keys(const std::vector<KeyEvent>& events) {
  std::vector<KeyWord> out;
  for (const KeyEvent& e : events) {
    if (!e.unmappable) out.push_back(e.key);
  }
  return out;
}

// Comparing names instead of numbers makes a failed row print readable keys.
std::string Names(const std::vector<KeyWord>& keys) {
  std::string s;
  for (KeyWord k : keys) s += KeyName(k) + " ";
  return s;
}

class KeyDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecodeTable, BytesGiveKeyWords) {
  const DecodeCase& c = GetParam();
  KeyDecoder d;
  std::vector<KeyWord> got = Keys(d.DecodeAll(c.bytes));
  EXPECT_EQ(Names(got), Names(c.keys)) << c.what;
  // The same bytes arriving one at a time give the same keys (no flush in between).
  KeyDecoder slow;
  std::vector<KeyEvent> events;
  // One Feed per byte forces the decoder to hold every unfinished sequence itself. A flush inside
  // this loop would turn the ESC of an arrow key into the Esc key and leave the rest as plain
  // characters.
  for (char b : c.bytes) slow.Feed(std::string(1, b), events);
  // The end of input has to be announced, because a lone ESC or a bare "\x1b[" yields its key only
  // when no more bytes can follow.
  slow.Flush(events);
  EXPECT_EQ(Names(Keys(events)), Names(c.keys)) << c.what << " (byte by byte)";
}

// The high byte is the key's scan code and the low byte its character, as in 0x1E61 for a. Keys
// that type no character have a zero low byte.
const KeyWord kCtrlUp = 0x8D00, kCtrlDown = 0x9100, kAltUp = 0x9800, kAltHome = 0x9700;
const KeyWord kShiftF1 = 0x5400, kCtrlF5 = 0x6200, kAltF12 = 0x8C00, kShiftF3 = 0x5600;

// In xterm sequences the modifier parameter is one more than a sum of Shift 1, Alt 2 and Ctrl 4.
// So "1;5A" is Ctrl-Up, and "1;7A", Alt with Ctrl, is expected as Alt-Up. Some literals are split
// in two because a hex escape takes in every hex digit after it: "\xc3" followed directly by an a
// in the same literal would be read as one oversized escape. Keep such splits when adding rows.
INSTANTIATE_TEST_SUITE_P(
    Terminals, KeyDecodeTable,
    ::testing::Values(
        // Plain characters and control bytes.
        DecodeCase{"ascii", "aZ5 ~", {0x1E61, 0x2C5A, 0x0635, 0x3920, 0x297E}},
        DecodeCase{"ctrl letters", "\x01\x11\x03\x1a", {0x1E01, 0x1011, key::kCtrlC, 0x2C1A}},
        DecodeCase{"enter tab del", "\r\t\x7f", {key::kEnter, key::kTab, key::kBackspace}},
        DecodeCase{"lf is ctrl-enter", "\n", {key::kCtrlEnter}},
        DecodeCase{"bs is ctrl-backspace", "\x08", {key::kCtrlBackspace}},
        DecodeCase{"ctrl-backslash is break", "\x1c", {key::kBreak}},
        DecodeCase{"lone esc", "\x1b", {key::kEsc}},
        // xterm (normal and application cursor mode), also what tmux sends.
        DecodeCase{"xterm arrows",
                   "\x1b[A\x1b[B\x1b[C\x1b[D",
                   {key::kUp, key::kDown, key::kRight, key::kLeft}},
        DecodeCase{"ss3 arrows",
                   "\x1bOA\x1bOB\x1bOC\x1bOD",
                   {key::kUp, key::kDown, key::kRight, key::kLeft}},
        DecodeCase{"xterm home end",
                   "\x1b[H\x1b[F\x1bOH\x1bOF",
                   {key::kHome, key::kEnd, key::kHome, key::kEnd}},
        DecodeCase{"vt220 editing keys",
                   "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                   {key::kHome, key::kIns, key::kDel, key::kEnd, key::kPgUp, key::kPgDn}},
        DecodeCase{"rxvt home end", "\x1b[7~\x1b[8~", {key::kHome, key::kEnd}},
        DecodeCase{
            "xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
        DecodeCase{
            "F5-F12",
            "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
            {key::kF5, key::kF6, key::kF7, key::kF8, key::kF9, key::kF10, key::kF11, key::kF12}},
        DecodeCase{"rxvt F1-F4",
                   "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
                   {key::kF1, key::kF2, key::kF3, key::kF4}},
        DecodeCase{"xterm modified F keys",
                   "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[1;3P",
                   {kShiftF1, kCtrlF5, kAltF12, key::kAltF1}},
        DecodeCase{"ctrl cursor keys",
                   "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
                   {kCtrlUp, kCtrlDown, key::kCtrlLeft, key::kCtrlRight, key::kCtrlHome,
                    key::kCtrlEnd, key::kCtrlPgUp, key::kCtrlPgDn}},
        DecodeCase{"ctrl ins del", "\x1b[2;5~\x1b[3;5~", {0x9200, 0x9300}},
        DecodeCase{"alt cursor keys", "\x1b[1;3A\x1b[1;3H\x1b[6;3~", {kAltUp, kAltHome, 0xA100}},
        DecodeCase{"shift arrows stay arrows", "\x1b[1;2A\x1b[1;2D", {key::kUp, key::kLeft}},
        DecodeCase{"alt wins over ctrl", "\x1b[1;7A", {kAltUp}},
        DecodeCase{"keypad 5", "\x1b[E\x1bOE\x1b[1;5E", {0x4C00, 0x4C00, 0x8F00}},
        DecodeCase{"shift-tab", "\x1b[Z", {key::kShiftTab}},
        DecodeCase{"application keypad",
                   "\x1bOM\x1bOj\x1bOk\x1bOm\x1bOp\x1bOy",
                   {key::kEnter, 0x372A, 0x4E2B, 0x4A2D, 0x0B30, 0x0A39}},
        DecodeCase{
            "application keypad characters",
            "\x1bOl\x1bOn\x1bOo\x1bOX\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx",
            {CharKey(','), CharKey('.'), CharKey('/'), CharKey('='), CharKey('1'), CharKey('2'),
             CharKey('3'), CharKey('4'), CharKey('5'), CharKey('6'), CharKey('7'), CharKey('8')}},
        DecodeCase{"alt with the keypad",
                   "\x1bO3j\x1bO3k\x1bO3m\x1bO3p",
                   {0x3700, 0x4E00, 0x4A00, 0x0B30}},
        // CSI u and modifyOtherKeys report the keys terminals otherwise merge.
        DecodeCase{"csi u ctrl-enter and ctrl-backspace",
                   "\x1b[13;5u\x1b[127;5u",
                   {key::kCtrlEnter, key::kCtrlBackspace}},
        DecodeCase{"csi u letters",
                   "\x1b[113;5u\x1b[120;3u\x1b[97;2u",
                   {CtrlKey('Q'), key::kAltX, CharKey('A')}},
        // Shift capitalises a to z, both ends included, and nothing beyond them.
        DecodeCase{"csi u shift letters and their neighbours",
                   "\x1b[97;2u\x1b[122;2u\x1b[96;2u\x1b[123;2u\x1b[49;2u",
                   {CharKey('A'), CharKey('Z'), CharKey('`'), CharKey('{'), CharKey('1')}},
        DecodeCase{"modify other keys", "\x1b[27;5;13~\x1b[27;5;9~", {key::kCtrlEnter, 0x9400}},
        // Linux console.
        DecodeCase{"linux F1-F5",
                   "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                   {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5}},
        DecodeCase{"linux keypad 5", "\x1b[G", {0x4C00}},
        DecodeCase{"linux shift-F3 shift-F10", "\x1b[25~\x1b[34~", {kShiftF3, 0x5D00}},
        // rxvt modifier finals.
        DecodeCase{
            "rxvt ctrl and shift", "\x1b[5^\x1b[3$\x1bOa", {key::kCtrlPgUp, key::kDel, kCtrlUp}},
        // Alt by an ESC prefix.
        DecodeCase{"alt letters",
                   "\x1bx\x1bX\x1bh\x1b"
                   "7",
                   {key::kAltX, key::kAltX, key::kAltH, AltKey('7')}},
        DecodeCase{"alt specials",
                   "\x1b\r\x1b\x7f\x1b\t\x1b-\x1b=",
                   {0x1C00, 0x0E00, 0xA500, 0x8200, 0x8300}},
        DecodeCase{"alt with a sequence", "\x1b\x1b[A\x1b\x1bOP", {kAltUp, key::kAltF1}},
        DecodeCase{"alt-esc", "\x1b\x1b", {0x0100}}, DecodeCase{"alt-[ alone", "\x1b[", {0x1A00}},
        DecodeCase{"alt-O alone", "\x1bO", {AltKey('O')}},
        // UTF-8 outside ASCII.
        DecodeCase{
            "utf-8 to cp437", "\xc3\xbc\xc3\x89\xc2\xa3\xce\xb1", {0x0081, 0x0090, 0x009C, 0x00E0}},
        // Decomposed letters (a combining accent after the letter) are one character.
        DecodeCase{"combining accents compose",
                   "e\xcc\x81u\xcc\x88N\xcc\x83"
                   "c\xcc\xa7"
                   "A\xcc\x8a",
                   {0x0082, 0x0081, 0x00A5, 0x0087, 0x008F}},
        DecodeCase{"accents without a composed letter are dropped",
                   "x\xcc\x81-\xcc\x88\xcc\x81",
                   {CharKey('x'), CharKey('-')}},
        DecodeCase{"unmappable is no key",
                   "a\xe2\x82\xac"
                   "b",
                   {0x1E61, 0x3062}},
        // Bytes that belong to nothing.
        DecodeCase{"stray continuation bytes",
                   "\x80\xbf"
                   "a",
                   {0x1E61}},
        DecodeCase{"cut utf-8 then ascii",
                   "\xc3"
                   "a",
                   {0x1E61}},
        DecodeCase{"overlong utf-8",
                   "\xc0\xaf"
                   "a",
                   {0x1E61}},
        DecodeCase{"unknown csi finals", "\x1b[200~x\x1b[201~\x1b[I\x1b[O\x1b[99~", {CharKey('x')}},
        // Bracketed paste: characters only, line breaks and tabs inside become one blank.
        DecodeCase{"paste line breaks and tabs are blanks",
                   "\x1b[200~ab\r\n\r\ncd\tef\x1b[201~",
                   {CharKey('a'), CharKey('b'), CharKey(' '), CharKey('c'), CharKey('d'),
                    CharKey(' '), CharKey('e'), CharKey('f')}},
        DecodeCase{"paste breaks at its ends are nothing, keys after it are keys",
                   "\x1b[200~\r\nab\r\n\x1b[201~\r\n",
                   {CharKey('a'), CharKey('b'), key::kEnter, key::kCtrlEnter}},
        DecodeCase{"paste control bytes dropped",
                   "\x1b[200~a\x03\x7f\x1b[201~\x03",
                   {CharKey('a'), key::kCtrlC}},
        DecodeCase{"private replies",
                   "\x1b[?1;2c\x1b[<0;10;5M"
                   "q",
                   {CharKey('q')}},
        DecodeCase{"incomplete csi at the end", "a\x1b[1;5", {0x1E61}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      // Test names may hold only letters, digits and underscores, and must be unique within the
      // suite. "alt-[ alone" becomes alt___alone and "alt-O alone" becomes alt_O_alone, which
      // still differ. The cast is needed because isalnum is undefined for negative char values.
      std::string n;
      for (char c : std::string(info.param.what))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// The sequence parser on its own: where a sequence ends, what waits and what is junk.
TEST(ControlSequenceParser, SplitsParametersAndFinalsAndKnowsWhatIsIncomplete) {
  using Kind = ControlSequence::Kind;
  // The expected kind, parameters and final byte count only in rows that end in kComplete; in the
  // others they merely fill the initialiser.
  struct Case {
    const char* what;
    std::string bytes;
    // An input to the parser: true means that no more bytes will come. The same "\x1b[1;5" gives
    // kNeedMore with false and kJunk with true, and "\x1b[[" goes from waiting to a complete
    // sequence whose final byte is the second bracket.
    bool final;
    ParseResult result;
    Kind kind;
    std::vector<int> params;
    bool privateReply;
    // The expected last byte of the sequence, not to be confused with the flag above. A sequence
    // without parameters still reports one parameter of 0, and a number too large is held at
    // 100000.
    uint8_t fin;
    size_t length;  // of a complete sequence, or the bytes junk drops
  };
  const Case cases[] = {
      {"plain csi", "\x1b[A", false, ParseResult::kComplete, Kind::kCsi, {0}, false, 'A', 3},
      {"params", "\x1b[1;5Ax", false, ParseResult::kComplete, Kind::kCsi, {1, 5}, false, 'A', 6},
      {"empty params are 0",
       "\x1b[;;3~",
       false,
       ParseResult::kComplete,
       Kind::kCsi,
       {0, 0, 3},
       false,
       '~',
       6},
      {"sub-params ignored",
       "\x1b[97:65;2u",
       false,
       ParseResult::kComplete,
       Kind::kCsi,
       {97, 2},
       false,
       'u',
       10},
      {"numbers stop growing",
       "\x1b[99999999u",
       false,
       ParseResult::kComplete,
       Kind::kCsi,
       {100000},
       false,
       'u',
       11},
      {"intermediates", "\x1b[1 q", false, ParseResult::kComplete, Kind::kCsi, {1}, false, 'q', 5},
      {"private reply",
       "\x1b[?1;2c",
       false,
       ParseResult::kComplete,
       Kind::kCsi,
       {1, 2},
       true,
       'c',
       7},
      {"ss3", "\x1bO5A", false, ParseResult::kComplete, Kind::kSs3, {5}, false, 'A', 4},
      {"linux F key",
       "\x1b[[C",
       false,
       ParseResult::kComplete,
       Kind::kLinuxFunction,
       {0},
       false,
       'C',
       4},
      {"linux prefix at the end",
       "\x1b[[",
       true,
       ParseResult::kComplete,
       Kind::kCsi,
       {0},
       false,
       '[',
       3},
      {"rxvt shift",
       "\x1b[5$",
       false,
       ParseResult::kComplete,
       Kind::kRxvtShift,
       {5},
       false,
       '$',
       4},
      {"bare dollar is an intermediate",
       "\x1b[$x",
       false,
       ParseResult::kComplete,
       Kind::kCsi,
       {0},
       false,
       'x',
       4},
      {"waits", "\x1b[1;5", false, ParseResult::kNeedMore, Kind::kCsi, {}, false, 0, 0},
      {"linux prefix waits", "\x1b[[", false, ParseResult::kNeedMore, Kind::kCsi, {}, false, 0, 0},
      {"cut short for good", "\x1b[1;5", true, ParseResult::kJunk, Kind::kCsi, {}, false, 0, 5},
      {"bare introducer", "\x1bO", true, ParseResult::kBare, Kind::kCsi, {}, false, 0, 0},
      {"control byte inside",
       "\x1b[1\x01A",
       false,
       ParseResult::kJunk,
       Kind::kCsi,
       {},
       false,
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlSequence seq;
    ASSERT_EQ(ParseControlSequence(c.bytes, c.final, &seq), c.result);
    // Junk tells the caller how far to skip. A sequence cut short for good drops all its 5 bytes,
    // while a control byte inside drops just the 2 of the introducer and leaves the rest to be
    // read again.
    if (c.result == ParseResult::kJunk) {
      EXPECT_EQ(seq.length, c.length);
    }
    // A waiting or bare result has no sequence to describe, so nothing more is compared.
    if (c.result != ParseResult::kComplete) continue;
    EXPECT_EQ(seq.kind, c.kind);
    EXPECT_EQ(seq.params, c.params);
    EXPECT_EQ(seq.privateReply, c.privateReply);
    EXPECT_EQ(seq.final, c.fin);
    EXPECT_EQ(seq.length, c.length);
  }
}

TEST(KeyDecoder, PasteWithoutClosingBracketEndsOnRequest) {
  KeyDecoder d;
  std::vector<KeyEvent> events;
  // The trailing line break gives no blank yet: a break counts only once more text follows it, and
  // here the paste ends first.
  d.Feed("\x1b[200~ab\r", events);
  EXPECT_TRUE(d.InPaste());
  d.EndPaste();
  // The same byte that was a line break inside the paste is the Enter key once EndPaste has been
  // called.
  d.Feed("\r", events);
  EXPECT_EQ(Names(Keys(events)), Names({CharKey('a'), CharKey('b'), key::kEnter}));
}

// A paste of a whole file gives the characters a field can hold and one beep, not a beep for
// every character the field refuses; the next paste starts afresh.
TEST(KeyDecoder, LongPasteIsCutWithOneBeep) {
  KeyDecoder d;
  const std::string text(KeyDecoder::kMaxPasteChars + 5000, 'x');
  std::vector<KeyEvent> events = d.DecodeAll("\x1b[200~" + text + "\x1b[201~\x1b[200~ab\x1b[201~");
  size_t chars = 0, beeps = 0;
  // The conditional picks the counter itself, so each event adds one to either beeps or chars.
  for (const KeyEvent& e : events) (e.unmappable ? beeps : chars) += 1;
  // The 2 are the a and b of the second paste: they arrive only if the count starts again at zero
  // for each paste.
  EXPECT_EQ(chars, KeyDecoder::kMaxPasteChars + 2);
  EXPECT_EQ(beeps, 1u);
  EXPECT_EQ(events.back().key, CharKey('b'));
}

TEST(KeyDecoder, UnmappableCharacterIsReported) {
  KeyDecoder d;
  std::vector<KeyEvent> ev = d.DecodeAll("\xe2\x82\xac");  // euro sign: not in CP437
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].unmappable);
  // The refused code point travels in the event, which is where DroppedText can find the number it
  // names.
  EXPECT_EQ(ev[0].dropped, U'\u20AC');
  // Glyphs whose CP437 code is a control code cannot be typed as characters either.
  ev = d.DecodeAll("\xe2\x98\xba");  // smiley, CP437 0x01
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].unmappable);
}

// What the message line says of what a piece of input left out.
TEST(KeyDecoder, DroppedTextNamesWhatWasLeftOut) {
  KeyDecoder d;
  // The euro sign lies beyond the limit, so the expected text speaks of the cut alone and does not
  // list U+20AC as well.
  const std::string longPaste =
      "\x1b[200~" + std::string(KeyDecoder::kMaxPasteChars + 3, 'x') + "\xe2\x82\xac\x1b[201~";
  const struct {
    std::string input;
    const char* text;
  } cases[] = {
      {"abc", ""},
      {"a\xe2\x82\xac", "U+20AC cannot be stored: code page 437 has no such character"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80",
       "3 characters cannot be stored: U+65E5 U+672C U+1F600 (code page 437 has none of them)"},
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
       "5 characters cannot be stored: U+20AC U+20AC U+20AC U+20AC ... (code page 437 has none "
       "of them)"},
      {longPaste, "a paste gives at most 256 characters: the rest was left out"},
  };
  // One decoder serves all rows, so each input must leave no open state behind. The wording
  // depends on the count: one character gets its own sentence, three are listed in full, and five
  // show four code points and an ellipsis. Repeated characters are counted each time.
  for (const auto& c : cases) EXPECT_EQ(DroppedText(d.DecodeAll(c.input)), c.text) << c.input;
}

TEST(KeyDecoder, EscWaitsForTheRestOfASequence) {
  KeyDecoder d;
  std::vector<KeyEvent> ev;
  // ESC alone may be the Esc key or the start of a sequence, so nothing is delivered and Pending
  // tells the caller that a Flush could be due.
  d.Feed("\x1b", ev);
  EXPECT_TRUE(ev.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed("[1;", ev);
  EXPECT_TRUE(ev.empty());
  d.Feed("5A", ev);
  EXPECT_EQ(Keys(ev), (std::vector<KeyWord>{0x8D00}));
  EXPECT_FALSE(d.Pending());
  // A UTF-8 character split between reads.
  ev.clear();
  // The first byte of a two-byte character also has to wait; with 0xA9 it makes e-acute, code
  // 0x82.
  d.Feed("\xc3", ev);
  EXPECT_TRUE(ev.empty());
  d.Feed("\xa9", ev);
  EXPECT_EQ(Keys(ev), (std::vector<KeyWord>{0x0082}));
}

TEST(KeyDecoder, RunawaySequenceIsDropped) {
  KeyDecoder d;
  std::vector<KeyEvent> ev;
  d.Feed("\x1b[" + std::string(100, '1'), ev);
  // An x is a valid final byte, so a parser still collecting digits would swallow it as the end of
  // the sequence. It arrives as a key only if the runaway has been given up before.
  d.Feed("x", ev);
  d.Flush(ev);
  // Whatever the junk decodes to, it ends and the next key arrives.
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().key, CharKey('x'));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, TerminalDescriptionSequencesWin) {
  KeyDecoder d;
  // Without this call the sequence means F1, as the rxvt row of the table shows; "\x1b[12~", which
  // is not redefined, stays F2.
  d.AddSequence("\x1b[11~", key::kF12);  // a terminal that numbers its keys its own way
  // This one replaces the keypad's 7.
  d.AddSequence("\x1bOw", key::kF11);
  d.AddSequence("x", key::kF1);  // not an escape sequence: ignored
  EXPECT_EQ(Keys(d.DecodeAll("\x1b[11~\x1bOw\x1b[12~x")),
            (std::vector<KeyWord>{key::kF12, key::kF11, key::kF2, CharKey('x')}));
}

TEST(KeyDecoder, BackspaceSendingBs) {
  KeyDecoder d;
  // With this setting 0x08 is Backspace instead of Ctrl-Backspace, and 0x7F remains Backspace too.
  d.SetBackspaceSendsBs(true);
  EXPECT_EQ(Keys(d.DecodeAll("\x08\x7f")),
            (std::vector<KeyWord>{key::kBackspace, key::kBackspace}));
}

TEST(KeyDecoder, NonUtf8TerminalCharacters) {
  struct Case {
    std::string bytes;
    std::vector<KeyWord> keys;
  };
  const std::vector<Case> cases = {
      {"\xfc\xe9", {0x0081, 0x0082}},  // Latin-1 u and e with accents
      {"\xe9"
       "a",
       {0x0082, CharKey('a')}},  // a Latin-1 lead-like byte before ASCII
      // The locale says C but the terminal sends UTF-8: e-acute, n-tilde, then a-grave.
      {"\xc3\xa9\xc3\xb1", {0x0082, 0x00A4}},
      {"\xc3\xa0", {0x0085}},
  };
  for (const Case& c : cases) {
    // Without UTF-8 a high byte is read as Latin-1 unless it forms a valid UTF-8 sequence with the
    // bytes after it. 0xE9 before an a stands alone as e-acute, while 0xC3 0xA9 is one e-acute and
    // not two Latin-1 characters.
    KeyDecoder d(/*utf8=*/false);
    EXPECT_EQ(Keys(d.DecodeAll(c.bytes)), c.keys) << c.bytes;
  }
  // A UTF-8 character split between reads is still one character.
  KeyDecoder d(/*utf8=*/false);
  std::vector<KeyEvent> ev;
  // 0xC3 is a Latin-1 letter by itself, yet it must wait, since the next read may complete a UTF-8
  // pair; 0xBC then makes u-umlaut, code 0x81.
  d.Feed("\xc3", ev);
  EXPECT_TRUE(ev.empty());
  d.Feed("\xbc", ev);
  EXPECT_EQ(Keys(ev), (std::vector<KeyWord>{0x0081}));
}

}  // namespace
}  // namespace tres::platform
