#include "output/queue_progress.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/progress.h"
#include "ui/colours.h"
#include "ui/window.h"

namespace tres::output {
namespace {

constexpr int kHalfWidth = 26;
constexpr int kBarLength = 50;
constexpr uint8_t kShade = 177;
constexpr uint8_t kBlock = 219;
// Black on the window's light grey: bright white there was 2.3:1.
constexpr ui::ColourPair kProgressText{0x70, 0x70};

}  // namespace

QueueProgressWindow::QueueProgressWindow(const ui::Context& ctx) : ctx_(ctx) {}
QueueProgressWindow::~QueueProgressWindow() {
  Done();
}

void QueueProgressWindow::Init(uint32_t total) {
  platform::CellScreen& screen = ctx_.Screen();
  int midCol = screen.Cols() / 2;
  int midRow = screen.Rows() / 2;
  total_ = total;
  last_ = 0;
  try {
    window_ = std::make_unique<ui::Window>(ctx_, midCol - kHalfWidth, midRow - 1,
                                           midCol + kHalfWidth, midRow + 1, ui::ErrorColours());
    window_->Draw();
  } catch (const std::bad_alloc&) {
    window_.reset();  // the report is written without a progress display
    return;
  }
  savedShape_ = screen.GetCursorShape();
  screen.SetCursorShape(platform::CursorShape::kHidden);
  DrawPercent(0);
  platform::ProgressShow();
}

void QueueProgressWindow::Update(uint32_t count) {
  if (window_) {
    // A count beyond the total (records added by another station meanwhile) or an empty
    // total shows a full bar rather than dividing by zero or wrapping the byte.
    uint64_t p = total_ == 0 ? 100 : uint64_t{count} * 100 / total_;
    if (p > 100) p = 100;
    if (p != last_) {
      last_ = static_cast<uint8_t>(p);
      DrawPercent(last_);
    }
  }
  // Called once per record: the terminal follows at the progress rate, also without a window
  // (the message line then still says the report is being prepared).
  platform::ProgressTick();
}

void QueueProgressWindow::Done() {
  if (!window_) return;
  platform::ProgressShow();  // the last count reaches the terminal, not only every 100 ms
  window_->Erase();
  window_.reset();
  ctx_.Screen().SetCursorShape(savedShape_);
}

void QueueProgressWindow::DrawPercent(uint8_t p) {
  uint8_t attr = kProgressText.Get(ctx_);
  char number[8];
  std::snprintf(number, sizeof number, "%3u", static_cast<unsigned>(p));
  window_->WriteText(1, 11, std::string("Printing To Que - ") + number + " % Complete.", attr);
  window_->WriteText(2, 2, std::string(kBarLength, static_cast<char>(kShade)), attr);
  if (p >= 2) window_->WriteText(2, 2, std::string(p / 2, static_cast<char>(kBlock)), attr);
}

}  // namespace tres::output
