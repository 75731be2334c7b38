// The fixed cost of one step of the engine's read path, in time and in instructions retired in
// user space (counted by the processor for the loop alone, where the system lets a process count
// its own): 239-byte records with 13-byte keys added in scrambled key order (as bench_engine
// adds them), 8 buffers (the program's stack), the index and data file mapped. Loops:
//   scan     NextKey + GetRec over every record (the program's ordered walk)
//   next     NextKey alone (the key step)
//   lookup   FindEntry + GetRec of every key, in a scrambled order
//   find     FindEntry alone
//   record   GetRec alone, the RefNrs in add order (the record copy)
// Sizes: $TRES_BENCH_SIZES (default 10000,100000); loops: $TRES_BENCH_LOOPS (names separated by
// commas, default all); each loop runs $TRES_BENCH_ROUNDS times (default 5) and the median is
// printed as
//   step <size> <loop> ns = T instructions = I
// Files go to $TRES_BENCH_DIR or /tmp.
#include <linux/perf_event.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/netisam.h"
#include "floor.h"
#include "platform/platform.h"

namespace {

namespace eng = tres::engine;

constexpr int kRecLen = 239;
constexpr int kKeyLen = 13;

std::string KeyOf(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X%05u", i * 2654435761u, i % 100000u);
  return std::string(b, kKeyLen);
}

// Instructions retired in user space by this thread; -1 where the system allows no counting.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  int64_t Now() const {
    int64_t v = 0;
    if (fd_ < 0 || read(fd_, &v, sizeof v) != sizeof v) return -1;
    return v;
  }

 private:
  int fd_ = -1;
};

std::vector<uint32_t> Sizes() {
  std::vector<uint32_t> sizes;
  if (const char* s = getenv("TRES_BENCH_SIZES")) {
    for (const char* p = s; *p != '\0';) {
      char* end = nullptr;
      const long v = strtol(p, &end, 10);
      if (end == p) break;
      if (v > 1) sizes.push_back(static_cast<uint32_t>(v));
      p = *end == ',' ? end + 1 : end;
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  return sizes;
}

int Rounds() {
  const char* r = getenv("TRES_BENCH_ROUNDS");
  return r != nullptr && atoi(r) > 0 ? atoi(r) : 5;
}

bool Run(tres::platform::Platform& machine, const std::string& dir, uint32_t n) {
  const std::string name = dir + "/R";
  eng::InitializeNetIsam(machine, 0, eng::kProgramHeapSpec, 0);
  eng::KeyDescription kd{kKeyLen, false};
  eng::MakeFileBlock(name, kRecLen, 1, std::span(&kd, 1));
  eng::FileBlockHandle fb{};
  eng::OpenFileBlock(fb, name);
  if (!eng::NetIsamOK) return false;
  eng::SetWriteBehind(fb, true);
  std::vector<uint8_t> rec(kRecLen, 'r');
  std::vector<eng::RefNr> refs;
  for (uint32_t i = 0; i < n; ++i) {
    eng::RefNr r = 0;
    eng::AddRec(fb, r, rec.data());
    eng::AddKey(fb, 1, r, KeyOf(i));
    if (!eng::NetIsamOK) return false;
    refs.push_back(r);
  }
  eng::FlushFileBlock(fb);
  eng::SetWriteBehind(fb, false);

  std::vector<uint8_t> buf(kRecLen);
  uint64_t sum = 0;
  bool ok = true;
  const auto scan = [&](bool records) {
    eng::ClearKey(fb, 1);
    eng::RefNr r = 0;
    std::string key;
    for (uint32_t i = 0; i < n; ++i) {
      eng::NextKey(fb, 1, r, key);
      if (records) eng::GetRec(fb, r, buf.data());
      ok = ok && eng::NetIsamOK;
      sum += buf[5] + static_cast<uint8_t>(key[3]);
    }
  };
  const auto lookup = [&](bool records) {
    for (uint32_t j = 0; j < n; ++j) {
      std::string k = KeyOf(tres::bench::Scramble(j, n));
      eng::RefNr ref = 0;
      eng::FindEntry(fb, 1, ref, k, 0);
      if (records) eng::GetRec(fb, ref, buf.data());
      ok = ok && eng::NetIsamOK;
      sum += buf[5] + static_cast<uint32_t>(ref);
    }
  };
  const auto records = [&] {
    for (uint32_t i = 0; i < n; ++i) {
      eng::GetRec(fb, refs[i], buf.data());
      ok = ok && eng::NetIsamOK;
      sum += buf[5];
    }
  };
  struct Loop {
    const char* name;
    std::function<void()> body;
  };
  const Loop loops[] = {{"scan", [&] { scan(true); }},
                        {"next", [&] { scan(false); }},
                        {"lookup", [&] { lookup(true); }},
                        {"find", [&] { lookup(false); }},
                        {"record", records}};
  InstructionCounter counter;
  const char* only = getenv("TRES_BENCH_LOOPS");
  for (const Loop& loop : loops) {
    if (only != nullptr &&
        ("," + std::string(only) + ",").find("," + std::string(loop.name) + ",") ==
            std::string::npos)
      continue;
    std::vector<double> ns, ins;
    loop.body();  // the mapping made and the pages cached, as in a program that has run a while
    for (int round = 0; round < Rounds(); ++round) {
      const int64_t i0 = counter.Now();
      const auto t0 = std::chrono::steady_clock::now();
      loop.body();
      const auto t1 = std::chrono::steady_clock::now();
      const int64_t i1 = counter.Now();
      ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
      ins.push_back(i0 < 0 || i1 < 0 ? -1.0 : static_cast<double>(i1 - i0) / n);
    }
    std::sort(ns.begin(), ns.end());
    std::sort(ins.begin(), ins.end());
    std::printf("step %u %s ns = %.1f instructions = %.0f\n", n, loop.name, ns[ns.size() / 2],
                ins[ins.size() / 2]);
  }
  std::fflush(stdout);
  eng::CloseFileBlock(fb);
  eng::ShutdownNetIsam();
  if (sum == 42) std::puts("");
  return ok;
}

}  // namespace

int main() {
  tres::platform::Platform platform;
  tres::bench::NoSyncFiles noSync(tres::platform::PosixFiles());
  platform.files = &noSync;
  const char* d = getenv("TRES_BENCH_DIR");
  const std::string dir =
      std::string(d ? d : "/tmp") + "/tres-read-step-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  bool ok = true;
  for (uint32_t n : Sizes()) {
    if (!Run(platform, dir, n)) {
      std::printf("read step %u failed: status %u\n", n, eng::NetIsamStatus);
      ok = false;
      break;
    }
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
