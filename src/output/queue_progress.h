// QueueProgressWindow: the small window that counts the records while the report is written.
//
// Layout on a W x H screen (80 x 25: interior columns 14..66, rows 11..13), framed, in the
// system-error window's colours, cursor hidden:
//   interior row 1, from column 11: "Printing To Que - " p (right-aligned in 3) " % Complete."
//   interior row 2, from column 2:  50 light-shade characters (177); the first p div 2 of
//                                   them become full blocks (219) once p >= 2
// Both texts in attribute 0x7F (monochrome 0x70). p = count * 100 div total; the window is
// redrawn only when p changes.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/cell_screen.h"
#include "ui/context.h"

namespace tres::ui {
class Window;
}

namespace tres::output {

class QueueProgressWindow {
 public:
  // The window is drawn on the context's screen.
  explicit QueueProgressWindow(const ui::Context& ctx);
  ~QueueProgressWindow();
  QueueProgressWindow(const QueueProgressWindow&) = delete;
  QueueProgressWindow& operator=(const QueueProgressWindow&) = delete;

  // Opens the window showing 0 %.
  void Init(uint32_t total);
  void Update(uint32_t count);
  // Removes the window and restores the screen beneath and the cursor shape of before Init;
  // nothing happens without a window.
  void Done();

  uint8_t LastPercent() const { return last_; }

 private:
  void DrawPercent(uint8_t p);

  ui::Context ctx_;
  std::unique_ptr<ui::Window> window_;
  uint32_t total_ = 0;
  platform::CursorShape savedShape_ = platform::CursorShape::kNormal;
  uint8_t last_ = 0;
};

}  // namespace tres::output
