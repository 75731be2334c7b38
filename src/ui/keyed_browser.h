// The keyed-record browser: a framed window that shows one row per entry of a key (key
// string, record number) in key order, a page at a time, with a highlighted current row.
// It is generic over its source: the subclass walks the key and reads and formats records.
//
// Rows: interior row n shows the page's n-th entry; the row text (BuildRow) is shown from the
// horizontal scroll offset on, cut or padded to the interior width, in the text colour; the
// current row in the select colour. Rows without an entry are blank.
//
// Page building: from a start entry the browser walks forwards (SourceNext) until the page
// is full, reading each record (SourceRead): kOk rows show BuildRow(ref); kLocked rows show
// BuildRow(-1) and report RefNr -1 (the real number is kept, so the row is read again the next
// time it is built); kFatal and kMissing raise 6002. A key with no entry at all raises 6003. After
// RequestRebuild the page is rebuilt around the current entry (SourceFind: that entry, or the
// first one after it), keeping its row where possible.
//
// Movement (BrowserCommands): Up/Down one entry, scrolling at the page edges; PgUp/PgDn a
// page; kFirst/kLast the first/last entry of the key; Left/Right one column sideways,
// Home/End to the left edge / right end of the rows; '+' rebuilds the page; Enter reads the
// current record again: kOk ends Process with kSelect, kLocked raises 26005, kMissing 26004
// (the page is then redrawn and marked for rebuilding). F1 calls the help routine with the
// browser's help number. Codes >= 200 and kQuit end Process. Keys the table does not bind
// (characters, Backspace, Ctrl-Backspace, ...) go to the key hook, which may call MoveTo,
// GoFirst or ErrorBeep.
//
// Errors: codes below 10000 stay pending (LastError / GetLastError) and end Process with
// kError (also the next Process, while still pending); codes 20000-29999 are cleared after the
// error procedure (default: the beep) and processing goes on. A walk that reports the file as
// locked raises 26006.
//
// Vertical scroll bar (when added): the slider follows ScrollPosition of the current entry.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands.h"
#include "ui/window.h"

namespace tres::ui {

struct BrowseEntry {
  std::string key;
  int32_t ref = 0;
  bool operator==(const BrowseEntry&) const = default;
};

enum class StepStatus { kFound, kEnd, kFileLocked, kFatal };
enum class ReadStatus { kOk, kLocked, kMissing, kFatal };

namespace err {
inline constexpr uint16_t kFatalAccess = 6002;    // "Fatal error accessing data or index file"
inline constexpr uint16_t kNoRecords = 6003;      // "No records found in requested range"
inline constexpr uint16_t kRecordGone = 26004;    // "Selected record no longer exists"
inline constexpr uint16_t kRecordLocked = 26005;  // "Lock error while reading selected record"
inline constexpr uint16_t kFileLocked = 26006;    // "File is locked"
}  // namespace err

class KeyedBrowser : public Window {
 public:
  // Unbound keys; returns true when it used the key (false: the key is ignored).
  using KeyHook = std::function<bool(KeyedBrowser& browser, KeyWord key)>;

  // rowWidth: the length of every row text (the horizontal scroll range is rowWidth minus
  // the interior width).
  KeyedBrowser(const Context& ctx, int left, int top, int right, int bottom,
               const ColourSet& colours, int rowWidth);
  ~KeyedBrowser() override;

  CommandProcessor& Commands() { return commands_; }
  void SetHelpNumber(uint16_t n) { helpNr_ = n; }
  void SetKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }

  // Draws what needs drawing, then reads commands until one ends processing; returns it.
  int Process();
  // The page is re-read from the source at the next Process or Redraw.
  void RequestRebuild();
  // The next page starts at the first entry of the key.
  void Restart();
  // Makes an entry current; the page is rebuilt around it at the next Process or Redraw.
  void SetCurrent(const BrowseEntry& e);
  // The current entry (empty key and ref 0 when the page is empty).
  BrowseEntry CurrentEntry();
  // The current row's RefNr: -1 for a row shown as locked, 0 when there is none.
  int32_t CurrentRef();
  bool PageEmpty() const { return page_.empty() && !deferred_; }
  int HScrollOffset() const { return hOffset_; }
  int RowWidth() const { return rowWidth_; }

  // For key hooks: moves the highlight to the entry when it is on the page, otherwise
  // rebuilds the page with it on the row half-way down; redraws. While more keys are queued
  // (a code typed or pasted faster than pages are drawn) a new page waits: only the page the
  // last of them asks for is read and drawn (GoFirst too).
  void MoveTo(const BrowseEntry& e);
  void GoFirst();
  void GoLast();
  // Rebuilds the page when stale, draws rows, scroll bar and AfterDraw.
  void Redraw();

 protected:
  void DrawContents() override;

  // --- the source ---
  virtual StepStatus SourceFirst(BrowseEntry& out) = 0;
  virtual StepStatus SourceLast(BrowseEntry& out) = 0;
  // e := the entry after / before e.
  virtual StepStatus SourceNext(BrowseEntry& e) = 0;
  virtual StepStatus SourcePrev(BrowseEntry& e) = 0;
  // e := e itself when it still exists, else the first entry after it (kEnd when none).
  virtual StepStatus SourceFind(BrowseEntry& e) = 0;
  // Reads the record of e (into the program's record buffer).
  virtual ReadStatus SourceRead(const BrowseEntry& e) = 0;
  // The row of the record just read; ref -1 for a locked record.
  virtual std::string BuildRow(int32_t ref) = 0;
  // Position of e for the scroll bar: returns pos and sets *max (default 0 of 0).
  virtual long ScrollPosition(const BrowseEntry& e, long* max);
  // Called after every redraw (column header, key lines).
  virtual void AfterDraw() {}

 private:
  struct Row {
    BrowseEntry entry;
    bool locked = false;
    std::string text;
  };
  bool Raise(uint16_t code);  // true when the error ends processing
  // Walk results other than kFound/kEnd raise their error; true when the walk found one.
  bool Step(StepStatus st);
  void Rebuild();
  void BuildPageFrom(const BrowseEntry& start, int currentRow);
  // BuildPageFrom and DrawRows, or, while keys are queued, the page kept waiting in deferred_.
  void ShowPageFrom(const BrowseEntry& start, int currentRow);
  // Builds the page that waits, if any: before anything reads page_ or draws it.
  void Settle();
  bool ReadRow(Row& r);
  void DrawRows();
  // The entry next to `from` (dir +1 after, -1 before), read into *out.
  bool Neighbour(const BrowseEntry& from, int dir, Row* out);
  void StepBy(int dir);
  void PageBy(int dir);
  bool Select();

  CommandProcessor commands_;
  KeyHook keyHook_;
  uint16_t helpNr_ = 0;
  int rowWidth_;
  int hOffset_ = 0;
  std::vector<Row> page_;
  int cur_ = 0;  // index of the current row in page_
  // A page asked for while keys were queued: page_ still holds the page shown before it.
  struct DeferredPage {
    BrowseEntry start;
    int currentRow = 0;
  };
  std::optional<DeferredPage> deferred_;
  bool stale_ = true;
  bool restart_ = true;
  BrowseEntry wanted_;
  bool haveWanted_ = false;
  bool ending_ = false;
};

}  // namespace tres::ui
