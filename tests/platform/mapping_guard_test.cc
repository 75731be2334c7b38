// The fault guard of the copies out of and into mappings: a file shortened under its mapping is
// a false result of the access that reaches past the new end, never a fault of the process, and
// a SIGBUS of any other access still reaches the action installed before the guard's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace tres::platform {
namespace {

constexpr int64_t kPage = 4096;
constexpr int64_t kLen = 4 * kPage;

// A file of four pages of known bytes, mapped for reading and writing, then cut to one page
// and a half: the third and fourth pages of the mapping have no file behind them.
class MappingGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.PathOf("m.bin");
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
    std::vector<uint8_t> bytes(kLen);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), 0), kLen);
    ASSERT_EQ(PosixFiles().MapReadWrite(fd_, kLen, &map_), 0);
    ASSERT_EQ(::ftruncate(fd_, kPage + kPage / 2), 0);
  }
  void TearDown() override {
    if (map_ != nullptr) PosixFiles().Unmap(map_, kLen);
    if (fd_ >= 0) ::close(fd_);
  }
  testsupport::ScopedTempDir dir_;
  std::string path_;
  int fd_ = -1;
  uint8_t* map_ = nullptr;
};

TEST_F(MappingGuardTest, AccessesPastTheEndFailAndTheRestSucceed) {
  // Copies of every size class the copy has (bytes one by one, 16 to 31, 32 to 63, 64 a round),
  // each
  // ending at the mapped end of the file's last page (zeros behind the cut) or one byte past it.
  const int64_t end = 2 * kPage;
  const auto expected = [](int64_t at) {
    return at < kPage + kPage / 2 ? static_cast<uint8_t>(at * 7) : uint8_t{0};
  };
  const size_t sizes[] = {1, 15, 16, 31, 32, 33, 63, 64, 65, 128, 239, 1370, kPage};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const int64_t from = end - static_cast<int64_t>(n);
    std::vector<uint8_t> out(n, 0xEE);
    ASSERT_TRUE(CopyFromMapping(out.data(), map_ + from, n));
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected(from + static_cast<int64_t>(i))) << i;
    EXPECT_FALSE(CopyFromMapping(out.data(), map_ + from + 1, n));
  }
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> in(n, 0x5A);
    EXPECT_TRUE(CopyToMapping(map_ + end - static_cast<int64_t>(n), in.data(), n));
    EXPECT_FALSE(CopyToMapping(map_ + end - static_cast<int64_t>(n) + 1, in.data(), n));
  }
  EXPECT_TRUE(ProbeMapping(map_));
  EXPECT_TRUE(ProbeMapping(map_ + end - 1));
  EXPECT_FALSE(ProbeMapping(map_ + end));
  EXPECT_FALSE(ProbeMapping(map_ + kLen - 1));
  // After a failure the guard still works, and so do accesses inside the file.
  uint8_t byte = 0;
  EXPECT_FALSE(CopyFromMapping(&byte, map_ + 3 * kPage, 1));
  EXPECT_TRUE(CopyFromMapping(&byte, map_ + 5, 1));
  EXPECT_EQ(byte, expected(5));
}

void OnOutsideBus(int) {
  _exit(3);
}

// In a process of its own (the guard is installed once, when the process makes its first
// mapping): a file mapped and cut short, the guarded probe of a page past the end false, then
// the same page read without the guard.
[[noreturn]] void FaultOutsideTheGuard(const std::string& path, bool ownActionFirst) {
  if (ownActionFirst) {
    struct sigaction mine = {};
    mine.sa_handler = OnOutsideBus;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGBUS, &mine, nullptr);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const std::vector<uint8_t> bytes(kLen, 1);
  const uint8_t* map = nullptr;
  if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != kLen ||
      PosixFiles().MapRead(fd, kLen, &map) != 0 || ::ftruncate(fd, kPage) != 0)
    _exit(4);
  if (ProbeMapping(map + 3 * kPage)) _exit(1);  // guarded: false, and the process goes on
  volatile uint8_t b = map[3 * kPage];
  (void)b;
  _exit(2);
}

// A SIGBUS raised by an access that is not a guarded one goes to the action installed before
// the guard's own, or, with none, ends the process as SIGBUS does.
TEST(MappingGuardOutsideTest, AFaultOutsideTheGuardReachesThePreviousAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::ScopedTempDir dir;
  EXPECT_EXIT(FaultOutsideTheGuard(dir.PathOf("a.bin"), true), ::testing::ExitedWithCode(3), "");
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the action before the guard's is the sanitizer's: it reports
  // the fault and ends the process.
  EXPECT_DEATH(FaultOutsideTheGuard(dir.PathOf("b.bin"), false), "BUS");
#else
  EXPECT_EXIT(FaultOutsideTheGuard(dir.PathOf("b.bin"), false), ::testing::KilledBySignal(SIGBUS),
              "");
#endif
}

}  // namespace
}  // namespace tres::platform
