#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tres::platform {

namespace {
Platform* gCurrent = nullptr;
std::vector<std::pair<bool, std::string>> gExitMessages;
}  // namespace

void QueueExitMessage(bool toStderr, std::string line) {
  gExitMessages.emplace_back(toStderr, std::move(line));
}

void RunTimeIoError(int ioResult, std::string_view reason) {
  QueueExitMessage(true, "Runtime error " + std::to_string(ioResult) + ": " + std::string(reason));
  throw ProgramExit{ioResult};
}

std::vector<std::pair<bool, std::string>> TakeExitMessages() {
  std::vector<std::pair<bool, std::string>> out;
  out.swap(gExitMessages);
  return out;
}

Platform& Current() {
  if (gCurrent == nullptr) {
    std::fputs("tresorium: no platform installed\n", stderr);
    std::abort();
  }
  return *gCurrent;
}

void SetCurrent(Platform* p) {
  gCurrent = p;
}

ScopedPlatform::ScopedPlatform(Platform* p) : previous_(gCurrent) {
  gCurrent = p;
}
ScopedPlatform::~ScopedPlatform() {
  gCurrent = previous_;
}

void Keyboard::Deliver(KeyWord k) {
  if (filter_ && !filter_(k)) return;
  buffer_.Stuff(k);
}

KeyWord Keyboard::ReadKey() {
  while (buffer_.Empty()) {
    BeforeWait();
    Poll(-1);
  }
  return *buffer_.Pop();
}

bool Keyboard::KeyPressed() {
  if (buffer_.Empty()) Poll(0);
  return !buffer_.Empty();
}

bool Keyboard::WaitKey(uint32_t timeoutMs) {
  if (!buffer_.Empty()) return true;
  BeforeWait();
  Poll(static_cast<int>(timeoutMs));
  return !buffer_.Empty();
}

ExitChain::Id ExitChain::Push(std::function<void()> fn) {
  steps_.emplace_back(next_, std::move(fn));
  return next_++;
}

void ExitChain::Remove(Id id) {
  steps_.erase(
      std::remove_if(steps_.begin(), steps_.end(), [id](const auto& s) { return s.first == id; }),
      steps_.end());
}

void ExitChain::Run() {
  while (!steps_.empty()) {
    auto fn = std::move(steps_.back().second);
    steps_.pop_back();
    if (fn) fn();
  }
}

}  // namespace tres::platform
