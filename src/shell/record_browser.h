// The main record list: every record of AR.DAT, one row each, in CodeKey order, with
// typing-to-find, the clock in the top border and the three function-key lines. It never
// changes the file; commands that do are handed back to the command loop, which asks the list
// to rebuild its page afterwards.
//
// Screen of W = 80 columns and H = 25, 43 or 50 rows (the window's interior is columns 3..77
// and rows 4..H-6; the double-line frame is enlarged by one row above and four below):
//
//   row 1      background (176)
//   row 2      frame top (201 205 ... 187); the clock "mm/dd/yy hh:mm am" from column 7
//              (frame column 5); " TRESORIUM " centred; " Key: Code " ending at column 77
//   row 3      column header from column 4 (frame column 2), 0x5B
//   rows 4..H-6  the page: one 75-column row per record, the current one highlighted; the
//              right frame column is the vertical scroll bar (176 track, 178 slider)
//   row H-5    separator 199 196 ... 182
//   rows H-4..H-2  the function-key lines from column 3 (frame column 1), 0x5F
//   row H-1    frame bottom; the search indicator ending at column 77
//   row H      the message line
//
// Page size H - 9: 16 rows at 25 lines, 34 at 43, 41 at 50.
//
// Records are read straight from the record engine into the file's record buffer (a row's
// description is unscrambled there); a record another station holds locked shows
// " Record is Locked. " and is read again the next time its row is built. After Pack the file
// holds a new FileBlock handle: the list reaches the engine only through the file's current
// handle, so it always uses the new one.
//
// Alt-F asks "Find:" on the message line and moves to the next record, from the highlighted one
// on and wrapping, whose Code, Description or Data holds the text (capitals ignored); Alt-N
// finds the next one; "Not Found" otherwise. Each record is decoded in a copy of its own that
// is cleared as soon as it has been compared.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "access/record_file.h"
#include "access/vault_record.h"
#include "security/security_state.h"
#include "shell/idle_key_wait.h"
#include "shell/incremental_search.h"
#include "shell/record_texts.h"
#include "ui/keyed_browser.h"

namespace tres::shell {

class RecordEntryScreen;

// Screen rows of the list's parts for a screen of `rows` lines.
struct ListLayout {
  int rows;
  int FrameTop() const { return 2; }
  int ColumnHeaderRow() const { return 3; }
  int FirstRow() const { return 4; }
  int LastRow() const { return rows - 6; }
  int PageRows() const { return LastRow() - FirstRow() + 1; }
  int SeparatorRow() const { return rows - 5; }
  int FirstKeyLine() const { return rows - 4; }
  int FrameBottom() const { return rows - 1; }
  static constexpr int kLeft = 3;
  static constexpr int kRight = 77;
  static constexpr int kClockCol = 7;
};

class RecordBrowser : public ui::KeyedBrowser, private SearchSource {
 public:
  // Builds the list for a screen of `height` rows over the file, reading keys through
  // `keyWait`, on the machine's display, keyboard and clock, opening the records' texts with
  // the run's keys (its scrambling keys and seal). nullptr when it cannot be built;
  // an entry screen that cannot be built ends the program ("Error initializing entry screen: "
  // and the toolkit's number, exit code 1).
  static std::unique_ptr<RecordBrowser> Create(int width, int height, access::ArcaFile& file,
                                               IdleKeyWait& keyWait, platform::Platform& machine,
                                               const security::SecurityState& sec);
  ~RecordBrowser() override;

  // Orders the list by the key (always 1 here), starts at its first entry and shows
  // " Key: Code " in the top-right header again.
  void SelectKey(int keyNr);
  // Clears the typed search text, then reads keys and moves until a command the list does not
  // handle itself; returns it.
  int Process();

  // The rows' and the report's texts for the record in the file's buffer (unscrambled there).
  std::string BuildRow(int32_t ref) override;
  std::string BuildReportRow(access::VaultRecord& rec, int32_t ref);
  static std::string ListTitle();
  static std::string ReportHeader();

  void DrawColumnHeader();
  void DrawFunctionKeyBar();
  // Draws the key bar again when the adapter class or line mode it shows is no longer the
  // display's (a resize of the terminal window changed them while the list waited).
  void RefreshKeyBarIfStale();
  void WriteClockLine();

  access::ArcaFile& File() { return file_; }
  platform::Platform& Machine() { return machine_; }
  const security::SecurityState& Security() const { return sec_; }
  RecordEntryScreen& EntryScreen() { return *entry_; }
  const ListLayout& Layout() const { return layout_; }
  const IncrementalSearch& Search() const { return search_; }

 protected:
  ui::StepStatus SourceFirst(ui::BrowseEntry& out) override;
  ui::StepStatus SourceLast(ui::BrowseEntry& out) override;
  ui::StepStatus SourceNext(ui::BrowseEntry& e) override;
  ui::StepStatus SourcePrev(ui::BrowseEntry& e) override;
  ui::StepStatus SourceFind(ui::BrowseEntry& e) override;
  ui::ReadStatus SourceRead(const ui::BrowseEntry& e) override;
  long ScrollPosition(const ui::BrowseEntry& e, long* max) override;
  void AfterDraw() override;

 private:
  RecordBrowser(int height, access::ArcaFile& file, IdleKeyWait& keyWait,
                platform::Platform& machine, const security::SecurityState& sec);

  // SearchSource over the code index.
  std::optional<KeyHit> SeekAtOrAfter(std::string_view text) override;
  std::optional<KeyHit> NextAfter(const KeyHit& hit) override;

  bool OnUnboundKey(platform::KeyWord key);
  // Alt-F (ask = true: "Find:" on the message line, the last text offered) and Alt-N (the
  // next one with the same text): the highlight moves to the next record, from the
  // highlighted one on (Alt-N: after it) and wrapping past the end, whose Code, Description
  // or Data holds the text, capitals ignored; otherwise "Not Found".
  void Find(bool ask);
  std::optional<ui::BrowseEntry> FindFrom(ui::BrowseEntry start, bool includeStart);
  // The record of the entry holds the find text (its decoded texts are cleared at once).
  bool Holds(const ui::BrowseEntry& e);
  // Alt-C: the highlighted record's Data to the clipboard.
  void CopyHighlightedData();
  void ShowIndicator();
  // The list's outcome of a browse call of the file (which raises every failure that is
  // neither the end of the index nor a lock given up on), and the engine's position after it.
  ui::StepStatus Stepped(const ui::BrowseEntry& e, access::RecordFile::Browse outcome);
  // Raises the system error (the file's ReportError does not return).
  void ReadFailed(uint16_t status, std::string_view operationText);
  // e := the entry after (direction 1) or before (-1) e.
  ui::StepStatus StepFrom(ui::BrowseEntry& e, int direction);

  access::ArcaFile& file_;
  platform::Platform& machine_;
  const security::SecurityState& sec_;
  ListLayout layout_;
  IncrementalSearch search_;
  SealedRowMemo sealedRows_;
  std::unique_ptr<RecordEntryScreen> entry_;
  // The entry at which the engine's position for the key stands, when known: stepping from
  // it needs no search. Forgotten whenever control leaves the list.
  std::optional<ui::BrowseEntry> engineAt_;
  std::string findText_;  // code page 437, as typed
  int keyHeader_ = -1;
  int searchHeader_ = -1;
  // What the key bar's F12 caption was drawn for.
  platform::AdapterClass barAdapter_ = platform::AdapterClass::kColour;
  bool barTallMode_ = false;
};

}  // namespace tres::shell
