#include "platform/progress.h"

#include "platform/platform.h"

namespace tres::platform {

namespace {
// The platform the interval was last measured on and when; the state is process-wide like
// the platform itself (one long operation runs at a time).
const Platform* gLastPlatform = nullptr;
uint64_t gLastMs = 0;

void RenderAt(Platform& p, uint64_t nowMs) {
  p.display->Refresh();
  gLastPlatform = &p;
  gLastMs = nowMs;
}
}  // namespace

void ProgressShow() {
  Platform& p = Current();
  RenderAt(p, p.clock->MonotonicMs());
}

bool ProgressDue() {
  Platform& p = Current();
  return gLastPlatform != &p || p.clock->MonotonicMs() - gLastMs >= kProgressRefreshMs;
}

void ProgressTick() {
  if (ProgressDue()) ProgressShow();
}

}  // namespace tres::platform
