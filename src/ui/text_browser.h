// The text-file browser: a framed window showing a text file read into memory, scrolled
// vertically and sideways, with search, go to line and a hexadecimal display.
//
// The file: lines end with CR LF or LF; a Ctrl-Z (0x1A) ends the file. The whole file is read
// into memory whatever its size (bufferSize is accepted, never a limit: a report
// longer than the buffer must still be shown whole). It is held once, as read, with the
// offset of each line's start beside it (4 bytes a line; a text is cut at 4 GiB - 1 bytes,
// far beyond any report) and the longest line's length found once when it is opened, so that
// a key costs the same whatever the file's length. Text display:
// interior row n shows line (top line + n - 1) from the first visible column on, in the text
// colour. Hex display: 16 bytes of the file per row, "OOOOOOOO  hh hh ... hh  cccccccccccccccc"
// (offset in hex, the bytes, then the bytes as characters).
//
// Keys (TextBrowserCommands): Up/Down a line, PgUp/PgDn a page, kFirst/kLast the first/last
// line, Left/Right a column, Home/End to column 1 / the longest line's end, Ctrl-Q F search,
// Ctrl-L repeat the last search, Ctrl-Q G / Ctrl-J go to line, Ctrl-H text/hex display.
// kQuit, kHelp (no help routine installed), kError and codes >= 200 end Process.
//
// Search asks through the prompt routine: "Search for: " (the text), then kOptionsPrompt
// (letters: U ignore case, B backwards, G from the start / end of the file). The search starts
// after the current position (the first line shown, or the last match), makes the line of the
// match the top line, scrolls sideways so that the match's first column is the first one shown
// (as far as the longest line allows; End's limit), and shows the match in the select colour
// until the next key moves the view; MatchColumn() gives the match's column while it is shown.
// Not found: error 7101 "Search string not found". Go to line
// asks "Go to line: ". While the file is read and while a search or jump runs, the busy hook
// is called with true, and with false afterwards. The status hook is called after every
// redraw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands.h"
#include "ui/window.h"

namespace tres::ui {

inline constexpr std::string_view kOptionsPrompt = "Options (U=any case B=back G=whole file): ";

class TextBrowser : public Window {
 public:
  // Asks for a text: prompt (CP437), text in/out, longest text, two flags passed through from
  // the browser (line_edit flags); false when the user cancelled.
  using PromptProc =
      std::function<bool(std::string_view prompt, std::string& text, int maxLen, uint32_t flags)>;
  using StatusProc = std::function<void(TextBrowser& browser)>;
  using BusyProc = std::function<void(bool busy)>;

  TextBrowser(const Context& ctx, int left, int top, int right, int bottom,
              const ColourSet& colours, size_t bufferSize = 16384);
  ~TextBrowser() override;

  CommandProcessor& Commands() { return commands_; }
  void SetPromptProc(PromptProc p) { prompt_ = std::move(p); }
  void SetStatusProc(StatusProc p) { status_ = std::move(p); }
  void SetBusyProc(BusyProc p) { busy_ = std::move(p); }

  // Reads the file through the given file layer; 0 or the platform's run-time I/O number of
  // the failure (IoResultOf: 2 not found, 5 access denied, 100 read error, ...). A browser with
  // no file open shows an empty window.
  uint16_t OpenFile(platform::FileSystem& files, const std::string& name);
  // The same from bytes in memory (taken over when moved in, so that a large report is never
  // held twice).
  void OpenText(std::string bytes);
  void CloseFile();
  bool IsOpen() const { return open_; }

  int Process();

  // Position: 1-based line number of the top line and of the line of the cursor (the last
  // match, else the top line); 0-based first visible column.
  long TopLine() const { return top_ + 1; }
  long CurrentLine() const { return cursorLine_ + 1; }
  int FirstColumn() const { return col_; }
  // 0-based column of the match shown, -1 when none is.
  int MatchColumn() const { return cursorCol_; }
  long LineCount() const { return static_cast<long>(starts_.size()); }
  bool HexMode() const { return hex_; }
  // Line n (0-based, below LineCount()) without its line end.
  std::string_view Line(long n) const;
  // How many lines Line() has handed out since the file was opened: a key's work in lines,
  // which must not grow with the file's length.
  long LinesRead() const { return linesRead_; }

  // The commands, for programs that drive the browser themselves.
  bool Search(std::string_view text, std::string_view options);
  bool RepeatSearch();
  bool GotoLine(long line);  // 1-based; false (and error 7102) when out of range
  void ToggleHex();
  void DrawText();

 protected:
  void DrawContents() override;

 private:
  void SetBusy(bool b);
  void ClampTop();
  long HexRows() const;
  int MaxColumn() const;

  CommandProcessor commands_;
  PromptProc prompt_;
  StatusProc status_;
  BusyProc busy_;
  std::string bytes_;
  std::vector<uint32_t> starts_;  // offset of each line's first byte in bytes_
  size_t longest_ = 0;            // the longest line's length
  mutable long linesRead_ = 0;
  bool open_ = false;
  long top_ = 0;
  long cursorLine_ = 0;
  int cursorCol_ = -1;
  int matchLen_ = 0;
  int col_ = 0;
  bool hex_ = false;
  long hexTop_ = 0;
  std::string lastSearch_;
  std::string lastOptions_;
};

}  // namespace tres::ui
