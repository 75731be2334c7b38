// Framed windows: the base of every screen of the toolkit.
//
// Geometry (screen coordinates, 1-based). A window is given its interior rectangle. Its frame
// lies one cell outside the interior, further out by the frame margins when the frame is
// enlarged (EnlargeFrame). Frame coordinates count from the frame's top-left corner, which is
// frame row 0, frame column 0; the interior therefore starts at frame row 1 + margin above
// and frame column 1 + margin left.
//
//   frame row 0:      TL ===== top headers ===== TR     (FrameSet: tl, bl, tr, br, top,
//   interior rows:    L   text text text         R#      bottom, left, right)
//   separator rows:   lj ------------------------ rj
//   last frame row:   BL ===== bottom headers == BR
//                       ''''''''''''''''''''''''''''''  shadow: 2 columns right, 1 row below
//
// Headers: left headers start in the frame column after the left corner, right headers end
// in the column before the right corner, centred headers start at
// left corner + 1 + (inner frame width - length) div 2. A header longer than the inner frame
// width is cut. Headers are drawn in the set's header colour; the rest of the frame in the
// frame colour.
//
// Scroll bars: the vertical one replaces the right frame column beside the interior rows, the
// horizontal one the bottom frame row below the interior columns: track character 176, one
// slider character 178, in the set's scroll-bar colour. Its position is given by the owner.
//
// Shadow: the cells two columns to the right of the frame (frame top + 1 to frame bottom + 1)
// and one row below it (frame left + 2 to frame right + 2) keep their characters and get
// attribute 0x08.
//
// Draw saves what lies beneath the frame and shadow, then draws frame, headers, separators,
// scroll bars, shadow and the contents (DrawContents, default: the interior cleared in the
// text colour). Erase puts back what was beneath. The destructor erases a drawn window.
//
// The window draws on the screen of the context it is made with and beeps on its sound.
//
// Errors: every window holds its last command, its last error code (read and cleared by
// GetLastError) and an error procedure, called by GotError with the code and the message. The
// default procedure sounds the error beep (700 Hz, 100 ms).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/colours.h"
#include "ui/context.h"
#include "ui/region.h"

namespace tres::ui {

// The toolkit's error codes (the program reacts to 8221 and 7004).
namespace err {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kNoMemory = 8;           // "Insufficient memory"
inline constexpr uint16_t kFileNotFound = 2;       // text browser: file cannot be opened
inline constexpr uint16_t kReadError = 100;        // text browser: file cannot be read
inline constexpr uint16_t kFieldRequired = 7001;   // "Field is required"
inline constexpr uint16_t kOutOfRange = 7002;      // "Value not in valid range"
inline constexpr uint16_t kIllegalChar = 7003;     // "Illegal character entered"
inline constexpr uint16_t kInvalidNumber = 7004;   // "Invalid number"
inline constexpr uint16_t kSearchNotFound = 7101;  // "Search string not found"
inline constexpr uint16_t kLineNotFound = 7102;    // "Line number out of range"
inline constexpr uint16_t kNoHelpTopic = 8221;     // help has no such topic
}  // namespace err

// The desktop behind the windows: the whole screen filled with 176 (light shade) in 0x07.
inline constexpr uint8_t kBackgroundChar = 176;
inline constexpr uint8_t kBackgroundAttr = 0x07;

// Sounds the standard error beep: 700 Hz for 100 ms.
void ErrorBeep(const Context& ctx);

// Frame characters in the order top-left, bottom-left, top-right, bottom-right, top line,
// bottom line, left side, right side.
struct FrameSet {
  uint8_t tl, bl, tr, br, top, bottom, left, right;
};
inline constexpr FrameSet kSingleFrame = {218, 192, 191, 217, 196, 196, 179, 179};
inline constexpr FrameSet kDoubleFrame = {201, 200, 187, 188, 205, 205, 186, 186};

enum class HeaderPos { kTopLeft, kTopCentre, kTopRight, kBottomLeft, kBottomCentre, kBottomRight };

class Window {
 public:
  using ErrorProc = std::function<void(uint16_t code, std::string_view message)>;

  // Interior rectangle in screen coordinates (inclusive). A window starts framed with the
  // single-line set, no headers, no shadow.
  Window(const Context& ctx, int left, int top, int right, int bottom, const ColourSet& colours);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The machine the window draws on, for what its owner shows beside it.
  const Context& Ctx() const { return ctx_; }

  // --- geometry ---
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Right() const { return right_; }
  int Bottom() const { return bottom_; }
  int Width() const { return right_ - left_ + 1; }
  int Height() const { return bottom_ - top_ + 1; }
  int FrameLeft() const;
  int FrameTop() const;
  int FrameRight() const;
  int FrameBottom() const;
  // Gives the window a new interior rectangle; a drawn window is erased (what lay beneath
  // comes back) and drawn again at the new place.
  void SetInterior(int left, int top, int right, int bottom);
  const ColourSet& Colours() const { return colours_; }
  void SetColours(const ColourSet& c) { colours_ = c; }

  // --- frame ---
  void SetFrame(const FrameSet& f);
  void SetNoFrame();  // no frame, headers, separators or scroll bars are drawn
  bool HasFrame() const { return framed_; }
  // Moves the frame further out from the interior by the given numbers of cells.
  void EnlargeFrame(int above, int below, int left, int right);
  // Adds a header and returns its number (0, 1, ... in order of adding).
  int AddHeader(std::string_view text, HeaderPos pos);
  // Replaces a header's text; a drawn window redraws its frame at once.
  void ChangeHeader(int number, std::string_view text);
  const std::string& Header(int number) const;
  // A separator across the frame at a frame row: left junction, line, right junction.
  void AddSeparator(int frameRow, uint8_t leftJunction = 195, uint8_t line = 196,
                    uint8_t rightJunction = 180);
  void AddVerticalScrollBar();
  void AddHorizontalScrollBar();
  // Slider positions: pos in 0..max (max 0 puts the slider at the start). A drawn window
  // redraws the bar at once.
  void SetVerticalScroll(long pos, long max);
  void SetHorizontalScroll(long pos, long max);
  void SetShadow(bool on) { shadow_ = on; }

  // --- drawing ---
  void Draw();
  void Erase();
  bool IsDrawn() const { return drawn_; }
  // Redraws frame, headers, separators and scroll bars (not the contents).
  void DrawFrame();
  // Clears the interior in the text colour (fill character blank).
  void ClearInterior();
  // Text at an interior position (row 1, column 1 = top-left of the interior), clipped to
  // the interior. attr 0 means the text colour.
  void WriteText(int row, int col, std::string_view cp437, uint8_t attr = 0);
  // Text at a frame position (frame row 0 = the top frame line), clipped to the frame.
  void WriteFrameText(int frameRow, int frameCol, std::string_view cp437, uint8_t attr);
  // Puts the cursor at an interior position.
  void GotoXY(int row, int col);

  // --- commands and errors ---
  int LastCommand() const { return lastCommand_; }
  void SetLastCommand(int c) { lastCommand_ = c; }
  // Records the error and calls the error procedure.
  void GotError(uint16_t code, std::string_view message);
  // Reads and clears the last error code.
  uint16_t GetLastError();
  uint16_t PeekLastError() const { return error_; }
  void ClearError() { error_ = 0; }
  void SetErrorProc(ErrorProc proc);

 protected:
  // Draws the interior; called by Draw after the frame.
  virtual void DrawContents();

 private:
  struct HeaderItem {
    std::string text;
    HeaderPos pos;
  };
  struct SeparatorItem {
    int frameRow;
    uint8_t left, line, right;
  };
  void DrawScrollBars();
  void DrawHeaders();
  platform::CellScreen& Scr() const { return ctx_.Screen(); }

  Context ctx_;
  int left_, top_, right_, bottom_;
  int marginAbove_ = 0, marginBelow_ = 0, marginLeft_ = 0, marginRight_ = 0;
  ColourSet colours_;
  FrameSet frame_ = kSingleFrame;
  bool framed_ = true;
  bool shadow_ = false;
  bool drawn_ = false;
  std::vector<HeaderItem> headers_;
  std::vector<SeparatorItem> separators_;
  bool vBar_ = false, hBar_ = false;
  long vPos_ = 0, vMax_ = 0, hPos_ = 0, hMax_ = 0;
  SavedRegion beneath_;
  int lastCommand_ = 0;
  uint16_t error_ = 0;
  ErrorProc errorProc_;
};

}  // namespace tres::ui
