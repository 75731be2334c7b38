#include "platform/platform.h"

#include <gtest/gtest.h>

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

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndWraps) {
  KeyBuffer b;
  for (int round = 0; round < 3; ++round) {  // the ring wraps around its 16 slots
    for (int i = 0; i < KeyBuffer::kCapacity; ++i) {
      EXPECT_TRUE(b.Stuff(static_cast<KeyWord>(round * 100 + i)));
    }
    EXPECT_FALSE(b.Stuff(0xFFFF)) << "a sixteenth key is dropped";
    EXPECT_EQ(b.Count(), 15);
    EXPECT_EQ(b.Peek(), KeyWord(round * 100));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b.Pop(), KeyWord(round * 100 + i));
    EXPECT_TRUE(b.Stuff(0x1234));
    EXPECT_EQ(b.Count(), 9);
    b.Discard();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Pop(), std::nullopt);
  }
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
