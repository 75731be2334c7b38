#include "platform/progress.h"

#include <gtest/gtest.h>

#include "platform/virtual_console.h"

namespace tres::platform {
namespace {

TEST(Progress, ShowsAtOnceThenRefreshesOnlyEveryHundredMilliseconds) {
  VirtualConsole vc;
  ScopedPlatform use(&vc.platform());
  ProgressShow();
  EXPECT_EQ(vc.Refreshes(), 1) << "the first message reaches the terminal at once";
  // 1000 records in 1 ms steps: one refresh per 100 ms, none in between.
  for (int i = 1; i <= 1000; ++i) {
    vc.AdvanceMs(1);
    ProgressTick();
    EXPECT_EQ(vc.Refreshes(), 1 + i / 100) << "after record " << i;
  }
  // Records slower than the interval: every one is shown.
  for (int i = 1; i <= 3; ++i) {
    vc.AdvanceMs(250);
    ProgressTick();
    EXPECT_EQ(vc.Refreshes(), 11 + i);
  }
  // Many records within the same instant cost no refresh at all.
  for (int i = 0; i < 100000; ++i) ProgressTick();
  EXPECT_EQ(vc.Refreshes(), 14);
}

TEST(Progress, AnotherPlatformIsDueAtOnce) {
  VirtualConsole first, second;
  {
    ScopedPlatform use(&first.platform());
    ProgressShow();
  }
  ScopedPlatform use(&second.platform());
  ProgressTick();
  EXPECT_EQ(second.Refreshes(), 1) << "the interval of another console does not hold it back";
}

}  // namespace
}  // namespace tres::platform
