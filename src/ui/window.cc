/*
 * Paints a window onto the screen cell by cell and gives back the covered cells when it goes.
 * Everything hangs on drawn_: Draw saves the covered cells and sets it, Erase restores them and
 * clears it, and the setters for headers and scroll positions repaint at once only while it is
 * set. The other setters just store values for a later drawing. Painting goes from back to front,
 * so a later step may overwrite an earlier one. All positions derive from the interior rectangle,
 * the margins and framed_.
 */
#include "ui/window.h"

#include <algorithm>

namespace tres::ui {

namespace {
constexpr uint8_t kTrack = 176;
constexpr uint8_t kSlider = 178;
constexpr uint8_t kShadowAttr = 0x08;

// Scales pos from 0..max to a cell offset 0..length - 1, rounding down, so the last cell is
// reached only at pos == max. With max 99 and length 10, pos 50 gives 450 / 99 = 4. The early
// return also keeps max 0 out of the division.
int SliderOffset(long pos, long max, int length) {
  if (max <= 0 || length <= 1) return 0;
  pos = std::clamp(pos, 0L, max);
  return static_cast<int>(pos * (length - 1) / max);
}
}  // namespace

void ErrorBeep(const Context& ctx) {
  ctx.Sound().Beep(700, 100);
}

Window::Window(const Context& ctx, int left, int top, int right, int bottom,
               const ColourSet& colours)
    : ctx_(ctx),
      left_(left),
      top_(top),
      right_(right),
      bottom_(bottom),
      colours_(colours),
      beneath_(ctx) {}

Window::~Window() {
  if (drawn_) Erase();
}

void Window::SetInterior(int left, int top, int right, int bottom) {
  // Remembered first because Erase clears drawn_. Erasing before the move also lets Draw save the
  // cells under the new place.
  const bool wasDrawn = drawn_;
  Erase();
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  if (wasDrawn) Draw();
}

int Window::FrameLeft() const {
  // An interior starting at column 10 with a left margin of 2 has its frame at column 7. Without a
  // frame the margins are ignored and the frame rectangle is the interior itself.
  return framed_ ? left_ - 1 - marginLeft_ : left_;
}
int Window::FrameTop() const {
  return framed_ ? top_ - 1 - marginAbove_ : top_;
}
int Window::FrameRight() const {
  return framed_ ? right_ + 1 + marginRight_ : right_;
}
int Window::FrameBottom() const {
  return framed_ ? bottom_ + 1 + marginBelow_ : bottom_;
}

void Window::SetFrame(const FrameSet& f) {
  frame_ = f;
  framed_ = true;
}

void Window::SetNoFrame() {
  framed_ = false;
}

void Window::EnlargeFrame(int above, int below, int left, int right) {
  marginAbove_ = above;
  marginBelow_ = below;
  marginLeft_ = left;
  marginRight_ = right;
}

// The number is the index in headers_. Headers are never removed, so it stays valid for the
// window's life.
int Window::AddHeader(std::string_view text, HeaderPos pos) {
  headers_.push_back({std::string(text), pos});
  return static_cast<int>(headers_.size()) - 1;
}

const std::string& Window::Header(int number) const {
  // Static, so that the reference returned for an unknown number outlives the call. A reference to
  // a real header can be invalidated by a later AddHeader.
  static const std::string kEmpty;
  if (number < 0 || number >= static_cast<int>(headers_.size())) return kEmpty;
  return headers_[static_cast<size_t>(number)].text;
}

void Window::ChangeHeader(int number, std::string_view text) {
  if (number < 0 || number >= static_cast<int>(headers_.size())) return;
  HeaderItem& h = headers_[static_cast<size_t>(number)];
  if (drawn_ && framed_) {
    // Put the frame line back where the old text was, then draw every header of that edge
    // again (headers may share an edge without overlapping).
    const bool top = h.pos == HeaderPos::kTopLeft || h.pos == HeaderPos::kTopCentre ||
                     h.pos == HeaderPos::kTopRight;
    const int row = top ? FrameTop() : FrameBottom();
    // This must place the old text exactly as DrawHeaders did, or remains of it stay on the edge.
    // With an inner width of 20, a centred text of 7 starts 6 cells after the first inner column.
    const int inner = FrameRight() - FrameLeft() - 1;
    const int len = std::min(static_cast<int>(h.text.size()), inner);
    int start = FrameLeft() + 1;
    if (h.pos == HeaderPos::kTopCentre || h.pos == HeaderPos::kBottomCentre) {
      start += (inner - len) / 2;
    } else if (h.pos == HeaderPos::kTopRight || h.pos == HeaderPos::kBottomRight) {
      start = FrameRight() - len;
    }
    const uint8_t line = top ? frame_.top : frame_.bottom;
    for (int c = start; c < start + len; ++c) Scr().Put(row, c, line, colours_.frame.Get(ctx_));
    // The line characters may have overwritten the bar on the bottom edge; it comes back before
    // the headers, which lie on top of it.
    if (!top && hBar_) DrawScrollBars();
    h.text = std::string(text);
    DrawHeaders();
  } else {
    h.text = std::string(text);
  }
}

void Window::AddSeparator(int frameRow, uint8_t leftJunction, uint8_t line, uint8_t rightJunction) {
  separators_.push_back({frameRow, leftJunction, line, rightJunction});
}

void Window::AddVerticalScrollBar() {
  vBar_ = true;
}
void Window::AddHorizontalScrollBar() {
  hBar_ = true;
}

void Window::SetVerticalScroll(long pos, long max) {
  vPos_ = pos;
  vMax_ = max;
  if (drawn_) DrawScrollBars();
}

void Window::SetHorizontalScroll(long pos, long max) {
  hPos_ = pos;
  hMax_ = max;
  if (drawn_) DrawScrollBars();
}

void Window::Draw() {
  // Only the first Draw saves. A repeated one would save the window's own cells and Erase would
  // then restore those, so frame, margins and shadow should be settled before drawing.
  if (!drawn_) {
    beneath_.Save(FrameTop(), FrameLeft(), FrameBottom() + (shadow_ ? 1 : 0),
                  FrameRight() + (shadow_ ? 2 : 0));
    drawn_ = true;
  }
  // Also blanks the margin cells between frame and interior, which ClearInterior does not reach.
  if (framed_) {
    Scr().Fill(FrameTop() + 1, FrameLeft() + 1, FrameBottom() - 1, FrameRight() - 1, ' ',
               colours_.text.Get(ctx_));
  }
  DrawFrame();
  if (shadow_) {
    auto shade = [this](int row, int col) {
      platform::Cell c = Scr().At(row, col);
      Scr().Put(row, col, c.ch, kShadowAttr);
    };
    for (int row = FrameTop() + 1; row <= FrameBottom() + 1; ++row) {
      shade(row, FrameRight() + 1);
      shade(row, FrameRight() + 2);
    }
    // Stops at the frame's right column because the loop above has already shaded the two corner
    // cells of this row.
    for (int col = FrameLeft() + 2; col <= FrameRight(); ++col) shade(FrameBottom() + 1, col);
  }
  DrawContents();
}

void Window::Erase() {
  if (!drawn_) return;
  // Puts back the screen as it was at Draw, so overlapping windows must be erased in the reverse
  // order of drawing.
  beneath_.Restore();
  beneath_.Forget();
  drawn_ = false;
}

void Window::DrawFrame() {
  if (!framed_) return;
  const uint8_t a = colours_.frame.Get(ctx_);
  const int t = FrameTop(), b = FrameBottom(), l = FrameLeft(), r = FrameRight();
  Scr().Put(t, l, frame_.tl, a);
  Scr().Put(t, r, frame_.tr, a);
  Scr().Put(b, l, frame_.bl, a);
  Scr().Put(b, r, frame_.br, a);
  for (int c = l + 1; c < r; ++c) {
    Scr().Put(t, c, frame_.top, a);
    Scr().Put(b, c, frame_.bottom, a);
  }
  for (int row = t + 1; row < b; ++row) {
    Scr().Put(row, l, frame_.left, a);
    Scr().Put(row, r, frame_.right, a);
  }
  for (const SeparatorItem& s : separators_) {
    const int row = t + s.frameRow;
    // Keeps separators off the top and bottom lines and inside the frame: with t = 5 and b = 15,
    // only frame rows 1 to 9 are drawn.
    if (row <= t || row >= b) continue;
    Scr().Put(row, l, s.left, a);
    for (int c = l + 1; c < r; ++c) Scr().Put(row, c, s.line, a);
    Scr().Put(row, r, s.right, a);
  }
  DrawScrollBars();
  DrawHeaders();
}

void Window::DrawScrollBars() {
  if (!framed_) return;
  const uint8_t a = colours_.scrollBar.Get(ctx_);
  if (vBar_) {
    const int col = FrameRight();
    // Repainting the whole track removes the slider from its former place.
    for (int row = top_; row <= bottom_; ++row) Scr().Put(row, col, kTrack, a);
    Scr().Put(top_ + SliderOffset(vPos_, vMax_, Height()), col, kSlider, a);
  }
  if (hBar_) {
    const int row = FrameBottom();
    for (int col = left_; col <= right_; ++col) Scr().Put(row, col, kTrack, a);
    Scr().Put(row, left_ + SliderOffset(hPos_, hMax_, Width()), kSlider, a);
  }
}

void Window::DrawHeaders() {
  if (!framed_) return;
  const uint8_t a = colours_.header.Get(ctx_);
  const int inner = FrameRight() - FrameLeft() - 1;
  for (const HeaderItem& h : headers_) {
    // A negative width cast to size_t would become huge and leave the text uncut, hence the lower
    // bound of 0.
    const std::string text = h.text.substr(0, static_cast<size_t>(std::max(inner, 0)));
    const int len = static_cast<int>(text.size());
    int row = FrameTop();
    int col = FrameLeft() + 1;
    switch (h.pos) {
      case HeaderPos::kTopLeft:
        break;
      case HeaderPos::kTopCentre:
        col += (inner - len) / 2;
        break;
      case HeaderPos::kTopRight:
        col = FrameRight() - len;
        break;
      case HeaderPos::kBottomLeft:
        row = FrameBottom();
        break;
      case HeaderPos::kBottomCentre:
        row = FrameBottom();
        col += (inner - len) / 2;
        break;
      case HeaderPos::kBottomRight:
        row = FrameBottom();
        col = FrameRight() - len;
        break;
    }
    Scr().WriteText(row, col, text, a);
  }
}

void Window::ClearInterior() {
  Scr().Fill(top_, left_, bottom_, right_, ' ', colours_.text.Get(ctx_));
}

void Window::DrawContents() {
  ClearInterior();
}

void Window::WriteText(int row, int col, std::string_view cp437, uint8_t attr) {
  if (row < 1 || row > Height() || col > Width()) return;
  if (col < 1) {
    // Drops the characters left of the interior: "ABCDE" at column -1 loses two and "CDE" is
    // written from column 1.
    const size_t skip = static_cast<size_t>(1 - col);
    cp437 = skip < cp437.size() ? cp437.substr(skip) : std::string_view();
    col = 1;
  }
  const size_t room = static_cast<size_t>(Width() - col + 1);
  Scr().WriteText(top_ + row - 1, left_ + col - 1, cp437.substr(0, room),
                  attr != 0 ? attr : colours_.text.Get(ctx_));
}

void Window::WriteFrameText(int frameRow, int frameCol, std::string_view cp437, uint8_t attr) {
  const int row = FrameTop() + frameRow;
  const int col = FrameLeft() + frameCol;
  // Unlike WriteText, a text starting left of the frame is dropped whole, not cut.
  if (row < FrameTop() || row > FrameBottom() || col > FrameRight() || col < FrameLeft()) return;
  const size_t room = static_cast<size_t>(FrameRight() - col + 1);
  Scr().WriteText(row, col, cp437.substr(0, room), attr);
}

void Window::GotoXY(int row, int col) {
  Scr().SetCursor(top_ + row - 1, left_ + col - 1);
}

void Window::GotError(uint16_t code, std::string_view message) {
  // Stored before the call, so the procedure can already read the code. An earlier unread code is
  // overwritten.
  error_ = code;
  if (errorProc_) {
    errorProc_(code, message);
  } else {
    ErrorBeep(ctx_);
  }
}

uint16_t Window::GetLastError() {
  const uint16_t e = error_;
  error_ = 0;
  return e;
}

void Window::SetErrorProc(ErrorProc proc) {
  // An empty procedure brings the beep back, since GotError tests for one.
  errorProc_ = std::move(proc);
}

}  // namespace tres::ui
