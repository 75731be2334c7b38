// The main list's key wait on its own: clock writes every 60 ticks, the idle counter, and the
// Esc it queues when the limit is reached.
#include "shell/idle_key_wait.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/virtual_console.h"

namespace tres::shell {
namespace {

class IdleKeyWaitTest : public ::testing::Test {
 protected:
  // Milliseconds of n monotonic ticks (18.2065 a second).
  static double TicksMs(int n) { return n * 10000000.0 / 182065.0; }

  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_{&vc_.platform()};
  int writes_ = 0;
  int timeout_ = 1;
  IdleKeyWait wait_{*vc_.platform().keyboard, *vc_.platform().clock, [this] { ++writes_; },
                    [this] { return timeout_; }};
};

TEST_F(IdleKeyWaitTest, TheLimitQueuesEscAfterTwentyPeriodicWritesPerMinute) {
  struct Case {
    int timeout, periodicWrites;
  };
  for (const Case c : {Case{1, 20}, Case{2, 40}}) {
    SCOPED_TRACE(c.timeout);
    timeout_ = c.timeout;
    writes_ = 0;
    wait_.ResetIdle();
    const uint64_t start = vc_.NowMs();
    EXPECT_EQ(wait_.ReadKey(), platform::key::kEsc);
    EXPECT_EQ(writes_, 1 + c.periodicWrites) << "one at the start, then one every 60 ticks";
    EXPECT_NEAR(static_cast<double>(vc_.NowMs() - start), TicksMs(60 * c.periodicWrites), 56.0);
  }
}

TEST_F(IdleKeyWaitTest, KeysCountTowardsTheLimitUntilReset) {
  // Keys ten seconds apart: each wait writes the clock once at its start and after 60 ticks.
  for (int i = 1; i <= 3; ++i) vc_.KeysAfter(static_cast<uint64_t>(i) * 10000, "Down");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wait_.ReadKey(), platform::key::kDown);
  EXPECT_EQ(wait_.IdleCounter(), 3 * 4) << "a start write and three periodic ones per wait";
  // The limit is near: 13 with this wait's first write, 21 after eight more.
  const uint64_t before = vc_.NowMs();
  EXPECT_EQ(wait_.ReadKey(), platform::key::kEsc);
  EXPECT_NEAR(static_cast<double>(vc_.NowMs() - before), TicksMs(60 * 8), 56.0);
}

TEST_F(IdleKeyWaitTest, TimeoutZeroHoldsTheCounterAtOne) {
  timeout_ = 0;
  vc_.KeysAfter(600000, "x");
  EXPECT_EQ(wait_.ReadKey(), platform::CharKey('x'));
  EXPECT_EQ(wait_.IdleCounter(), 1);
  EXPECT_GT(writes_, 160) << "the clock went on being written";
}

}  // namespace
}  // namespace tres::shell
