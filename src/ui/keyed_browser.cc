/*
 * Keeps one screenful of keyed records in page_ and moves it through the source as commands
 * arrive. Work can be pending in two ways: stale_ asks Redraw to rebuild the page, and deferred_
 * holds a page request that Settle builds later. Process ties these together, settling,
 * refreshing, running the command and drawing again. Source results pass through Step, ReadRow or
 * Select, which report failures with Raise; a code that must stop the browser sets ending_, and
 * the walking code checks that flag to tell a failure from the plain end of the key.
 */
#include "ui/keyed_browser.h"

#include <algorithm>

#include "platform/platform.h"

namespace tres::ui {

namespace {
const char* ErrorText(uint16_t code) {
  switch (code) {
    case err::kFatalAccess:
      return "Fatal error accessing data or index file";
    case err::kNoRecords:
      return "No records found in requested range";
    case err::kRecordGone:
      return "Selected record no longer exists";
    case err::kRecordLocked:
      return "Lock error while reading selected record";
    case err::kFileLocked:
      return "File is locked";
    default:
      return "";
  }
}
}  // namespace

KeyedBrowser::KeyedBrowser(const Context& ctx, int left, int top, int right, int bottom,
                           const ColourSet& colours, int rowWidth)
    : Window(ctx, left, top, right, bottom, colours),
      commands_(CommandProcessor::BrowserCommands(ctx)),
      rowWidth_(rowWidth) {}

KeyedBrowser::~KeyedBrowser() = default;

long KeyedBrowser::ScrollPosition(const BrowseEntry&, long* max) {
  *max = 0;
  return 0;
}

// GotError runs first, so the error is reported before it is cleared. 6003 sets ending_ and stays
// pending; 26006 is cleared and work goes on.
bool KeyedBrowser::Raise(uint16_t code) {
  GotError(code, ErrorText(code));
  if (code < 10000) {
    ending_ = true;
    return true;
  }
  if (code >= 20000 && code < 30000) ClearError();
  return false;
}

// False means either that the key ended or that an error was raised, so callers test ending_
// afterwards. A locked file leaves ending_ false.
bool KeyedBrowser::Step(StepStatus st) {
  switch (st) {
    case StepStatus::kFound:
      return true;
    case StepStatus::kEnd:
      return false;
    case StepStatus::kFileLocked:
      Raise(err::kFileLocked);
      return false;
    case StepStatus::kFatal:
      Raise(err::kFatalAccess);
      return false;
  }
  return false;
}

void KeyedBrowser::RequestRebuild() {
  // A waiting page must be built first, or page_ and cur_ would still describe the page shown
  // before it.
  Settle();
  // An entry already set by SetCurrent takes precedence over the current row.
  if (!haveWanted_ && !page_.empty()) {
    wanted_ = page_[static_cast<size_t>(cur_)].entry;
    haveWanted_ = true;
  }
  stale_ = true;
}

// Restart and SetCurrent each clear the other's request, so the later call wins. Both drop a
// waiting page.
void KeyedBrowser::Restart() {
  deferred_.reset();
  restart_ = true;
  haveWanted_ = false;
  stale_ = true;
}

void KeyedBrowser::SetCurrent(const BrowseEntry& e) {
  deferred_.reset();
  wanted_ = e;
  haveWanted_ = true;
  restart_ = false;
  stale_ = true;
}

BrowseEntry KeyedBrowser::CurrentEntry() {
  Settle();
  if (page_.empty()) return {};
  return page_[static_cast<size_t>(cur_)].entry;
}

int32_t KeyedBrowser::CurrentRef() {
  Settle();
  if (page_.empty()) return 0;
  const Row& r = page_[static_cast<size_t>(cur_)];
  // Only the reported number is -1; the entry keeps its real ref for the next read.
  return r.locked ? -1 : r.entry.ref;
}

bool KeyedBrowser::ReadRow(Row& r) {
  switch (SourceRead(r.entry)) {
    case ReadStatus::kOk:
      r.locked = false;
      // Must follow SourceRead directly, as the row is formatted from the record just read.
      r.text = BuildRow(r.entry.ref);
      return true;
    case ReadStatus::kLocked:
      r.locked = true;
      r.text = BuildRow(-1);
      return true;
    case ReadStatus::kMissing:
    case ReadStatus::kFatal:
      break;
  }
  Raise(err::kFatalAccess);
  return false;
}

// Walks back up to currentRow entries, then forwards to fill the page, then back again if the key
// ended early. With height 5, 8 entries, start 8 and currentRow 2: back gives 6 to 8, forwards
// adds nothing, back again gives 4 to 8, and the current row becomes 4.
void KeyedBrowser::BuildPageFrom(const BrowseEntry& start, int currentRow) {
  deferred_.reset();  // this page replaces any page still waiting
  const size_t rows = static_cast<size_t>(std::max(Height(), 1));
  std::vector<BrowseEntry> entries{start};
  size_t curIndex = 0;
  BrowseEntry e = start;
  for (int back = 0; back < currentRow && Step(SourcePrev(e)); ++back) {
    entries.insert(entries.begin(), e);
    ++curIndex;
  }
  if (ending_) return;
  // The walk back left e near the top of the page, so the forward walk restarts from the last
  // entry collected.
  e = entries.back();
  while (entries.size() < rows && Step(SourceNext(e))) entries.push_back(e);
  if (ending_) return;
  e = entries.front();
  while (entries.size() < rows && Step(SourcePrev(e))) {
    entries.insert(entries.begin(), e);
    ++curIndex;
  }
  if (ending_) return;
  std::vector<Row> page;
  for (const BrowseEntry& x : entries) {
    Row r;
    r.entry = x;
    // page is local until every row has been read, so a failure leaves page_ and cur_ as they
    // were.
    if (!ReadRow(r)) return;
    page.push_back(std::move(r));
  }
  page_ = std::move(page);
  cur_ = static_cast<int>(curIndex);
}

void KeyedBrowser::Rebuild() {
  stale_ = false;
  // Without a wanted entry, as when a rebuild is requested on an empty page, the page starts at
  // the first entry.
  const bool restart = restart_ || !haveWanted_;
  const BrowseEntry wanted = wanted_;
  restart_ = false;
  haveWanted_ = false;
  BrowseEntry e;
  if (!restart) {
    e = wanted;
    const StepStatus st = SourceFind(e);
    if (Step(st)) {
      // Passing the old cur_ keeps the highlight on the same screen row where enough entries
      // precede it.
      BuildPageFrom(e, std::clamp(cur_, 0, Height() - 1));
      return;
    }
    if (ending_) return;
    // The entry and everything after it are gone: end on the last one.
    if (Step(SourceLast(e))) {
      BuildPageFrom(e, Height() - 1);
      return;
    }
  } else if (Step(SourceFirst(e))) {
    BuildPageFrom(e, 0);
    return;
  }
  if (ending_) return;
  deferred_.reset();
  page_.clear();
  cur_ = 0;
  Raise(err::kNoRecords);
}

void KeyedBrowser::ShowPageFrom(const BrowseEntry& start, int currentRow) {
  if (commands_.KeyPressed()) {
    // Replaces any request already waiting, so a burst of keys costs one page build. page_ and
    // cur_ still describe the page on screen.
    deferred_ = DeferredPage{start, currentRow};
    return;
  }
  BuildPageFrom(start, currentRow);
  DrawRows();
}

void KeyedBrowser::Settle() {
  if (!deferred_) return;
  // A copy is needed: BuildPageFrom resets deferred_ at once, which would destroy the start entry
  // it was given by reference.
  const DeferredPage d = *deferred_;
  BuildPageFrom(d.start, d.currentRow);
}

void KeyedBrowser::DrawRows() {
  Settle();
  if (!IsDrawn()) return;
  const uint8_t text = Colours().text.Get(Ctx());
  const uint8_t sel = Colours().select.Get(Ctx());
  for (int i = 0; i < Height(); ++i) {
    std::string shown;
    if (i < static_cast<int>(page_.size())) {
      const std::string& t = page_[static_cast<size_t>(i)].text;
      // A row shorter than the scroll offset stays empty and is padded to blanks below.
      if (hOffset_ < static_cast<int>(t.size())) shown = t.substr(static_cast<size_t>(hOffset_));
    }
    shown.resize(static_cast<size_t>(Width()), ' ');
    WriteText(i + 1, 1, shown, i == cur_ && !page_.empty() ? sel : text);
  }
  long max = 0, pos = 0;
  if (!page_.empty()) pos = ScrollPosition(page_[static_cast<size_t>(cur_)].entry, &max);
  SetVerticalScroll(pos, max);
  SetHorizontalScroll(hOffset_, std::max(0, rowWidth_ - Width()));
  GotoXY(cur_ + 1, 1);
  // Comes last, so what the subclass draws is not overwritten by the rows.
  AfterDraw();
}

void KeyedBrowser::Redraw() {
  if (stale_) Rebuild();
  DrawRows();
}

void KeyedBrowser::DrawContents() {
  Redraw();
}

bool KeyedBrowser::Neighbour(const BrowseEntry& from, int dir, Row* out) {
  // Works on a copy, because the source functions overwrite the entry they are given.
  BrowseEntry e = from;
  if (!Step(dir > 0 ? SourceNext(e) : SourcePrev(e))) return false;
  out->entry = e;
  return ReadRow(*out);
}

void KeyedBrowser::StepBy(int dir) {
  if (page_.empty()) return;
  const int last = static_cast<int>(page_.size()) - 1;
  // Inside the page only the highlight moves and nothing is read from the source.
  if (dir > 0 ? cur_ < last : cur_ > 0) {
    cur_ += dir;
    return;
  }
  Row r;
  // The new row is read before any old one is dropped, so at the end of the key or on an error the
  // page stays intact.
  if (!Neighbour(dir > 0 ? page_.back().entry : page_.front().entry, dir, &r)) return;
  // A full page drops the row at the opposite edge; a short page grows instead.
  const bool full = static_cast<int>(page_.size()) >= Height();
  if (dir > 0) {
    if (full) page_.erase(page_.begin());
    page_.push_back(std::move(r));
    cur_ = static_cast<int>(page_.size()) - 1;
  } else {
    if (full) page_.pop_back();
    page_.insert(page_.begin(), std::move(r));
    cur_ = 0;
  }
}

void KeyedBrowser::PageBy(int dir) {
  if (page_.empty()) return;
  // Up to a page of entries beyond the edge, nearest first; the page then shifts by as many.
  std::vector<Row> more;
  while (static_cast<int>(more.size()) < Height()) {
    // Each pass continues from the farthest row fetched so far, starting at the page's own edge.
    const Row& edge = more.empty() ? (dir > 0 ? page_.back() : page_.front()) : more.back();
    Row r;
    if (!Neighbour(edge.entry, dir, &r)) break;
    more.push_back(std::move(r));
  }
  // The fetched rows are not merged yet, so an error leaves the page unchanged.
  if (ending_) return;
  // Nothing lies beyond the edge: the highlight goes to the last or first row instead.
  if (more.empty()) {
    cur_ = dir > 0 ? static_cast<int>(page_.size()) - 1 : 0;
    return;
  }
  const size_t rows = static_cast<size_t>(Height());
  if (dir > 0) {
    for (Row& r : more) page_.push_back(std::move(r));
    // Height 5, page 11 to 15 and three more rows 16 to 18: the oldest three are cut, leaving 14
    // to 18 with the highlight on the same screen row.
    if (page_.size() > rows) page_.erase(page_.begin(), page_.end() - static_cast<long>(rows));
  } else {
    // more holds the nearest entry first, so going up it is inserted in reverse: 10, 9, 8 becomes
    // 8, 9, 10 above the page. The surplus is then cut from the bottom.
    page_.insert(page_.begin(), std::make_move_iterator(more.rbegin()),
                 std::make_move_iterator(more.rend()));
    page_.resize(std::min(page_.size(), rows));
  }
  cur_ = std::min(cur_, static_cast<int>(page_.size()) - 1);
}

void KeyedBrowser::GoFirst() {
  BrowseEntry e;
  if (Step(SourceFirst(e))) {
    ShowPageFrom(e, 0);
    return;
  }
  if (!ending_) {
    deferred_.reset();
    page_.clear();
    Raise(err::kNoRecords);
  }
  DrawRows();
}

void KeyedBrowser::GoLast() {
  BrowseEntry e;
  if (Step(SourceLast(e))) {
    // Unlike GoFirst, this builds at once even when keys are queued. Asking for Height() - 1 rows
    // above puts the last entry on the bottom row.
    BuildPageFrom(e, Height() - 1);
  } else if (!ending_) {
    deferred_.reset();
    page_.clear();
    Raise(err::kNoRecords);
  }
  DrawRows();
}

void KeyedBrowser::MoveTo(const BrowseEntry& e) {
  // The page on screen (a page still waiting is not built yet) may hold the entry already.
  for (size_t i = 0; i < page_.size(); ++i) {
    // Key and ref must both match, so records sharing a key stay distinct.
    if (page_[i].entry == e) {
      deferred_.reset();
      cur_ = static_cast<int>(i);
      DrawRows();
      return;
    }
  }
  // At height 10 this is (10 - 1) / 2 = 4, the fifth row.
  ShowPageFrom(e, (Height() - 1) / 2);
}

bool KeyedBrowser::Select() {
  if (page_.empty()) return false;
  const Row& r = page_[static_cast<size_t>(cur_)];
  // The record may have changed or gone since the page was built, so only a fresh read lets the
  // selection through.
  switch (SourceRead(r.entry)) {
    case ReadStatus::kOk:
      return true;
    case ReadStatus::kLocked:
      Raise(err::kRecordLocked);
      break;
    case ReadStatus::kMissing:
      Raise(err::kRecordGone);
      break;
    case ReadStatus::kFatal:
      Raise(err::kFatalAccess);
      return false;
  }
  DrawRows();
  // Only marks the page; the Redraw at the end of the pass in Process does the re-reading.
  RequestRebuild();
  return false;
}

int KeyedBrowser::Process() {
  ending_ = false;
  auto finish = [this](int c) {
    SetLastCommand(c);
    return c;
  };
  // An error raised while drawing before this pass (an empty key) is still pending.
  const uint16_t pending = PeekLastError();
  // ending_ was just reset, so the pending code itself must be checked, or the error would be
  // passed over.
  if (pending != 0 && pending < 10000) return finish(cmd::kError);
  if (page_.empty()) stale_ = true;  // an empty page is read again on every pass
  if (!IsDrawn()) {
    Draw();
  } else {
    Redraw();
  }
  if (ending_) return finish(cmd::kError);
  for (;;) {
    const CommandProcessor::Result r = commands_.GetCommand();
    const int c = r.command;
    if (c == cmd::kQuit || c >= cmd::kUser) {
      if (deferred_) DrawRows();  // the caller goes on from the page the keys asked for
      return finish(c);
    }
    // Keys for the hook (a code being typed) may move again: a page waiting for them stays
    // unbuilt; every other command works on the page the keys before it asked for.
    if (c != cmd::kChar && c != cmd::kNone) Settle();
    // May still be needed here, because the previous pass skips its Redraw while a page waits and
    // keys are queued.
    if (stale_) Redraw();
    if (ending_) return finish(cmd::kError);
    const int maxOffset = std::max(0, rowWidth_ - Width());
    switch (c) {
      case cmd::kUp:
        StepBy(-1);
        break;
      case cmd::kDown:
        StepBy(1);
        break;
      case cmd::kPageUp:
        PageBy(-1);
        break;
      case cmd::kPageDown:
        PageBy(1);
        break;
      case cmd::kFirst:
        GoFirst();
        break;
      case cmd::kLast:
        GoLast();
        break;
      case cmd::kLeft:
        hOffset_ = std::max(0, hOffset_ - 1);
        break;
      case cmd::kRight:
        hOffset_ = std::min(maxOffset, hOffset_ + 1);
        break;
      case cmd::kHome:
        hOffset_ = 0;
        break;
      case cmd::kEnd:
        hOffset_ = maxOffset;
        break;
      case cmd::kRebuild:
        RequestRebuild();
        break;
      case cmd::kSelect:
        if (Select()) return finish(cmd::kSelect);
        break;
      case cmd::kHelp:
        commands_.CallHelp(helpNr_);
        break;
      case cmd::kChar:
      case cmd::kNone:
        // The hook's return value is not used; it acts through the browser it is handed.
        if (keyHook_) keyHook_(*this, r.key);
        break;
      default:
        break;
    }
    if (ending_) return finish(cmd::kError);
    // Skipped only while a page waits and more keys are queued. Once the queue is empty, Redraw
    // reaches Settle and builds the page.
    if (!deferred_ || !commands_.KeyPressed()) Redraw();
    // Checked again because the redraw reads the source and can raise an error of its own.
    if (ending_) return finish(cmd::kError);
  }
}

}  // namespace tres::ui
