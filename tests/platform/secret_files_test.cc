// What keeps secrets from outliving the program at the platform level: files created without
// following what someone planted under their names, the wipe that needs no exit chain, no
// core files, and the idle limit of every blocking key wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/temp_dir.h"

namespace tres::platform {
namespace {

using testsupport::ScopedTempDir;

// What an attacker with access to the directory leaves under a name the program creates.
enum class Planted { kSymlink, kDanglingSymlink, kHardLink, kFifo };

void Plant(Planted p, const std::string& name) {
  switch (p) {
    case Planted::kSymlink:
      ASSERT_EQ(symlink("victim", name.c_str()), 0);
      break;
    case Planted::kDanglingSymlink:
      ASSERT_EQ(symlink("created-elsewhere", name.c_str()), 0);
      break;
    case Planted::kHardLink:
      ASSERT_EQ(link("victim", name.c_str()), 0);
      break;
    case Planted::kFifo:
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
      break;
  }
}

TEST(CreateWithoutFollowing, NothingPlantedUnderTheNameIsWrittenThrough) {
  struct Case {
    Planted planted;
    unsigned flags;
  };
  const unsigned create = kOpenReadWrite | kOpenCreate;
  for (const Case c :
       {Case{Planted::kSymlink, create | kOpenTruncate}, Case{Planted::kSymlink, create},
        Case{Planted::kSymlink, create | kOpenExclusive},
        Case{Planted::kDanglingSymlink, create | kOpenTruncate},
        Case{Planted::kHardLink, create | kOpenTruncate}, Case{Planted::kHardLink, create},
        Case{Planted::kFifo, create | kOpenTruncate}}) {
    ScopedTempDir dir("tres-create");
    dir.WriteFile("victim", "precious");
    Plant(c.planted, "AR.MSG");
    // A pipe must be refused without waiting for a reader.
    const int fd = PosixFiles().Open("AR.MSG", c.flags);
    EXPECT_LT(fd, 0) << static_cast<int>(c.planted) << " flags " << c.flags;
    if (fd >= 0) {
      PosixFiles().PWrite(fd, "x", 1, 0);
      PosixFiles().Close(fd);
    }
    EXPECT_EQ(dir.ReadFile("victim"), "precious") << static_cast<int>(c.planted);
    struct stat st;
    EXPECT_NE(lstat("created-elsewhere", &st), 0) << "a dangling link made its target";
  }
}

// The settings and the help file are read whole by name; what is planted there must be
// refused at once: a pipe would hold the program in open() (F1 hung), a device never ends.
TEST(ReadWholeFileRefuses, AnythingButAPlainFileWithoutWaiting) {
  ScopedTempDir dir("tres-readwhole");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", "device"), 0);
  dir.WriteFile("plain", "help text");
  alarm(10);  // a regression hangs in open(): the alarm ends the test instead of the suite
  struct Case {
    const char* name;
    int err;
  };
  for (const Case c : {Case{"pipe", -EINVAL}, Case{"folder", -EISDIR}, Case{"device", -EINVAL}}) {
    int err = 0;
    EXPECT_EQ(ReadWholeFile(PosixFiles(), c.name, &err), "") << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  alarm(0);
  int err = 1;
  EXPECT_EQ(ReadWholeFile(PosixFiles(), "plain", &err), "help text");
  EXPECT_EQ(err, 0);
}

TEST(CreateWithoutFollowing, OwnPlainFileIsStillReusedAndCut) {
  ScopedTempDir dir("tres-create");
  dir.WriteFile("AR.IX", "old index");
  const int fd = PosixFiles().Open("AR.IX", kOpenReadWrite | kOpenCreate | kOpenTruncate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(PosixFiles().Size(fd), 0);
  // The descriptor blocks as usual again (no O_NONBLOCK left over from the check).
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  PosixFiles().Close(fd);
}

class SecretFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ >= 0) UnregisterSecretFile(fd_);
    if (fd_ >= 0) close(fd_);
  }
  int Create(const std::string& name, const std::string& content) {
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_EQ(write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    return fd_;
  }
  ScopedTempDir dir_{"tres-secret"};
  int fd_ = -1;
};

TEST_F(SecretFileTest, WipeNowEmptiesTheFileAndRemovesItsName) {
  const int fd = Create("temp.doc", std::string(10000, 's'));
  const int reader = open("temp.doc", O_RDONLY);  // someone who kept it open
  RegisterSecretFile(fd, "temp.doc");
  WipeSecretFileNow();
  struct stat st;
  EXPECT_NE(lstat("temp.doc", &st), 0);
  ASSERT_EQ(fstat(reader, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  close(reader);
  WipeSecretFileNow();  // once only: nothing is registered any more
}

TEST_F(SecretFileTest, NameThatLeadsElsewhereIsLeftAlone) {
  const int fd = Create("temp.doc", "secret");
  RegisterSecretFile(fd, "temp.doc");
  ASSERT_EQ(rename("temp.doc", "moved"), 0);
  dir_.WriteFile("temp.doc", "decoy");
  WipeSecretFileNow();
  EXPECT_EQ(dir_.ReadFile("temp.doc"), "decoy");
  EXPECT_EQ(dir_.ReadFile("moved"), "");  // the report itself is emptied wherever it went
}

TEST_F(SecretFileTest, UnregisteredFileIsNotTouched) {
  const int fd = Create("temp.doc", "secret");
  RegisterSecretFile(fd, "temp.doc");
  UnregisterSecretFile(fd);
  WipeSecretFileNow();
  EXPECT_EQ(dir_.ReadFile("temp.doc"), "secret");
}

// In a child, so that the test process keeps its own settings.
TEST(CoreDumps, OffUnlessKeptForDebugging) {
  for (bool keep : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit some{1 << 20, 1 << 20};
      setrlimit(RLIMIT_CORE, &some);
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
      DisableCoreDumps(keep);
      rlimit now{};
      getrlimit(RLIMIT_CORE, &now);
      const bool off = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && now.rlim_cur == 0;
      _exit(off ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), keep ? 1 : 0) << "keep " << keep;
  }
}

struct IdleEnd {};

TEST(IdleLimit, BlockingKeyWaitEndsAfterTheLimitAndAKeyRestartsIt) {
  VirtualConsole vc;
  ScopedPlatform use(&vc.platform());
  Keyboard& keyboard = *vc.platform().keyboard;
  int ends = 0;
  keyboard.SetIdleLimit({vc.platform().clock, [] { return uint64_t{60000}; },
                         [&] {
                           ++ends;
                           throw IdleEnd{};
                         }});
  vc.KeysAfter(59000, "a");
  EXPECT_EQ(KeyChar(keyboard.ReadKey()), 'a');
  EXPECT_EQ(ends, 0);
  const uint64_t start = vc.platform().clock->MonotonicMs();
  EXPECT_THROW(keyboard.ReadKey(), IdleEnd);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(vc.platform().clock->MonotonicMs() - start, 60000u);
  // No limit (Timeout 0): the wait is an ordinary one.
  keyboard.SetIdleLimit({vc.platform().clock, [] { return uint64_t{0}; }, [&] { ++ends; }});
  vc.KeysAfter(10 * 60 * 60 * 1000, "b");
  EXPECT_EQ(KeyChar(keyboard.ReadKey()), 'b');
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace tres::platform
