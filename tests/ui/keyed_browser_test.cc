/*
 * Runs a keyed list browser over an in-memory map and checks which page is shown, which row is
 * highlighted, and which errors and commands come out. Process turns scripted keys into moves, and
 * the browser calls back into the map class to step through keys, read records and build row
 * texts. The tests then read the result off the virtual console. OnWait callbacks run in order
 * whenever the queued keys are used up, which lets a test change the map or its failure flags
 * between two keys.
 */
#include "ui/keyed_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/ui_fixture.h"

namespace tres::ui {
namespace {

namespace key = platform::key;
using platform::VirtualConsole;

// A key of entries in a std::map, with records that can be locked, missing or unreadable.
class MapBrowser : public KeyedBrowser {
 public:
  // Interior columns 3..22 (20 wide), rows 4..8 (5 rows); rows of 30 characters.
  explicit MapBrowser(const Context& ctx) : KeyedBrowser(ctx, 3, 4, 22, 8, Colours(), 30) {
    AddVerticalScrollBar();
  }

  // The select colour 0x1F differs from the 0x5F of ordinary rows, so the tests can find the
  // highlighted row by its attribute alone.
  static const ColourSet& Colours() {
    static ColourSet c = [] {
      ColourSet s = MainListColours();
      s.select = {0x1F, 0x70};
      return s;
    }();
    return c;
  }

  std::map<std::string, int32_t> keys;
  // These hold record references, not keys: a record can be unreadable while its key is still in
  // the map, as in a file whose index and data disagree.
  std::set<int32_t> locked, missing, fatal;
  bool walkFatal = false, walkLocked = false;
  int afterDraws = 0;
  // Counts calls of SourceRead, failed ones included; the queued-keys test measures its page reads
  // with it.
  int reads = 0;
  int32_t lastRead = 0;

  // Adds to the map without clearing it, so keys outside 1..n stay.
  void Fill(int n) {
    for (int i = 1; i <= n; ++i) keys[Key(i)] = i;
  }
  // The leading zero keeps text order equal to number order up to 99; K100 would sort between K10
  // and K11.
  static std::string Key(int i) { return (i < 10 ? "K0" : "K") + std::to_string(i); }
  std::string Row(int i) const { return RowText(Key(i)).substr(0, 20); }
  // Two blanks, the key, a blank and 23 letters make 29 characters for a two-digit key. The key
  // therefore starts at screen column 5, where Shown looks for it.
  static std::string RowText(const std::string& k) { return "  " + k + " abcdefghijklmnopqrstuvw"; }

 protected:
  // A raised flag wins over the result of the step, and fatal wins over locked.
  StepStatus Check(bool found) {
    if (walkFatal) return StepStatus::kFatal;
    if (walkLocked) return StepStatus::kFileLocked;
    return found ? StepStatus::kFound : StepStatus::kEnd;
  }
  // The entry is filled in before the flags are looked at, so a step reported as locked may
  // already have changed e.
  StepStatus Set(std::map<std::string, int32_t>::const_iterator it, BrowseEntry& e) {
    if (it == keys.end()) return Check(false);
    e = {it->first, it->second};
    return Check(true);
  }
  StepStatus SourceFirst(BrowseEntry& e) override { return Set(keys.begin(), e); }
  // The empty map is handled apart because std::prev of begin() is undefined.
  StepStatus SourceLast(BrowseEntry& e) override {
    return keys.empty() ? Check(false) : Set(std::prev(keys.end()), e);
  }
  // The search is by key and not by a kept iterator, so stepping on still works after the current
  // key has been erased. The step back below works the same way.
  StepStatus SourceNext(BrowseEntry& e) override { return Set(keys.upper_bound(e.key), e); }
  StepStatus SourcePrev(BrowseEntry& e) override {
    auto it = keys.lower_bound(e.key);
    if (it == keys.begin()) return Check(false);
    return Set(std::prev(it), e);
  }
  // Finds the key itself or, when it is gone, the next one: with K08 erased, a search for K08
  // gives K09.
  StepStatus SourceFind(BrowseEntry& e) override { return Set(keys.lower_bound(e.key), e); }
  ReadStatus SourceRead(const BrowseEntry& e) override {
    ++reads;
    lastRead = e.ref;
    if (fatal.count(e.ref)) return ReadStatus::kFatal;
    if (missing.count(e.ref)) return ReadStatus::kMissing;
    if (locked.count(e.ref)) return ReadStatus::kLocked;
    return ReadStatus::kOk;
  }
  // The row is made from the reference alone, with -1 standing for a locked record. A key such as
  // K07A with reference 40 would thus be drawn as K40.
  std::string BuildRow(int32_t ref) override {
    if (ref == -1) return " Record is Locked. ";
    return RowText(Key(ref));
  }
  // Positions count from 0: with twelve keys K01 is at 0 and K12 at 11, which is also the maximum.
  long ScrollPosition(const BrowseEntry& e, long* max) override {
    *max = static_cast<long>(keys.size()) - 1;
    return std::distance(keys.begin(), keys.lower_bound(e.key));
  }
  void AfterDraw() override { ++afterDraws; }
};

class BrowserTest : public testing::UiTest {
 protected:
  // The rows shown, as the key numbers of their entries (0 for an empty row), and the
  // highlighted row (1-based, 0 when none).
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int row = 4; row <= 8; ++row) {
      // Reads the three characters of the key. A locked row has no K in this column, so it counts
      // as 0 just like an empty one.
      const std::string t = vc.Text(row, 5, 3);
      out.push_back(t[0] == 'K' ? std::stoi(t.substr(1)) : 0);
    }
    return out;
  }
  int Highlighted() const {
    for (int row = 4; row <= 8; ++row) {
      // Window rows 4..8 become 1..5. Checking the first column is enough here; the first test
      // checks the full width.
      if (vc.Attr(row, 3) == 0x1F) return row - 3;
    }
    return 0;
  }
  MapBrowser b{ctx};
};

TEST_F(BrowserTest, FirstPageWithHighlightAndScrollBar) {
  b.Fill(12);
  vc.Keys("Esc");
  EXPECT_EQ(b.Process(), cmd::kQuit);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(vc.Text(4, 3, 20), b.Row(1));
  EXPECT_EQ(Highlighted(), 1);
  EXPECT_TRUE(AllAttr(4, 3, 20, 0x1F));
  EXPECT_TRUE(AllAttr(5, 3, 20, 0x5F));
  EXPECT_EQ(vc.Cell(4, 23).ch, 178);
  EXPECT_EQ(vc.Cell(5, 23).ch, 176);
  EXPECT_EQ(b.CurrentEntry(), (BrowseEntry{"K01", 1}));
  EXPECT_EQ(b.CurrentRef(), 1);
  EXPECT_GE(b.afterDraws, 1);
}

TEST_F(BrowserTest, Movement) {
  b.Fill(12);
  struct Case {
    const char* keys;
    std::vector<int> shown;
    int highlighted;
  };
  // Twelve records in five rows: a second PgDn finds just two more, so the page is filled back to
  // 8..12, and a third moves the highlight to the last row. Moving up past the top row shifts the
  // page by one record.
  const Case cases[] = {
      {"Down Down", {1, 2, 3, 4, 5}, 3},
      {"Down Down Down Down Down Down", {3, 4, 5, 6, 7}, 5},
      {"Ctrl-X Ctrl-Z Up", {1, 2, 3, 4, 5}, 2},
      {"PgDn", {6, 7, 8, 9, 10}, 1},
      {"PgDn PgDn", {8, 9, 10, 11, 12}, 1},
      {"PgDn PgDn PgDn", {8, 9, 10, 11, 12}, 5},
      {"Ctrl-C Ctrl-R", {1, 2, 3, 4, 5}, 1},
      {"Ctrl-PgDn", {8, 9, 10, 11, 12}, 5},
      {"Ctrl-Q Ctrl-C Up Up Up Up Up", {7, 8, 9, 10, 11}, 1},
      {"Ctrl-PgDn Ctrl-PgUp", {1, 2, 3, 4, 5}, 1},
      {"Ctrl-PgDn Ctrl-Q r", {1, 2, 3, 4, 5}, 1},
      {"Up", {1, 2, 3, 4, 5}, 1},
  };
  for (const Case& c : cases) {
    // The browser keeps its place between passes, so without this a case would start where the
    // last one stopped.
    b.Restart();
    vc.Keys(c.keys);
    vc.Keys("Esc");
    b.Process();
    EXPECT_EQ(Shown(), c.shown) << c.keys;
    EXPECT_EQ(Highlighted(), c.highlighted) << c.keys;
  }
}

TEST_F(BrowserTest, ShortFileFillsPartOfThePage) {
  b.Fill(3);
  // No further page exists, so PgDn goes to the last record, and Down has nowhere left to go.
  vc.Keys("PgDn Down Esc");
  b.Process();
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 0, 0}));
  EXPECT_EQ(Highlighted(), 3);
  EXPECT_TRUE(AllAttr(7, 3, 20, 0x5F));
}

TEST_F(BrowserTest, SidewaysScrolling) {
  b.Fill(2);
  const std::string full = MapBrowser::RowText("K01") + " ";  // 29 characters, shown in 30
  struct Case {
    const char* keys;
    int offset;
  };
  for (const Case& c :
       {Case{"Right", 1}, Case{"Right Right Left", 1}, Case{"Left", 0}, Case{"End", 10},
        Case{"End Right", 10}, Case{"Ctrl-Q Ctrl-D Home", 0}, Case{"Ctrl-D Ctrl-D", 2}}) {
    // The offset outlives a pass and has to be reset. Its largest value is 30 - 20 = 10, which is
    // where End stops and Right has no more effect.
    vc.Keys("Home");
    vc.Keys(c.keys);
    vc.Keys("Esc");
    b.Process();
    EXPECT_EQ(b.HScrollOffset(), c.offset) << c.keys;
    EXPECT_EQ(vc.Text(4, 3, 20), full.substr(static_cast<size_t>(c.offset), 20)) << c.keys;
  }
}

TEST_F(BrowserTest, LockedRowsAndSelecting) {
  b.Fill(6);
  b.locked.insert(2);
  vc.Keys("Down");
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(5, 3, 20), " Record is Locked.  ");
    EXPECT_EQ(b.CurrentRef(), -1);
    EXPECT_EQ(b.CurrentEntry().ref, 2);  // the record itself is still known
    vc.ClearSound();
    vc.Keys("Enter");  // still locked: error beep, the list stays
  });
  vc.OnWait([&] {
    EXPECT_EQ(vc.Beeps().size(), 1u);
    EXPECT_EQ(b.PeekLastError(), 0);  // 2xxxx errors are cleared after the beep
    // Unlocking alone leaves the drawn row as it was; the record is read again when the list is
    // rebuilt.
    b.locked.clear();
    vc.Keys("+");  // rebuild: read again
  });
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(5, 3, 20), b.Row(2));
    EXPECT_EQ(b.CurrentRef(), 2);
    vc.Keys("Enter");
  });
  EXPECT_EQ(b.Process(), cmd::kSelect);
  // Selecting reads the record once more, so the last one read is the one chosen and not the last
  // row drawn.
  EXPECT_EQ(b.lastRead, 2);
}

TEST_F(BrowserTest, SelectedRecordThatVanishedIsReportedAndDropped) {
  b.Fill(6);
  std::vector<uint16_t> errors;
  b.SetErrorProc([&](uint16_t code, std::string_view) { errors.push_back(code); });
  vc.Keys("Down");
  vc.OnWait([&] {
    // The missing reference makes the read on Enter fail, and erasing the key keeps the record out
    // of the rebuilt page. K03 moves up into the highlighted row.
    b.missing.insert(2);
    b.keys.erase("K02");
    vc.Keys("Enter Esc");
  });
  EXPECT_EQ(b.Process(), cmd::kQuit);
  EXPECT_EQ(errors, std::vector<uint16_t>{err::kRecordGone});
  EXPECT_EQ(Shown(), (std::vector<int>{1, 3, 4, 5, 6}));
  EXPECT_EQ(Highlighted(), 2);
}

TEST_F(BrowserTest, EmptyKeyEndsProcessWithTheErrorCommand) {
  vc.ClearSound();
  EXPECT_EQ(b.Process(), cmd::kError);
  EXPECT_EQ(b.GetLastError(), err::kNoRecords);
  // GetLastError clears the error as it returns it, unlike PeekLastError, so the second call gives
  // 0.
  EXPECT_EQ(b.GetLastError(), 0);
  EXPECT_EQ(vc.Beeps().size(), 1u);
  EXPECT_EQ(b.CurrentRef(), 0);
  EXPECT_TRUE(b.PageEmpty());
}

TEST_F(BrowserTest, PendingErrorEndsTheNextPassAndAnEmptyKeyIsReadAgain) {
  b.Draw();  // the empty key raises 6003 before any Process
  EXPECT_EQ(b.Process(), cmd::kError);
  // Taking the error here also clears it, so it no longer stands in the way of the next pass.
  EXPECT_EQ(b.GetLastError(), err::kNoRecords);
  b.Fill(2);  // a record was added meanwhile: the next pass reads the page again
  vc.Keys("Down Esc");
  EXPECT_EQ(b.Process(), cmd::kQuit);
  EXPECT_EQ(b.CurrentEntry().ref, 2);
}

TEST_F(BrowserTest, FatalReadEndsProcess) {
  b.Fill(12);
  // Record 7 is on the second page, so the first page appears normally and PgDn meets the failure.
  b.fatal.insert(7);
  vc.Keys("PgDn");
  EXPECT_EQ(b.Process(), cmd::kError);
  EXPECT_EQ(b.GetLastError(), err::kFatalAccess);
}

TEST_F(BrowserTest, LockedFileWhileWalkingBeepsAndGoesOn) {
  b.Fill(12);
  std::vector<uint16_t> errors;
  b.SetErrorProc([&](uint16_t code, std::string_view) { errors.push_back(code); });
  vc.Keys("Ctrl-PgDn");
  vc.OnWait([&] {
    // Raised only once the last page is drawn, so the failing step is the one PgUp makes. The page
    // must then stay as it was.
    b.walkLocked = true;
    vc.Keys("PgUp");
  });
  vc.OnWait([&] {
    b.walkLocked = false;
    vc.Keys("Esc");
  });
  EXPECT_EQ(b.Process(), cmd::kQuit);
  EXPECT_EQ(errors, std::vector<uint16_t>{err::kFileLocked});
  EXPECT_EQ(Shown(), (std::vector<int>{8, 9, 10, 11, 12}));
}

TEST_F(BrowserTest, RebuildAroundTheCurrentRecord) {
  b.Fill(12);
  vc.Keys("PgDn Down Down Esc");  // K08 current on row 3
  b.Process();
  b.keys.erase("K08");
  b.keys["K07A"] = 40;  // a new record before it
  // The search for the erased K08 gives K09, which takes over its row, the third, although a new
  // record now precedes it.
  b.RequestRebuild();
  vc.Keys("Esc");
  b.Process();
  EXPECT_EQ(b.CurrentEntry(), (BrowseEntry{"K09", 9}));
  EXPECT_EQ(Highlighted(), 3);
  // SetCurrent: an edited record found again by its key.
  b.SetCurrent({"K02", 2});
  vc.Keys("Esc");
  b.Process();
  EXPECT_EQ(b.CurrentEntry(), (BrowseEntry{"K02", 2}));
  // Everything from the current entry on is gone: the last entry becomes current.
  for (int i = 2; i <= 12; ++i) b.keys.erase(MapBrowser::Key(i));
  // K01 and K07A are left. The search from K02 lands on K07A, the next key and also the last.
  b.RequestRebuild();
  vc.Keys("Esc");
  b.Process();
  EXPECT_EQ(b.CurrentEntry().key, "K07A");
}

TEST_F(BrowserTest, KeyHookMovesTheHighlightOrRebuildsAroundTheMiddleRow) {
  b.Fill(20);
  std::vector<KeyWord> hooked;
  // The hook gets the keys that the browser has no command for, which is why Esc is not in the
  // list. MoveTo highlights K04 where it stands on the page, but puts K12, which is off the page,
  // on the middle row of 10..14.
  b.SetKeyHook([&](KeyedBrowser& br, KeyWord k) {
    hooked.push_back(k);
    if (platform::KeyChar(k) == 'a') br.MoveTo({"K04", 4});
    if (platform::KeyChar(k) == 'b') br.MoveTo({"K12", 12});
    if (k == key::kCtrlBackspace) br.GoFirst();
    return true;
  });
  vc.Type("a");
  vc.OnWait([&] {
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Highlighted(), 4);
    vc.Type("b");
  });
  vc.OnWait([&] {
    EXPECT_EQ(Shown(), (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(Highlighted(), 3);
    vc.Keys("Ctrl-Backspace Backspace Space Esc");
  });
  b.Process();
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(hooked,
            (std::vector<KeyWord>{platform::CharKey('a'), platform::CharKey('b'),
                                  key::kCtrlBackspace, key::kBackspace, platform::CharKey(' ')}));
}

// Keys queued faster than pages are drawn (a code typed fast or pasted): a move off the page
// waits while more keys are queued, so only the page the last key asks for is read; a command
// or a look at the current entry after it works on that page. Typed one key per wait, every
// move reads its page. Either way the screen ends the same.
TEST_F(BrowserTest, MovesAskedForWhileKeysAreQueuedReadOnlyTheLastPage) {
  const struct {
    const char* keys;  // typed at once, or one per key wait when stepwise
    bool stepwise;
    int reads;  // rows read after the first page
    std::vector<int> shown;
    int highlighted;
    // In arb the look at the current entry forces the page of K10 to be read, so two pages make 10
    // reads. In abD the page of K20 is needed for Down, but that of K10 is never read.
    std::vector<int32_t> refs;  // CurrentRef at each 'r'
  } cases[] = {
      {"abc", false, 5, {28, 29, 30, 31, 32}, 3, {}},
      {"abc", true, 15, {28, 29, 30, 31, 32}, 3, {}},
      {"abD", false, 5, {18, 19, 20, 21, 22}, 4, {}},  // D: Down on the page of K20
      {"arb", false, 10, {18, 19, 20, 21, 22}, 3, {10}},
      {"aF", false, 5, {1, 2, 3, 4, 5}, 1, {}},  // F: GoFirst queued after a move
      {"ab", false, 5, {18, 19, 20, 21, 22}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.stepwise ? " stepwise" : ""));
    MapBrowser br{ctx};
    br.Fill(40);
    std::vector<int32_t> refs;
    br.SetKeyHook([&](KeyedBrowser& k, KeyWord key) {
      const char ch = static_cast<char>(platform::KeyChar(key));
      // The letters a, b and c stand for records 10, 20 and 30.
      if (ch >= 'a' && ch <= 'c')
        k.MoveTo({MapBrowser::Key((ch - 'a' + 1) * 10), (ch - 'a' + 1) * 10});
      if (ch == 'r') refs.push_back(k.CurrentRef());
      if (ch == 'F') k.GoFirst();
      return true;
    });
    int firstPage = -1;
    auto type = [&](char ch) {
      if (ch == 'D') {
        vc.Keys("Down");
      } else {
        vc.Type(std::string(1, ch));
      }
    };
    const std::string keys = c.keys;
    if (c.stepwise) {
      vc.OnWait([&] {
        // The first page has been read by the first wait, so the difference taken later counts
        // just what the keys caused.
        firstPage = br.reads;
        type(keys[0]);
      });
      // One key per callback leaves the queue empty after it, so no move is put off. The index is
      // captured by value because the callbacks run after the loop has ended.
      for (size_t i = 1; i < keys.size(); ++i) vc.OnWait([&, i] { type(keys[i]); });
      vc.OnWait([&] { vc.Keys("Esc"); });
    } else {
      vc.OnWait([&] {
        firstPage = br.reads;
        for (char ch : keys) type(ch);
        vc.Keys("Esc");
      });
    }
    EXPECT_EQ(br.Process(), cmd::kQuit);
    EXPECT_EQ(br.reads - firstPage, c.reads);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(Highlighted(), c.highlighted);
    EXPECT_EQ(refs, c.refs);
  }
}

TEST_F(BrowserTest, ProgramCodesHelpAndKeyReader) {
  b.Fill(3);
  b.Commands().AddCommand(232, key::kF2);
  std::vector<uint16_t> topics;
  b.Commands().SetHelpProc([&](uint16_t t) { topics.push_back(t); });
  b.SetHelpNumber(0);
  int reads = 0;
  // The reader stands between the browser and the keyboard; F1, Down and F2 each pass through it
  // once, which makes three reads.
  b.Commands().SetKeyReader([&] {
    ++reads;
    return vc.platform().keyboard->ReadKey();
  });
  vc.Keys("F1 Down F2");
  EXPECT_EQ(b.Process(), 232);
  EXPECT_EQ(b.LastCommand(), 232);
  EXPECT_EQ(topics, std::vector<uint16_t>{0});
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(b.CurrentEntry().ref, 2);
}

TEST_F(BrowserTest, ScrollBarFollowsTheCurrentEntry) {
  b.Fill(12);
  vc.Keys("Ctrl-PgDn Esc");
  b.Process();
  // The last of twelve entries is at position 11 of 11, so the marker is on the bottom row of the
  // bar.
  EXPECT_EQ(vc.Cell(8, 23).ch, 178);
  EXPECT_EQ(vc.Cell(4, 23).ch, 176);
}

}  // namespace
}  // namespace tres::ui
