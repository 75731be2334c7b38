/*
 * Shows a text held whole in memory, as lines or as hex rows. OpenText takes the bytes over and
 * records where each line starts; Line cuts a line out of them on demand, for drawing and
 * searching alike. Process turns commands into changes of the top row, the first column or the
 * match, then ClampTop brings the position into range and DrawText repaints. Code that moves the
 * position must clamp before drawing, since DrawText uses the values as they are. cursorLine_ and
 * cursorCol_ hold the last match and are also where the next search starts.
 */
#include "ui/text_browser.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/platform.h"
#include "ui/line_editor.h"
#include "ui/upcase.h"

namespace tres::ui {

namespace {
constexpr int kHexBytesPerRow = 16;
constexpr int kSearchMaxLen = 40;

std::string Fold(std::string_view s, bool ignoreCase) {
  return ignoreCase ? UpperCase(s) : std::string(s);
}

// The prompt used when the program installs none: a one-line editor on screen row 1.
bool DefaultPrompt(const Context& ctx, std::string_view prompt, std::string& text, int maxLen,
                   uint32_t flags) {
  LineEditSpec layout;
  layout.row = 1;
  layout.col = 1;
  layout.prompt = " " + std::string(prompt);
  layout.maxLen = maxLen;
  // The field is cut to what the prompt leaves of the row: on 80 columns "Search for: " with its
  // leading blank takes 13, which leaves up to 66, so 40 characters fit unscrolled.
  layout.width =
      std::min(maxLen, platform::kScreenCols - static_cast<int>(layout.prompt.size()) - 1);
  layout.flags = flags;
  ctx.Screen().Fill(1, 1, 1, platform::kScreenCols, ' ', layout.promptAttr);
  return EditLine(ctx, layout, text);
}
}  // namespace

TextBrowser::TextBrowser(const Context& ctx, int left, int top, int right, int bottom,
                         const ColourSet& colours, size_t /*bufferSize*/)
    : Window(ctx, left, top, right, bottom, colours),
      commands_(CommandProcessor::TextBrowserCommands(ctx)) {}

TextBrowser::~TextBrowser() {
  CloseFile();
}

void TextBrowser::SetBusy(bool b) {
  if (busy_) busy_(b);
}

uint16_t TextBrowser::OpenFile(platform::FileSystem& files, const std::string& name) {
  SetBusy(true);
  int e = 0;
  // The whole file is read: the buffer size is only the unit in which it is read.
  std::string bytes = platform::ReadWholeFile(files, name, &e);
  SetBusy(false);
  if (e != 0) {
    CloseFile();
    // The platform's run-time I/O numbers: 2 not found, 3 path not found, 5 access denied
    // (a read-only file system and a directory too), 100 any other read failure, ...
    return static_cast<uint16_t>(platform::IoNumber(platform::IoResultOf(e, false)));
  }
  OpenText(std::move(bytes));
  return 0;
}

void TextBrowser::OpenText(std::string bytes) {
  CloseFile();
  bytes_ = std::move(bytes);
  size_t eof = bytes_.find('\x1A');
  if (eof == std::string::npos && bytes_.size() > UINT32_MAX) eof = UINT32_MAX;
  if (eof != std::string::npos) {
    // resize moves the end but leaves the old bytes in the buffer, so the part cut off is cleared
    // first.
    platform::ClearSecret(bytes_.data() + eof, bytes_.size() - eof);
    bytes_.resize(eof);
  }
  // Counted first, so that the offsets take their room once (no doubling on the way).
  starts_.reserve(static_cast<size_t>(std::count(bytes_.begin(), bytes_.end(), '\n')) + 1);
  longest_ = 0;
  // "ab\r\ncd\n" gives starts 0 and 4 and a longest line of 2. The last newline sets start to 7,
  // the size, so it opens no further empty line; an empty text has no lines at all.
  for (size_t start = 0; start < bytes_.size();) {
    starts_.push_back(static_cast<uint32_t>(start));
    const void* nl = std::memchr(bytes_.data() + start, '\n', bytes_.size() - start);
    const size_t next =
        nl == nullptr ? bytes_.size() : static_cast<const char*>(nl) - bytes_.data();
    size_t len = next - start;
    if (len > 0 && bytes_[next - 1] == '\r') --len;
    longest_ = std::max(longest_, len);
    start = next + 1;
  }
  open_ = true;
  top_ = cursorLine_ = 0;
  cursorCol_ = -1;
  col_ = 0;
  hexTop_ = 0;
  // The options and the hex mode stay as they were for the next text.
  lastSearch_.clear();
  if (IsDrawn()) DrawText();
}

// n must be below LineCount(); it is not checked here. The view points into bytes_, so it ends
// with the next OpenText or CloseFile.
std::string_view TextBrowser::Line(long n) const {
  ++linesRead_;
  const size_t i = static_cast<size_t>(n);
  const size_t start = starts_[i];
  // The next line's start minus one is this line's newline, which is left out that way. The last
  // line runs to the end of the bytes and may still hold its own.
  size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : bytes_.size();
  if (end > start && bytes_[end - 1] == '\n') --end;  // the last line's own line end
  if (end > start && bytes_[end - 1] == '\r') --end;
  return std::string_view(bytes_).substr(start, end - start);
}

void TextBrowser::CloseFile() {
  // The text may be a report of records in clear: nothing of it stays in memory, and the
  // memory goes back (the report's bytes and the offsets are single large blocks).
  platform::ClearSecret(bytes_);
  // clear() may keep the room; swapping with an empty temporary frees it at once. The clearing
  // above has to come before, while the bytes are still owned.
  std::string().swap(bytes_);
  std::vector<uint32_t>().swap(starts_);
  longest_ = 0;
  linesRead_ = 0;
  open_ = false;
  top_ = cursorLine_ = hexTop_ = 0;
  col_ = 0;
  cursorCol_ = -1;
}

long TextBrowser::HexRows() const {
  return (static_cast<long>(bytes_.size()) + kHexBytesPerRow - 1) / kHexBytesPerRow;
}

int TextBrowser::MaxColumn() const {
  // A longest line of 100 in a window 78 wide allows columns 0 to 22.
  return std::max(0, static_cast<int>(std::min<size_t>(longest_, INT32_MAX)) - Width());
}

void TextBrowser::ClampTop() {
  // 100 lines in 20 rows allow a top of at most 80, so the last page is full. Both modes'
  // positions are clamped, whichever is showing.
  const long maxTop = std::max(0L, LineCount() - Height());
  top_ = std::clamp(top_, 0L, maxTop);
  hexTop_ = std::clamp(hexTop_, 0L, std::max(0L, HexRows() - Height()));
  col_ = std::clamp(col_, 0, MaxColumn());
}

void TextBrowser::DrawText() {
  if (!IsDrawn()) return;
  const uint8_t attr = Colours().text.Get(Ctx());
  for (int i = 0; i < Height(); ++i) {
    std::string shown;
    if (hex_) {
      const long off = (hexTop_ + i) * kHexBytesPerRow;
      if (off < static_cast<long>(bytes_.size())) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08lX  ", static_cast<unsigned long>(off));
        shown = buf;
        std::string chars;
        for (int b = 0; b < kHexBytesPerRow; ++b) {
          const size_t at = static_cast<size_t>(off + b);
          if (at < bytes_.size()) {
            // Through uint8_t because char may be signed: byte FF would otherwise print as
            // FFFFFFFF.
            std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(bytes_[at]));
            shown += buf;
            chars += bytes_[at];
          } else {
            shown += "   ";
          }
        }
        shown += ' ';
        shown += chars;
      }
    } else {
      const long line = top_ + i;
      if (line < LineCount()) {
        const std::string_view l = Line(line);
        if (col_ < static_cast<int>(l.size()))
          shown = l.substr(static_cast<size_t>(col_), static_cast<size_t>(Width()));
      }
    }
    if (static_cast<int>(shown.size()) > Width()) shown.resize(static_cast<size_t>(Width()));
    shown.resize(static_cast<size_t>(Width()), ' ');
    WriteText(i + 1, 1, shown, attr);
    // The match of the last search, in the select colour where it is in view.
    if (!hex_ && cursorCol_ >= 0 && top_ + i == cursorLine_) {
      // Just the part in view is repainted. With col_ 10 and a width of 20, a match of 8 at column
      // 25 gives 25 to 30: five cells from window column 16.
      const int from = std::max(cursorCol_, col_);
      const int to = std::min(cursorCol_ + matchLen_, col_ + Width());
      if (from < to)
        WriteText(i + 1, from - col_ + 1,
                  shown.substr(static_cast<size_t>(from - col_), static_cast<size_t>(to - from)),
                  Colours().select.Get(Ctx()));
    }
  }
  if (hex_) {
    SetVerticalScroll(hexTop_, std::max(0L, HexRows() - Height()));
  } else {
    SetVerticalScroll(top_, std::max(0L, LineCount() - Height()));
  }
  SetHorizontalScroll(col_, MaxColumn());
  // The hook must not redraw the browser, or it would be called again from within itself without
  // end.
  if (status_) status_(*this);
}

void TextBrowser::DrawContents() {
  ClampTop();  // the window may have a new height since the last drawing
  DrawText();
}

void TextBrowser::ToggleHex() {
  hex_ = !hex_;
  // A top line starting at byte 100 gives row 6, offset 96. Going back to text, top_ is still
  // where it was before.
  if (hex_) {
    // Start the hex display at the row holding the first byte of the top line.
    const long off = top_ < LineCount() ? static_cast<long>(starts_[static_cast<size_t>(top_)]) : 0;
    hexTop_ = off / kHexBytesPerRow;
  }
  ClampTop();
  DrawText();
}

bool TextBrowser::Search(std::string_view text, std::string_view options) {
  if (text.empty()) return false;
  lastSearch_ = std::string(text);
  lastOptions_ = UpperCase(options);
  const bool ignoreCase = lastOptions_.find('U') != std::string::npos;
  const bool backwards = lastOptions_.find('B') != std::string::npos;
  const bool global = lastOptions_.find('G') != std::string::npos;
  const std::string needle = Fold(text, ignoreCase);
  SetBusy(true);
  // cursorCol_ -1: no match on the current line yet, so a forward search starts at its
  // first column and a backward one on the line before.
  long line = cursorLine_;
  // After a match at column 5 a forward search goes on at 6, so overlapping matches are found; a
  // backward one takes matches starting at 4 or before. From column 0 backwards, col becomes -1
  // and the search moves to the line before.
  long col = static_cast<long>(cursorCol_) + (backwards ? -1 : 1);
  if (backwards && cursorCol_ < 0) {
    --line;
    col = -1;
  } else if (backwards && col < 0) {
    --line;
  }
  if (global) {
    line = backwards ? LineCount() - 1 : 0;
    col = backwards ? -1 : 0;
    // A global search runs once from the edge; repeating it goes on from the match.
    lastOptions_.erase(std::remove(lastOptions_.begin(), lastOptions_.end(), 'G'),
                       lastOptions_.end());
  }
  bool found = false;
  while (line >= 0 && line < LineCount()) {
    const std::string hay = Fold(Line(line), ignoreCase);
    size_t at;
    if (backwards) {
      at = col < 0 ? hay.rfind(needle) : hay.rfind(needle, static_cast<size_t>(col));
    } else {
      at = col > static_cast<long>(hay.size()) ? std::string::npos
                                               : hay.find(needle, static_cast<size_t>(col));
    }
    if (at != std::string::npos) {
      cursorLine_ = line;
      cursorCol_ = static_cast<int>(at);
      found = true;
      break;
    }
    line += backwards ? -1 : 1;
    col = backwards ? -1 : 0;
  }
  SetBusy(false);
  // The position and the earlier match stay as they were.
  if (!found) {
    GotError(err::kSearchNotFound, "Search string not found");
    return false;
  }
  // Near the end of the text ClampTop pulls top_ back, so the match may stand below the first row;
  // cursorLine_ still tells DrawText where it is.
  top_ = cursorLine_;
  matchLen_ = static_cast<int>(needle.size());
  col_ = cursorCol_;
  ClampTop();
  DrawText();
  return true;
}

bool TextBrowser::RepeatSearch() {
  if (lastSearch_.empty()) return false;
  // Search assigns to lastSearch_ and lastOptions_ while still using its arguments, so it gets
  // copies and not views into them.
  return Search(std::string(lastSearch_), std::string(lastOptions_));
}

bool TextBrowser::GotoLine(long line) {
  if (line < 1 || line > LineCount()) {
    GotError(err::kLineNotFound, "Line number out of range");
    return false;
  }
  SetBusy(true);
  cursorLine_ = line - 1;
  cursorCol_ = -1;
  top_ = cursorLine_;
  ClampTop();
  SetBusy(false);
  DrawText();
  return true;
}

int TextBrowser::Process() {
  if (!IsDrawn()) {
    Draw();
  } else {
    DrawText();
  }
  auto ask = [this](std::string_view prompt, std::string& text, int maxLen, uint32_t flags) {
    const bool ok = prompt_ ? prompt_(prompt, text, maxLen, flags)
                            : DefaultPrompt(Ctx(), prompt, text, maxLen, flags);
    return ok;
  };
  for (;;) {
    const int c = commands_.GetCommand().command;
    if (c == cmd::kQuit || c == cmd::kError || c >= cmd::kUser ||
        (c == cmd::kHelp && !commands_.HasHelp())) {
      SetLastCommand(c);
      return c;
    }
    // Bound anew for each command, as kHexMode may have switched the display.
    long& top = hex_ ? hexTop_ : top_;
    switch (c) {
      case cmd::kUp:
        --top;
        break;
      case cmd::kDown:
        ++top;
        break;
      case cmd::kPageUp:
        top -= Height();
        break;
      case cmd::kPageDown:
        top += Height();
        break;
      case cmd::kFirst:
        top = 0;
        break;
      case cmd::kLast:
        // One past the last row; ClampTop below brings it back to where the last page is full.
        top = hex_ ? HexRows() : LineCount();
        break;
      case cmd::kLeft:
        --col_;
        break;
      case cmd::kRight:
        ++col_;
        break;
      case cmd::kHome:
        col_ = 0;
        break;
      case cmd::kEnd:
        col_ = MaxColumn();
        break;
      case cmd::kHelp:
        commands_.CallHelp(0);
        break;
      case cmd::kSearch: {
        std::string text = lastSearch_;
        if (!ask("Search for: ", text, kSearchMaxLen, line_edit::kReplaceFirst)) break;
        std::string options = lastOptions_;
        if (!ask(kOptionsPrompt, options, 5, line_edit::kReplaceFirst | line_edit::kUpper)) break;
        if (!text.empty()) Search(text, options);
        break;
      }
      case cmd::kRepeatSearch:
        RepeatSearch();
        break;
      case cmd::kGotoLine: {
        std::string text;
        if (!ask("Go to line: ", text, 6, 0)) break;
        long n = 0;
        bool ok = !text.empty();
        for (char ch : text) {
          // "12a" stops adding at the letter and ends in the error below. Six digits give at most
          // 999999, well within long; "0" passes here and is refused by GotoLine.
          if (ch < '0' || ch > '9') ok = false;
          if (ok) n = n * 10 + (ch - '0');
        }
        if (ok) {
          GotoLine(n);
        } else {
          GotError(err::kLineNotFound, "Line number out of range");
        }
        break;
      }
      case cmd::kHexMode:
        ToggleHex();
        break;
      default:
        break;
    }
    // Clamped first, so that cursorLine_ gets the line really on top and not the value past the
    // end left by kLast. The next search then starts from the view, with the old match dropped.
    if (!hex_ && c >= cmd::kUp && c <= cmd::kLast) {
      ClampTop();
      cursorLine_ = top_;
      cursorCol_ = -1;
    }
    ClampTop();
    DrawText();
  }
}

}  // namespace tres::ui
