/*
 * Runs a program against an in-memory screen, keyboard, clock and printer, with time that is
 * simply a counter. Input goes through a queue ordered by due time and enters the keyboard buffer
 * once the clock reaches it. DelayMs, AdvanceMs and Poll move that clock without sleeping, and a
 * wait can jump straight to the next queued key. The date and time of day are the same counter
 * plus an offset, so setting them leaves key due times alone. A wait that nothing can satisfy ends
 * in NoMoreKeys instead of hanging.
 */
#include "platform/virtual_console.h"

#include <algorithm>
#include <stdexcept>

#include "platform/files.h"

namespace tres::platform {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. Without that, doe 1460, the leap day closing
  // the fourth year, would count as year 4 instead of 3.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int64_t WallMs(const LocalDateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay +
         ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000};
}

// The result is never negative for a positive b, unlike plain %: -1 ms becomes 86399999, the last
// millisecond of the previous day.
int64_t FloorMod(int64_t a, int64_t b) {
  return ((a % b) + b) % b;
}

}  // namespace

VirtualConsole::VDisplay::VDisplay(int rows, AdapterClass a, bool c)
    : screen(rows), adapter(a), colour(c), tallMode(rows > 25) {}

bool VirtualConsole::VDisplay::SetTallMode(bool on) {
  // Adapters other than VGA and EGA have no tall mode; for them even switching it off returns
  // false and changes nothing.
  int tall = adapter == AdapterClass::kVga ? 50 : adapter == AdapterClass::kEga ? 43 : 0;
  if (tall == 0) return false;
  tallMode = on;
  screen.SetRows(on ? tall : 25);
  return true;
}

uint32_t VirtualConsole::VClock::TicksSinceMidnight() {
  int64_t wall = static_cast<int64_t>(vc->nowMs_) + vc->wallOffsetMs_;
  return TicksSinceMidnightAt(static_cast<uint32_t>(FloorMod(wall, kMsPerDay)));
}

void VirtualConsole::VClock::DelayMs(uint32_t ms) {
  // Time passed by calling AdvanceMs directly is not counted here.
  vc->delayedMs_ += ms;
  vc->AdvanceMs(ms);
}

LocalDateTime VirtualConsole::VClock::Now() {
  int64_t wall = static_cast<int64_t>(vc->nowMs_) + vc->wallOffsetMs_;
  // Taking off the remainder first makes the division exact, so times before 1970 fall on the
  // right day.
  int64_t days = (wall - FloorMod(wall, kMsPerDay)) / kMsPerDay;
  int64_t secs = FloorMod(wall, kMsPerDay) / 1000;
  LocalDateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

bool VirtualConsole::VPrinter::Begin() {
  if (!ready) return false;
  open = true;
  job.clear();
  waiting.clear();
  return true;
}

bool VirtualConsole::VPrinter::Write(std::string_view b) {
  // Refused calls count too, and Begin does not reset the counter: with failAfter 2 the third call
  // fails, whichever job it belongs to.
  ++writes;
  if (!open || (failAfter >= 0 && writes > failAfter)) return false;
  bytes.append(b);
  job.append(b);
  return true;
}

bool VirtualConsole::VPrinter::End() {
  if (!open) return false;
  open = false;
  // A failed end still closes the job but leaves it out of jobs; what was written stays in bytes.
  if (endFails) return false;
  jobs.push_back(job);
  waiting = waitingName;
  return true;
}

VirtualConsole::VirtualConsole(int rows, AdapterClass adapter, bool colour)
    : display_(rows, adapter, colour) {
  // The parts point back into this object, so it must stay at its address.
  keyboard_.vc = this;
  display_.nowMs = &nowMs_;
  clock_.vc = this;
  platform_.display = &display_;
  platform_.keyboard = &keyboard_;
  platform_.clock = &clock_;
  platform_.sound = &sound_;
  platform_.printer = &printer_;
  platform_.exitChain = &exitChain_;
  platform_.files = &PosixFiles();
  SetNow(LocalDateTime{2026, 1, 15, 9, 30, 0});
}

VirtualConsole::~VirtualConsole() = default;

void VirtualConsole::SetFiles(FileSystem* files) {
  platform_.files = files != nullptr ? files : &PosixFiles();
}

void VirtualConsole::CharKeys(std::string_view text, std::vector<KeyWord>& out) const {
  for (unsigned char c : Utf8ToCp437(text)) {
    switch (c) {
      case '\r':
      case '\n':
        out.push_back(key::kEnter);
        break;
      case '\t':
        out.push_back(key::kTab);
        break;
      case '\b':
        out.push_back(key::kBackspace);
        break;
      case 0x1B:
        out.push_back(key::kEsc);
        break;
      default:
        // Tab, Enter and Backspace codes were handled above; of the rest, 3 becomes Ctrl-C ('A' +
        // 2).
        if (c >= 1 && c <= 26) {
          out.push_back(CtrlKey(static_cast<char>('A' + c - 1)));
        } else {
          out.push_back(CharKey(c));
        }
    }
  }
}

void VirtualConsole::ParseNames(std::string_view names, std::vector<KeyWord>& out) const {
  size_t i = 0;
  while (i < names.size()) {
    if (names[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = names.find(' ', i);
    if (end == std::string_view::npos) end = names.size();
    std::string_view token = names.substr(i, end - i);
    std::optional<KeyWord> k = KeyFromName(token);
    if (!k) throw std::invalid_argument("unknown key name: " + std::string(token));
    out.push_back(*k);
    i = end;
  }
}

void VirtualConsole::Schedule(uint64_t dueMs, KeyWord k) {
  // upper_bound places a key behind those with the same due time, so text scheduled for one moment
  // keeps its typing order.
  auto pos = std::upper_bound(pending_.begin(), pending_.end(), dueMs,
                              [](uint64_t due, const PendingKey& p) { return due < p.dueMs; });
  pending_.insert(pos, PendingKey{dueMs, k});
}

void VirtualConsole::DeliverDue() {
  // Keys that find the buffer full stay queued until a later call, so long input is not lost.
  while (HasDueKey() && keyboard_.Buffer().Count() < KeyBuffer::kCapacity) {
    KeyWord k = pending_.front().key;
    pending_.pop_front();
    keyboard_.Feed(k);
    lastKeyMs_ = nowMs_;
  }
}

void VirtualConsole::Type(std::string_view text) {
  TypeAfter(0, text);
}
void VirtualConsole::Keys(std::string_view names) {
  KeysAfter(0, names);
}
void VirtualConsole::Key(KeyWord k) {
  KeyAfter(0, k);
}

void VirtualConsole::TypeAfter(uint64_t delayMs, std::string_view text) {
  std::vector<KeyWord> keys;
  CharKeys(text, keys);
  for (KeyWord k : keys) Schedule(nowMs_ + delayMs, k);
  DeliverDue();
}

void VirtualConsole::KeysAfter(uint64_t delayMs, std::string_view names) {
  std::vector<KeyWord> keys;
  // The whole list is parsed before anything is scheduled; an unknown name throws and leaves the
  // queue as it was.
  ParseNames(names, keys);
  for (KeyWord k : keys) Schedule(nowMs_ + delayMs, k);
  DeliverDue();
}

void VirtualConsole::KeyAfter(uint64_t delayMs, KeyWord k) {
  Schedule(nowMs_ + delayMs, k);
  DeliverDue();
}

void VirtualConsole::OnWait(std::function<void()> step) {
  waitSteps_.push_back(std::move(step));
}
void VirtualConsole::SetWaitHook(std::function<void()> hook) {
  waitHook_ = std::move(hook);
}

void VirtualConsole::AdvanceMs(uint64_t ms) {
  nowMs_ += ms;
  DeliverDue();
}

void VirtualConsole::SetNow(const LocalDateTime& t) {
  wallOffsetMs_ = WallMs(t) - static_cast<int64_t>(nowMs_);
}

void VirtualConsole::SetTicksSinceMidnight(uint32_t ticks) {
  int64_t wall = static_cast<int64_t>(nowMs_) + wallOffsetMs_;
  // The current date is kept; just the time of day changes.
  int64_t midnight = wall - FloorMod(wall, kMsPerDay);
  // The first millisecond of the day at which the counter reads `ticks`.
  int64_t msOfDay = (int64_t{ticks % kTicksPerDay} * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  wallOffsetMs_ = midnight + msOfDay - static_cast<int64_t>(nowMs_);
}

bool VirtualConsole::RunWaitStep() {
  if (!waitSteps_.empty()) {
    // The step leaves the queue before it runs, so it can add steps or wait for a key itself
    // without being run again.
    std::function<void()> step = std::move(waitSteps_.front());
    waitSteps_.pop_front();
    step();
    return true;
  }
  if (waitHook_) {
    waitHook_();
    return true;
  }
  return false;
}

VirtualConsole::Position VirtualConsole::Find(std::string_view cp437) const {
  // An empty text would otherwise match at the top left corner.
  if (cp437.empty()) return {};
  for (int r = 1; r <= display_.screen.Rows(); ++r) {
    size_t at = display_.screen.RowText(r).find(cp437);
    if (at != std::string::npos) return {r, static_cast<int>(at) + 1};
  }
  return {};
}

void VirtualConsole::ThrowNoMoreKeys() {
  throw NoMoreKeys{Dump()};
}

void VirtualConsole::Poll(int timeoutMs) {
  DeliverDue();
  if (!keyboard_.Buffer().Empty()) {
    lastKeyMs_ = nowMs_;
    return;
  }
  if (timeoutMs == 0) {
    // A program that only polls, without waiting or letting time pass, would spin forever.
    if (emptyPollsAtMs_ != nowMs_) {
      emptyPollsAtMs_ = nowMs_;
      emptyPolls_ = 0;
    }
    // The count restarts whenever the clock has moved, so this limits polls within one virtual
    // millisecond.
    if (++emptyPolls_ > 1000000) ThrowNoMoreKeys();
    return;
  }
  ++keyWaits_;
  if (RunWaitStep()) {
    DeliverDue();
    // Keys from the step end the wait with none of the timeout used up.
    if (!keyboard_.Buffer().Empty()) return;
  }
  if (!pending_.empty()) {
    uint64_t due = pending_.front().dueMs;
    // At 1000 with a timeout of 500, a key due at 1200 moves the clock to 1200 and is delivered;
    // one due at 1600 stays queued and the wait ends at 1500. A negative timeout accepts any due
    // time.
    if (timeoutMs < 0 || due <= nowMs_ + static_cast<uint64_t>(timeoutMs)) {
      nowMs_ = std::max(nowMs_, due);
      DeliverDue();
      return;
    }
  }
  if (timeoutMs < 0) ThrowNoMoreKeys();
  nowMs_ += static_cast<uint64_t>(timeoutMs);
  // Timed waits add up since the last key, so a loop that keeps timing out ends here too.
  if (nowMs_ - lastKeyMs_ > idleAllowanceMs_) ThrowNoMoreKeys();
}

}  // namespace tres::platform
