/*
 * Holds a copy of a screen rectangle and writes it back on request; restoring keeps the copy, so
 * it can be repeated.
 */
#include "ui/region.h"

namespace tres::ui {

SavedRegion::SavedRegion(const Context& ctx, int top, int left, int bottom, int right) : ctx_(ctx) {
  Save(top, left, bottom, right);
}

void SavedRegion::Save(int top, int left, int bottom, int right) {
  region_ = ctx_.Screen().Save(top, left, bottom, right);
  saved_ = true;
}

void SavedRegion::Restore() const {
  if (saved_) ctx_.Screen().Restore(region_);
}

}  // namespace tres::ui
