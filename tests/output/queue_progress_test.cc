// The progress window on its own: placement on other screen heights, monochrome, the cursor,
// and counts that do not fit the total.
#include "output/queue_progress.h"

#include <gtest/gtest.h>

#include "platform/virtual_console.h"

namespace tres::output {
namespace {

int Blocks(platform::VirtualConsole& vc, int row) {
  int n = 0;
  while (n < 50 && static_cast<uint8_t>(vc.Text(row, 15 + n, 1)[0]) == 219) ++n;
  return n;
}

TEST(QueueProgressTest, CentredOnFiftyRowsInMonochromeAttributes) {
  platform::VirtualConsole vc(50, platform::AdapterClass::kMono, false);
  platform::ScopedPlatform use(&vc.platform());
  QueueProgressWindow w{ui::Context(vc.platform())};
  w.Init(200);
  // Interior rows 24..26, columns 14..66.
  EXPECT_EQ(vc.Text(24, 24, 33), "Printing To Que -   0 % Complete.");
  EXPECT_EQ(vc.Attr(24, 24), 0x70);
  w.Update(3);  // 1 %: no block yet
  EXPECT_EQ(vc.Text(24, 42, 3), "  1");
  EXPECT_EQ(Blocks(vc, 25), 0);
  w.Update(4);  // 2 %: the first block
  EXPECT_EQ(Blocks(vc, 25), 1);
  w.Done();
  EXPECT_EQ(vc.Text(24, 14, 53), std::string(53, ' '));
}

// Updates come faster than the terminal is refreshed: the last state (100 %, the full bar)
// still reaches the terminal before the window goes.
TEST(QueueProgressTest, LastStateReachesTheTerminalBeforeTheWindowGoes) {
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  std::string lastShown;
  int lastBlocks = 0;
  vc.OnRefresh([&] {
    lastShown = vc.Text(11, 24, 33);
    lastBlocks = Blocks(vc, 12);
  });
  QueueProgressWindow w{ui::Context(vc.platform())};
  w.Init(3);
  for (uint32_t i = 1; i <= 3; ++i) w.Update(i);
  w.Done();
  EXPECT_EQ(lastShown, "Printing To Que - 100 % Complete.");
  EXPECT_EQ(lastBlocks, 50);
}

TEST(QueueProgressTest, CursorHiddenWhileShownAndGivenBackAfter) {
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  vc.Screen().SetCursorShape(platform::CursorShape::kBlock);
  QueueProgressWindow w{ui::Context(vc.platform())};
  w.Init(10);
  EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kHidden);
  w.Done();
  EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kBlock);
}

TEST(QueueProgressTest, MoreRecordsThanCountedOrNoneCountedShowAFullBar) {
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  for (uint32_t total : {0u, 2u}) {
    QueueProgressWindow w{ui::Context(vc.platform())};
    w.Init(total);
    w.Update(5);  // another station added records meanwhile
    EXPECT_EQ(w.LastPercent(), 100);
    EXPECT_EQ(vc.Text(11, 42, 3), "100");
    EXPECT_EQ(Blocks(vc, 12), 50);
  }
}

}  // namespace
}  // namespace tres::output
