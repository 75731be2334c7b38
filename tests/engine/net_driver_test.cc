// Network drivers: the retry rule and region locks between two handles of one process.
#include "engine/internal/net_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace tres::engine::net {
namespace {

TEST(LockWithRetry, AttemptsAndPausesFollowTheWaitAndStep) {
  struct Case {
    uint32_t wait;
    int succeedAt;  // 0: never
    int attempts;
    int pauses;
  };
  const Case cases[] = {
      {0, 0, 1, 0},                   // one attempt without waiting
      {kReadLockWaitMs, 0, 12, 11},   // 768 ms in 64 ms steps
      {kWriteLockWaitMs, 0, 48, 47},  // 3,072 ms
      {kReadLockWaitMs, 3, 3, 2},     // success ends the loop
      {100, 0, 2, 1},                 // a wait that is not a multiple of the step
  };
  for (const auto& c : cases) {
    int attempts = 0, pauses = 0;
    uint32_t slept = 0;
    bool ok = LockWithRetry([&] { return ++attempts == c.succeedAt; }, c.wait, kLockStepMs,
                            [&](uint32_t ms) {
                              ++pauses;
                              slept += ms;
                            });
    EXPECT_EQ(ok, c.succeedAt != 0) << c.wait;
    EXPECT_EQ(attempts, c.attempts) << c.wait;
    EXPECT_EQ(pauses, c.pauses) << c.wait;
    EXPECT_EQ(slept, pauses * kLockStepMs);
  }
}

class RegionLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/netdrvXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/T.DIA";
    auto& fs = platform::PosixFiles();
    a_ = fs.Open(path_, platform::kOpenReadWrite | platform::kOpenCreate);
    b_ = fs.Open(path_, platform::kOpenReadWrite);
    ro_ = fs.Open(path_, platform::kOpenRead);
    ASSERT_GE(a_, 0);
    ASSERT_GE(b_, 0);
    ASSERT_GE(ro_, 0);
    SetSleepForTest([this](uint32_t ms) { slept_ += ms; });
  }
  void TearDown() override {
    SetSleepForTest(nullptr);
    ShutdownDriver();
    auto& fs = platform::PosixFiles();
    fs.Close(a_);
    fs.Close(b_);
    fs.Close(ro_);
    fs.Unlink(path_);
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
  int a_ = -1, b_ = -1, ro_ = -1;
  uint32_t slept_ = 0;
};

TEST_F(RegionLocks, TypeZeroAlwaysSucceeds) {
  ASSERT_TRUE(SelectDriver(0));
  EXPECT_EQ(MaxStations(), 0);
  EXPECT_TRUE(LockRegion(a_, 3, 10, true, kNoWait));
  EXPECT_TRUE(LockRegion(b_, 3, 10, true, kNoWait));
  EXPECT_TRUE(UnlockRegion(b_, 3, 10));
  EXPECT_FALSE(SelectDriver(1));
  EXPECT_FALSE(SelectDriver(3));
}

TEST_F(RegionLocks, TwoHandlesOfOneProcessExcludeEachOther) {
  ASSERT_TRUE(SelectDriver(2));
  EXPECT_EQ(MaxStations(), 50);
  // Station slots of one byte: A's write lock over the area covers B's slot.
  ASSERT_TRUE(LockRegion(a_, 3, 51, true, kNoWait));
  EXPECT_FALSE(LockRegion(b_, 5, 1, true, kReadLockWaitMs));
  EXPECT_EQ(slept_, 11 * kLockStepMs);
  // A shared lock through the read-only handle is refused as well.
  EXPECT_FALSE(LockRegion(ro_, 7, 1, false, kNoWait));
  // The claim byte far beyond the area is free.
  EXPECT_TRUE(LockRegion(b_, 0x7FFFFFFFull - 5, 1, true, kNoWait));
  EXPECT_TRUE(UnlockRegion(a_, 3, 51));
  EXPECT_TRUE(LockRegion(b_, 5, 1, true, kNoWait));
  EXPECT_TRUE(LockRegion(ro_, 6, 1, false, kNoWait));
  // Now A cannot take the area back, neither can it lock B's claim byte.
  EXPECT_FALSE(LockRegion(a_, 3, 51, true, kNoWait));
  EXPECT_FALSE(LockRegion(a_, 0x7FFFFFFFull - 5, 1, true, kNoWait));
}

}  // namespace
}  // namespace tres::engine::net
