#include "shell/record_browser.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/netisam.h"
#include "platform/platform.h"
#include "security/help.h"
#include "security/seal.h"
#include "shell/clipboard.h"
#include "shell/commands.h"
#include "shell/list_text.h"
#include "shell/record_entry_screen.h"
#include "shell/record_texts.h"
#include "ui/colours.h"
#include "ui/line_editor.h"
#include "ui/message_line.h"
#include "ui/upcase.h"

namespace tres::shell {

namespace key = platform::key;
using ui::BrowseEntry;
using ui::ReadStatus;
using ui::StepStatus;

namespace {

// Typing to find works only in this key order, because the typed text is compared with codes.
constexpr int kCodeKeyNr = 1;
// Resolution of the scroll-bar position asked of the engine.
constexpr uint16_t kScrollScale = 1000;
constexpr std::string_view kKeyHeaderText = " Key: Code ";

}  // namespace

RecordBrowser::RecordBrowser(int height, access::ArcaFile& file, IdleKeyWait& keyWait,
                             platform::Platform& machine, const security::SecurityState& sec)
    : ui::KeyedBrowser(ui::Context(machine), ListLayout::kLeft, ListLayout{height}.FirstRow(),
                       ListLayout::kRight, ListLayout{height}.LastRow(), ui::MainListColours(),
                       kRowWidth),
      file_(file),
      machine_(machine),
      sec_(sec),
      layout_{height} {
  SetFrame(ui::kDoubleFrame);
  EnlargeFrame(1, 4, 0, 0);
  AddHeader(" TRESORIUM ", ui::HeaderPos::kTopCentre);
  keyHeader_ = AddHeader(kKeyHeaderText, ui::HeaderPos::kTopRight);
  searchHeader_ = AddHeader("", ui::HeaderPos::kBottomRight);
  AddVerticalScrollBar();
  AddSeparator(layout_.SeparatorRow() - layout_.FrameTop(), 199, 196, 182);

  ui::CommandProcessor& c = Commands();
  c.AddCommand(kCmdExit, key::kF10);
  c.AddCommand(kCmdAdd, key::kF2);
  c.AddCommand(kCmdDelete, key::kF3);
  c.AddCommand(kCmdSignOn, key::kF4);
  c.AddCommand(kCmdNextKey, key::kF5);
  c.AddCommand(kCmdSetup, key::kF6);
  c.AddCommand(kCmdInfo, key::kF7);
  c.AddCommand(kCmdPrint, key::kF8);
  c.AddCommand(kCmdPack, key::kF9);
  c.AddCommand(kCmdAbout, key::kF11);
  c.AddCommand(kCmdLines, key::kF12);
  c.SetKeyReader([&keyWait] { return keyWait.ReadKey(); },
                 [&machine] { return machine.keyboard->KeyPressed(); });
  c.SetHelpProc([this](uint16_t topic) { security::ShowHelp(Ctx(), sec_.help, topic); });
  SetHelpNumber(0);
  SetKeyHook([this](ui::KeyedBrowser&, platform::KeyWord k) { return OnUnboundKey(k); });
}

RecordBrowser::~RecordBrowser() {
  platform::ClearSecret(&masks_, sizeof masks_);  // as good as the keys
}

std::unique_ptr<RecordBrowser> RecordBrowser::Create(int width, int height, access::ArcaFile& file,
                                                     IdleKeyWait& keyWait,
                                                     platform::Platform& machine,
                                                     const security::SecurityState& sec) {
  if (width < platform::kScreenCols || height < 25) return nullptr;
  std::unique_ptr<RecordBrowser> list(new (std::nothrow)
                                          RecordBrowser(height, file, keyWait, machine, sec));
  if (!list) return nullptr;
  list->entry_ = RecordEntryScreen::Create(*list);
  if (!list->entry_) {
    // An entry screen that cannot be built ends the program (after the terminal is restored
    // the message goes to standard output).
    platform::QueueExitMessage(
        false, "Error initializing entry screen: " + std::to_string(ui::err::kNoMemory));
    throw platform::ProgramExit{1};
  }
  return list;
}

// Changes the key order and rebuilds the window. The remembered engine position belongs to the old
// index and is dropped before Restart reads through the new one; otherwise an equal entry could be
// taken for the current position.
void RecordBrowser::SelectKey(int keyNr) {
  file_.CurKeyNr = static_cast<uint16_t>(keyNr);
  engineAt_.reset();
  Restart();
  ChangeHeader(keyHeader_, kKeyHeaderText);
}

// Starts each run with no search text and no trusted index position, because commands carried out
// between two runs may have moved the engine.
int RecordBrowser::Process() {
  search_.Clear();
  engineAt_.reset();
  // The header is empty until the first search key; after that it is redrawn so that it does not
  // go on showing the text just cleared.
  if (!Header(searchHeader_).empty()) ShowIndicator();
  const int command = ui::KeyedBrowser::Process();
  engineAt_.reset();
  return command;
}

// --- texts --------------------------------------------------------------------------------

std::string RecordBrowser::BuildRow(int32_t ref) {
  if (ref == -1) return std::string(kLockedRowText);
  access::VaultRecord& rec = file_.Rec;
  if (const std::string* kept = sealedRows_.Find(rec)) return *kept;
  const bool sealed = security::RecordVersion(rec.Bytes()) == security::kSealedRecord;
  const access::VaultRecord asRead = sealed ? rec : access::VaultRecord();
  if (!OpenRecordTexts(rec, sec_, true)) return std::string(kDamagedRowText);
  std::string row = RowText(rec.Code(), rec.Description());
  rec.ClearTexts();  // a sealed record's Data came into clear with the Description
  if (sealed) sealedRows_.Keep(asRead, row);
  return row;
}

void RecordBrowser::AppendReportRow(access::VaultRecord& rec, int32_t ref, std::string& line) {
  if (ref == -1) {
    line += kLockedRowText;
    return;
  }
  const TextsForm form = OpenRecordTextsForCopy(rec, sec_);
  if (form == TextsForm::kDamaged) {
    line += kDamagedRowText;
    return;
  }
  // A scrambled record's texts are decoded on their way into the line: nothing in clear
  // outside the line (the report clears it once written). A sealed one was opened in the
  // buffer (the report clears its texts after each record).
  if (form == TextsForm::kOpened) {
    shell::AppendReportRow(line, rec.CodeView(), rec.DescriptionView(), rec.DataView());
    return;
  }
  static_assert(std::tuple_size_v<decltype(masks_.data)> >= kTextMax);
  if (!masksMade_ || masksFor_.key2 != sec_.keys.key2 || masksFor_.key3 != sec_.keys.key3) {
    masks_ = TextMasksOf(sec_.keys);
    masksFor_ = sec_.keys;
    masksMade_ = true;
  }
  shell::AppendReportRow(line, rec.CodeView(), rec.DescriptionView(), rec.DataView(),
                         masks_.description.data(), masks_.data.data());
}

void RecordBrowser::CopyHighlightedData() {
  const int32_t ref = CurrentRef();
  if (ref <= 0) {
    ui::ErrorBeep(Ctx());
    return;
  }
  file_.RefNr = ref;
  if (!file_.ReadRecord()) return;
  access::VaultRecord& rec = file_.Rec;
  if (!OpenRecordTexts(rec, sec_)) {
    const ui::SavedRegion lastRow = ui::SaveLastRow(Ctx());
    ui::ShowMessageWait(Ctx(), kRecordDamaged);
    ui::RestoreLastRow(lastRow);
    return;
  }
  std::string data = rec.Data();
  rec.ClearTexts();
  const platform::SecretText forget(data);
  CopyDataToClipboard(Ctx(), data);
}

namespace {

// text holds what, letters compared in upper case (the country table), without a copy.
bool HoldsIgnoringCase(std::string_view text, std::string_view what) {
  if (what.empty() || what.size() > text.size()) return what.empty();
  for (size_t at = 0; at + what.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < what.size() && ui::UpCase(static_cast<uint8_t>(text[at + k])) ==
                                  ui::UpCase(static_cast<uint8_t>(what[k])))
      ++k;
    if (k == what.size()) return true;
  }
  return false;
}

}  // namespace

void RecordBrowser::Find(bool ask) {
  if (ask) {
    platform::CellScreen& screen = Ctx().Screen();
    const ui::SavedRegion lastRow = ui::SaveLastRow(Ctx());
    ui::LineEditSpec edit;
    edit.row = screen.Rows();
    edit.col = 1;
    edit.prompt = " Find: ";
    edit.width = screen.Cols() - static_cast<int>(edit.prompt.size());
    edit.maxLen = access::kDataMax;
    edit.flags = ui::line_edit::kReplaceFirst;
    std::string text = findText_;
    const bool ok = ui::EditLine(Ctx(), edit, text);
    ui::RestoreLastRow(lastRow);
    if (!ok || text.empty()) return;
    findText_ = text;
  }
  const std::optional<BrowseEntry> hit = FindFrom(CurrentEntry(), ask);
  if (!hit) {
    ui::ShowMessageWait(Ctx(), "Not Found");
    return;
  }
  MoveTo(*hit);
}

std::optional<BrowseEntry> RecordBrowser::FindFrom(BrowseEntry start, bool includeStart) {
  if (PageEmpty() || start.ref <= 0) {
    // Nothing highlighted (an empty page, a locked row): from the first record on.
    if (SourceFirst(start) != StepStatus::kFound) return std::nullopt;
    includeStart = true;
  }
  if (includeStart && Holds(start)) return start;
  BrowseEntry e = start;
  bool wrapped = false;
  for (;;) {
    StepStatus s = StepFrom(e, 1);
    if (s == StepStatus::kEnd && !wrapped) {
      wrapped = true;
      s = SourceFirst(e);
    }
    if (s != StepStatus::kFound) return std::nullopt;
    // Round once: the start itself comes last, and only when it was not looked at first.
    if (wrapped && !(e.key < start.key)) {
      if (e == start && !includeStart && Holds(e)) return e;
      return std::nullopt;
    }
    if (Holds(e)) return e;
  }
}

bool RecordBrowser::Holds(const BrowseEntry& e) {
  if (SourceRead(e) != ReadStatus::kOk) return false;  // a locked record is passed over
  access::VaultRecord plain = file_.Rec;
  if (!OpenRecordTexts(plain, sec_)) return false;  // a damaged record holds no text
  const bool holds = HoldsIgnoringCase(plain.Code(), findText_) ||
                     HoldsIgnoringCase(plain.Description(), findText_) ||
                     HoldsIgnoringCase(plain.Data(), findText_);
  plain.ClearTexts();
  return holds;
}

std::string RecordBrowser::ListTitle() {
  return std::string(kListTitle);
}
std::string RecordBrowser::ReportHeader() {
  return ReportHeaderText();
}

void RecordBrowser::DrawColumnHeader() {
  if (!IsDrawn()) return;
  // From frame column 2 up to the column before the right frame line.
  const int room = FrameRight() - 1 - (FrameLeft() + 2) + 1;
  const std::string header = ColumnHeaderText();
  const size_t offset = std::min(header.size(), static_cast<size_t>(HScrollOffset()));
  std::string text = header.substr(offset);
  WriteFrameText(1, 2, ui::PadToWidth(text, room), Colours().extra.Get(Ctx()));
}

void RecordBrowser::DrawFunctionKeyBar() {
  if (!IsDrawn()) return;
  platform::Display& display = *machine_.display;
  const int firstFrameRow = layout_.FirstKeyLine() - layout_.FrameTop();
  barAdapter_ = display.Adapter();
  barTallMode_ = display.TallMode();
  for (int line = 1; line <= 3; ++line) {
    WriteFrameText(firstFrameRow + line - 1, 1,
                   FunctionKeyBarLine(line, display.Adapter(), display.TallMode()),
                   Colours().keys.Get(Ctx()));
  }
}

void RecordBrowser::RefreshKeyBarIfStale() {
  const platform::Display& display = *machine_.display;
  if (display.Adapter() != barAdapter_ || display.TallMode() != barTallMode_) DrawFunctionKeyBar();
}

void RecordBrowser::WriteClockLine() {
  if (!IsDrawn()) return;
  WriteFrameText(0, layout_.kClockCol - FrameLeft(), ClockLineText(machine_.clock->Now()),
                 Colours().keys.Get(Ctx()));
}

// Puts back the parts of the frame that the base class does not know; the clock is written
// separately by WriteClockLine.
void RecordBrowser::AfterDraw() {
  DrawColumnHeader();
  DrawFunctionKeyBar();
}

// --- typing to find -------------------------------------------------------------------------

void RecordBrowser::ShowIndicator() {
  ChangeHeader(searchHeader_, search_.Indicator());
}

bool RecordBrowser::OnUnboundKey(platform::KeyWord k) {
  if (k == kCopyKey) {
    CopyHighlightedData();
    return true;
  }
  if (k == platform::AltKey('F') || k == platform::AltKey('N')) {
    Find(k == platform::AltKey('F') || findText_.empty());
    return true;
  }
  if (file_.CurKeyNr != kCodeKeyNr || !IncrementalSearch::IsSearchKey(k)) return false;
  ShowIndicator();
  const SearchOutcome out = search_.Press(k, *this);
  ShowIndicator();
  if (out.beep) ui::ErrorBeep(Ctx());
  switch (out.move) {
    case SearchMove::kMoveTo:
      MoveTo(BrowseEntry{out.target.key, out.target.refNr});
      break;
    case SearchMove::kMoveFirst:
      GoFirst();
      break;
    case SearchMove::kStay:
      break;
  }
  return true;
}

std::optional<KeyHit> RecordBrowser::SeekAtOrAfter(std::string_view text) {
  BrowseEntry e{std::string(text), 0};
  if (Stepped(e, file_.BrowseSeek(file_.CurKeyNr, e.ref, e.key)) != StepStatus::kFound)
    return std::nullopt;
  return KeyHit{e.key, e.ref};
}

std::optional<KeyHit> RecordBrowser::NextAfter(const KeyHit& hit) {
  BrowseEntry e{hit.key, hit.refNr};
  if (SourceNext(e) != StepStatus::kFound) return std::nullopt;
  return KeyHit{e.key, e.ref};
}

// --- the source -----------------------------------------------------------------------------

void RecordBrowser::ReadFailed(uint16_t status, std::string_view operationText) {
  file_.ReportFailure(status, access::system_error::kReadingFile, operationText);
}

StepStatus RecordBrowser::Stepped(const BrowseEntry& e, access::RecordFile::Browse outcome) {
  engineAt_.reset();
  switch (outcome) {
    case access::RecordFile::Browse::kFound:
      engineAt_ = e;
      return StepStatus::kFound;
    case access::RecordFile::Browse::kEnd:
      return StepStatus::kEnd;
    case access::RecordFile::Browse::kGaveUp:
      break;
  }
  return StepStatus::kFileLocked;
}

StepStatus RecordBrowser::SourceFirst(BrowseEntry& out) {
  return Stepped(out, file_.BrowseEdge(file_.CurKeyNr, 1, out.ref, out.key));
}

StepStatus RecordBrowser::SourceLast(BrowseEntry& out) {
  return Stepped(out, file_.BrowseEdge(file_.CurKeyNr, -1, out.ref, out.key));
}

StepStatus RecordBrowser::StepFrom(BrowseEntry& e, int direction) {
  if (!(engineAt_ && *engineAt_ == e)) {
    // Put the engine's position on e, or, when e is gone, straight on its neighbour in the
    // direction of the step, which is then the answer.
    BrowseEntry found = e;
    const StepStatus s =
        Stepped(found, file_.BrowseFind(file_.CurKeyNr, direction, found.ref, found.key));
    if (s != StepStatus::kFound || !(found == e)) {
      if (s == StepStatus::kFound) e = found;
      return s;
    }
  }
  return Stepped(e, file_.BrowseStep(file_.CurKeyNr, direction, e.ref, e.key));
}

StepStatus RecordBrowser::SourceNext(BrowseEntry& e) {
  return StepFrom(e, 1);
}
StepStatus RecordBrowser::SourcePrev(BrowseEntry& e) {
  return StepFrom(e, -1);
}

StepStatus RecordBrowser::SourceFind(BrowseEntry& e) {
  return Stepped(e, file_.BrowseFind(file_.CurKeyNr, 1, e.ref, e.key));
}

// Reads the record of an index entry into the file's buffer, where BuildRow expects it. A lock
// gives kLocked without a message, while damage and other fatal errors are reported here before
// kFatal is returned.
ReadStatus RecordBrowser::SourceRead(const BrowseEntry& e) {
  // Slots are numbered from 1: an index entry naming 0 or below is damage, as one beyond the
  // end of the data file is.
  if (e.ref <= 0) {
    ReadFailed(engine::status::kBadRefNr, "GetRec");
    return ReadStatus::kFatal;
  }
  engine::GetRec(file_.Block, e.ref, file_.RecBuf);
  if (!engine::NetIsamOK) {
    const uint16_t status = engine::NetIsamStatus;
    // A slot another station holds locked refuses the read as a sharing violation: the row
    // shows as locked. An index entry beyond the end of the data file is damage like any
    // other read failure.
    if (status == engine::status::kDosFailure &&
        engine::DosErrorCode == engine::dos::kSharingViolation)
      return ReadStatus::kLocked;
    // A warning leaves the switch and goes on to the free-link test like a good read; a conflict
    // only marks the row as locked.
    switch (engine::ClassOf(status)) {
      case engine::StatusClass::kOk:
      case engine::StatusClass::kWarning:
        break;
      case engine::StatusClass::kConflict:
        return ReadStatus::kLocked;
      case engine::StatusClass::kRolledBack:
      case engine::StatusClass::kFatal:
        ReadFailed(status, "GetRec");
        return ReadStatus::kFatal;
    }
  }
  // A freed slot carries the free-chain link in its first four bytes. An index entry that
  // names one is damage: the window, and the files stay marked so that the next start rebuilds
  // the index from the data file.
  if (file_.Rec.FreeLink() != 0) {
    ReadFailed(engine::status::kRebuildNeeded, "GetRec");
    return ReadStatus::kFatal;
  }
  return ReadStatus::kOk;
}

// Gives the place of e in the index on a scale of 0 to 1000, so 500 is about the middle. A failed
// query puts the scroll bar at 0 and is not reported, since only the display depends on it.
long RecordBrowser::ScrollPosition(const BrowseEntry& e, long* max) {
  *max = kScrollScale;
  const uint16_t pos = engine::KeyPosition(file_.Block, file_.CurKeyNr, kScrollScale, e.key, e.ref);
  return engine::NetIsamOK ? pos : 0;
}

}  // namespace tres::shell
