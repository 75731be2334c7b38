#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "platform/fault_files.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace tres::platform {
namespace {

// Counts the closes that reach it.
class CountingFiles : public FaultFileSystem {
 public:
  CountingFiles() : FaultFileSystem(PosixFiles()) {}
  int Close(int fd) override {
    ++closes;
    return FaultFileSystem::Close(fd);
  }
  int closes = 0;
};

bool Open(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

class FileHandleTest : public ::testing::Test {
 protected:
  int OpenFile(FileSystem& fs) {
    const int fd = fs.Open("f", kOpenReadWrite | kOpenCreate);
    EXPECT_GE(fd, 0);
    return fd;
  }
  testsupport::ScopedTempDir dir_;
};

TEST_F(FileHandleTest, TheLastOwnerClosesOnce) {
  CountingFiles fs;
  const int a = OpenFile(fs);
  const int b = OpenFile(fs);
  {
    FileHandle first(fs, a);
    FileHandle moved(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(moved.fd(), a);
    FileHandle other(fs, b);
    other = std::move(moved);  // b is closed here, a passes on
    EXPECT_EQ(fs.closes, 1);
    EXPECT_FALSE(Open(b));
    EXPECT_TRUE(Open(a));
  }
  EXPECT_EQ(fs.closes, 2);
  EXPECT_FALSE(Open(a));

  // An explicit close answers and leaves nothing for the destructor.
  FileHandle h(fs, OpenFile(fs));
  EXPECT_EQ(h.CloseThrough(fs), 0);
  EXPECT_FALSE(h.IsOpen());
  h.Reset();
  EXPECT_EQ(fs.closes, 3);
}

TEST_F(FileHandleTest, AHandleThatOutlivesItsFileSystemMakesNoCall) {
  // The storage is reused for a second file system at the same address: the handle must not
  // take it for the one that opened its file.
  alignas(CountingFiles) unsigned char storage[sizeof(CountingFiles)];
  auto* first = new (storage) CountingFiles;
  int fd = -1;
  {
    FileHandle h(*first, fd = OpenFile(*first));
    first->~CountingFiles();
    auto* second = new (storage) CountingFiles;
    h.Reset();
    EXPECT_EQ(second->closes, 0);
    second->~CountingFiles();
  }
  EXPECT_TRUE(Open(fd));  // dropped, not closed
  ::close(fd);
}

}  // namespace
}  // namespace tres::platform
