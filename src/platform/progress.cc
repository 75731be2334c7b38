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

void ProgressTick() {
  Platform& p = Current();
  const uint64_t now = p.clock->MonotonicMs();
  if (gLastPlatform == &p && now - gLastMs < kProgressRefreshMs) return;
  RenderAt(p, now);
}

}  // namespace tres::platform
