// Progress of long work (pack, the start-up rebuild, the report, printing) reaching the
// terminal. Such work draws its message into the cell screen, which is otherwise flushed only
// when the program waits for a key; these two calls put it on the terminal at a steady rate.
//
//   ui::ShowMessage("Working ...");  platform::ProgressShow();   // visible at once
//   for (each record) { ...; platform::ProgressTick(); }          // about 10 refreshes a second
//
// ProgressTick costs one read of the platform's monotonic clock per call and renders only when
// kProgressRefreshMs have passed since the last refresh, so it may be called for every record.
#pragma once
#include <cstdint>

namespace tres::platform {

inline constexpr uint64_t kProgressRefreshMs = 100;

// Renders the display now and restarts the refresh interval.
void ProgressShow();
// Renders the display when kProgressRefreshMs have passed since the last ProgressShow or
// rendering ProgressTick (on the current platform; a new platform counts as due).
void ProgressTick();
// Whether a ProgressTick now would render: work whose message costs something to build asks
// this first and then draws and shows it (ProgressShow) only when due.
bool ProgressDue();

}  // namespace tres::platform
