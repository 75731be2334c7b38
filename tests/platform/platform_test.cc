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
