// Save and restore of a screen rectangle (characters and attributes) of the context's screen.
#pragma once
#include "platform/cell_screen.h"
#include "ui/context.h"

namespace tres::ui {

class SavedRegion {
 public:
  // Nothing saved yet.
  explicit SavedRegion(const Context& ctx) : ctx_(ctx) {}
  // Saves the rectangle (1-based, inclusive corners, clipped to the screen).
  SavedRegion(const Context& ctx, int top, int left, int bottom, int right);
  void Save(int top, int left, int bottom, int right);
  // Puts the saved cells back; does nothing when nothing was saved.
  void Restore() const;
  bool Saved() const { return saved_; }
  void Forget() { saved_ = false; }

 private:
  Context ctx_;
  platform::CellScreen::Region region_;
  bool saved_ = false;
};

}  // namespace tres::ui
