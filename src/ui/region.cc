/*
 * Holds a copy of a screen rectangle and writes it back on request; saved_ makes a restore without
 * a save do nothing.
 */
#include "ui/region.h"

#include "platform/platform.h"

namespace tres::ui {

SavedRegion::SavedRegion(int top, int left, int bottom, int right) {
  Save(top, left, bottom, right);
}

void SavedRegion::Save(int top, int left, int bottom, int right) {
  region_ = platform::Screen().Save(top, left, bottom, right);
  saved_ = true;
}

void SavedRegion::Restore() const {
  if (saved_) platform::Screen().Restore(region_);
}

}  // namespace tres::ui
