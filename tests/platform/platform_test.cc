#include "platform/platform.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/files.h"

namespace tres::platform {
namespace {

TEST(ExitChain, RunsLastInstalledFirstAndOnlyOnce) {
  ExitChain chain;
  std::string order;
  chain.Push([&] { order += "a"; });
  ExitChain::Id b = chain.Push([&] { order += "b"; });
  chain.Push([&] { order += "c"; });
  chain.Remove(b);  // a module that shut down by itself
  chain.Run();
  EXPECT_EQ(order, "ca");
  EXPECT_TRUE(chain.Empty());
  chain.Run();
  EXPECT_EQ(order, "ca");
}

TEST(ExitChain, StepPushedWhileRunningAlsoRuns) {
  ExitChain chain;
  std::string order;
  chain.Push([&] { order += "a"; });
  chain.Push([&] {
    order += "b";
    chain.Push([&] { order += "late"; });
  });
  chain.Run();
  EXPECT_EQ(order, "blatea");
}

// A device that holds keys not yet decoded, as a terminal does for keys typed while the
// program was busy; each poll delivers at most `perPoll` of them (a read of limited size).
class DeviceKeyboard : public Keyboard {
 public:
  std::deque<KeyWord> device;
  size_t perPoll = 4;
  bool endless = false;  // input that never stops

 protected:
  void Poll(int) override {
    for (size_t i = 0; i < perPoll && (endless || !device.empty()); ++i) {
      Deliver(endless ? KeyWord{0x1970} : device.front());
      if (!endless) device.pop_front();
    }
  }
};

// Keys typed during a long operation must not answer the question that follows it: the
// discard before a question also takes in and drops what the device still holds.
TEST(Keyboard, DiscardDropsKeysStillHeldByTheDevice) {
  DeviceKeyboard kb;
  kb.StuffKey(0x1C0D);  // already in the buffer
  for (int i = 0; i < 20; ++i) kb.device.push_back(0x1970);  // "p", more than the buffer holds
  kb.DiscardKeys();
  EXPECT_TRUE(kb.device.empty());
  EXPECT_FALSE(kb.KeyPressed());

  kb.device.push_back(0x1559);  // "Y" typed after the question was put
  EXPECT_EQ(kb.ReadKey(), 0x1559);

  kb.endless = true;  // a flood of input cannot hold the program in the discard
  kb.DiscardKeys();
  EXPECT_TRUE(kb.Buffer().Empty());
}

TEST(ExitMessages, RunTimeIoErrorQueuesItsLineAndThrowsItsCode) {
  TakeExitMessages();
  QueueExitMessage(false, "first");
  try {
    RunTimeIoError(IoResult::kWriteError, "Disk write error");
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 101);
  }
  auto lines = TakeExitMessages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(false, std::string("first")));
  EXPECT_EQ(lines[1], std::make_pair(true, std::string("Runtime error 101: Disk write error")));
  EXPECT_TRUE(TakeExitMessages().empty());
}

}  // namespace
}  // namespace tres::platform
