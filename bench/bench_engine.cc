// The record engine against SQLite in its fastest configuration, on the same records: 239-byte
// records with 13-byte keys, 10^4, 10^5 and 10^6 of them, with the application's minimal page
// stack of 8 buffers (SQLite: its default cache) and with a large stack (SQLite: 256 MiB).
// Phases, each timed on its own: bulk add with keys (NetIsam: its write-behind on, flushed at
// the end; SQLite: one transaction), ordered scan with record reads, random key lookups with
// record reads, deletion of half the records by key.
//
// Both engines run with the same durability, in two modes (floor.h): fast (no fsync on either
// side) and durable (the engine's commits as the application has them against SQLite
// synchronous=FULL). The machine's floor for each size is measured in the same run: a phase's
// floor is the bare system calls or copies it cannot avoid (add: one appending 239-byte pwrite
// per record; scan and lookup: one 239-byte copy from a random place of a mapping per record;
// delete: one random pwrite per deleted record; durable add and delete also one fsync).
//
// Each benchmark runs once per engine, size, stack and mode; the figures are printed as counters
// and at the end (medians of the rounds) as one table per mode with the ratio NetIsam / SQLite
// (below 1: NetIsam is faster) and each engine's time as a multiple of the floor. Filter by size
// with --benchmark_filter=/100000/ (or /10000/, /1000000/), by mode with /fast or /durable. Files
// go to $TRES_BENCH_DIR or /tmp.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/internal/page_stack.h"
#include "engine/netisam.h"
#include "floor.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

namespace eng = tres::engine;

constexpr int kRecLen = 239;
constexpr int kKeyLen = 13;
const char* kPhases[] = {"add", "scan", "lookup", "delete"};

// Key i: 8 hex digits of a bijective scramble of i (so keys arrive in random order) and i's
// low five decimal digits.
std::string KeyOf(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X%05u", i * 2654435761u, i % 100000u);
  return std::string(b, kKeyLen);
}

std::vector<uint8_t> RecordOf(uint32_t i) {
  std::vector<uint8_t> r(kRecLen, 0);
  for (int j = 4; j < kRecLen; ++j)
    r[static_cast<size_t>(j)] = static_cast<uint8_t>('a' + (i + j) % 26);
  return r;
}

// Lookup order: a different scramble of 0..n-1.
uint32_t Probe(uint32_t j, uint32_t n) {
  return tres::bench::Scramble(j, n);
}
using tres::bench::Mode;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) {
  return std::chrono::duration<double>(Clock::now() - a).count();
}

std::string Dir() {
  const char* d = getenv("TRES_BENCH_DIR");
  std::string base = d ? d : "/tmp";
  std::string dir = base + "/tres-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// results[mode][size/stack][engine][phase] = seconds of every round
using Rounds = std::map<std::string, std::vector<double>>;
std::map<std::string, std::map<std::string, std::map<std::string, Rounds>>> gResults;
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
void Keep(Rounds& r, const std::map<std::string, double>& t) {
  for (auto& [phase, s] : t) r[phase].push_back(s);
}
// floors[size] = the machine's floor at that size
std::map<uint32_t, tres::bench::Floor> gFloors;
std::string RunName(uint32_t n, bool large) {
  return std::to_string(n) + (large ? " large" : " 8 buffers");
}

void Fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError((what + " failed: status " + std::to_string(eng::NetIsamStatus)).c_str());
}

void NetIsamRun(benchmark::State& state, bool large, Mode mode) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  tres::platform::Platform platform;
  tres::bench::NoSyncFiles noSync(tres::platform::PosixFiles());
  platform.files = mode == Mode::kFast ? static_cast<tres::platform::FileSystem*>(&noSync)
                                       : &tres::platform::PosixFiles();
  tres::platform::ScopedPlatform scoped(&platform);
  std::string dir = Dir();
  std::string name = dir + "/B";
  for (auto _ : state) {
    std::map<std::string, double> t;
    eng::InitializeNetIsam(0, large ? 0 : eng::kProgramHeapSpec, 0);
    eng::KeyDescription kd{kKeyLen, false};
    eng::MakeFileBlock(name, kRecLen, 1, std::span(&kd, 1));
    eng::FileBlock* fb = nullptr;
    eng::OpenFileBlock(fb, name);
    if (!eng::NetIsamOK) return Fail(state, "open");
    // The bulk add holds its records back until the flush that ends it, as SQLite's inserts
    // wait for the COMMIT of their transaction.
    eng::SetWriteBehind(fb, true);
    eng::SetCommitAfterMark(true);

    // Index page reads and writes per operation of a phase, as counters.
    eng::PageStackStats pages = eng::PageStats();
    auto pageCounters = [&](const std::string& phase, uint32_t ops) {
      const eng::PageStackStats now = eng::PageStats();
      state.counters[phase + "_page_reads"] = static_cast<double>(now.reads - pages.reads) / ops;
      state.counters[phase + "_page_writes"] = static_cast<double>(now.writes - pages.writes) / ops;
      pages = now;
    };
    auto start = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      std::vector<uint8_t> rec = RecordOf(i);
      eng::RefNr r = 0;
      eng::AddRec(fb, r, rec.data());
      eng::AddKey(fb, 1, r, KeyOf(i));
      if (!eng::NetIsamOK) return Fail(state, "add");
    }
    eng::FlushFileBlock(fb);
    t["add"] = Seconds(start);
    pageCounters("add", n);

    start = Clock::now();
    std::vector<uint8_t> buf(kRecLen);
    eng::ClearKey(fb, 1);
    eng::RefNr r = 0;
    std::string key;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      eng::NextKey(fb, 1, r, key);
      eng::GetRec(fb, r, buf.data());
      if (!eng::NetIsamOK) return Fail(state, "scan");
      sum += buf[5];
    }
    t["scan"] = Seconds(start);
    pageCounters("scan", n);

    start = Clock::now();
    for (uint32_t j = 0; j < n; ++j) {
      std::string k = KeyOf(Probe(j, n));
      eng::RefNr ref = 0;
      eng::FindEntry(fb, 1, ref, k, 0);
      eng::GetRec(fb, ref, buf.data());
      if (!eng::NetIsamOK) return Fail(state, "lookup");
      sum += buf[5];
    }
    t["lookup"] = Seconds(start);
    pageCounters("lookup", n);

    start = Clock::now();
    for (uint32_t i = 0; i < n; i += 2) {
      std::string k = KeyOf(i);
      eng::RefNr ref = 0;
      eng::FindEntry(fb, 1, ref, k, 0);
      eng::EraseKey(fb, 1, ref, k);
      eng::DeleteRec(fb, ref);
      if (!eng::NetIsamOK) return Fail(state, "delete");
    }
    eng::FlushFileBlock(fb);
    t["delete"] = Seconds(start);
    pageCounters("delete", n / 2);
    benchmark::DoNotOptimize(sum);
    eng::CloseFileBlock(fb);
    eng::ShutdownNetIsam();
    for (auto& [phase, s] : t) state.counters[phase + "_s"] = s;
    Keep(gResults[ModeName(mode)][RunName(n, large)]["NetIsam"], t);
  }
  std::filesystem::remove_all(dir);
}

struct Db {
  sqlite3* db = nullptr;
  bool Exec(const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
};

void SqliteRun(benchmark::State& state, bool large, Mode mode) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::string dir = Dir();
  std::string file = dir + "/b.sqlite";
  for (auto _ : state) {
    std::map<std::string, double> t;
    Db d;
    if (sqlite3_open(file.c_str(), &d.db) != SQLITE_OK) return state.SkipWithError("sqlite open");
    d.Exec(mode == Mode::kFast ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
    d.Exec("PRAGMA journal_mode=OFF");
    d.Exec("PRAGMA locking_mode=EXCLUSIVE");
    d.Exec("PRAGMA temp_store=MEMORY");
    if (large) d.Exec("PRAGMA cache_size=-262144");
    d.Exec("CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    sqlite3_stmt* ins = d.Prepare("INSERT INTO t(k, v) VALUES(?, ?)");
    sqlite3_stmt* scan = d.Prepare("SELECT k, v FROM t ORDER BY k");
    sqlite3_stmt* get = d.Prepare("SELECT v FROM t WHERE k = ?");
    sqlite3_stmt* del = d.Prepare("DELETE FROM t WHERE k = ?");

    auto start = Clock::now();
    d.Exec("BEGIN");
    for (uint32_t i = 0; i < n; ++i) {
      std::vector<uint8_t> rec = RecordOf(i);
      std::string k = KeyOf(i);
      sqlite3_bind_text(ins, 1, k.data(), kKeyLen, SQLITE_TRANSIENT);
      sqlite3_bind_blob(ins, 2, rec.data(), kRecLen, SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) return state.SkipWithError("sqlite insert");
      sqlite3_reset(ins);
    }
    d.Exec("COMMIT");
    t["add"] = Seconds(start);

    uint64_t sum = 0;
    start = Clock::now();
    d.Exec("BEGIN");
    while (sqlite3_step(scan) == SQLITE_ROW) {
      const uint8_t* v = static_cast<const uint8_t*>(sqlite3_column_blob(scan, 1));
      sum += v[5] + sqlite3_column_bytes(scan, 0);
    }
    sqlite3_reset(scan);
    d.Exec("COMMIT");
    t["scan"] = Seconds(start);

    start = Clock::now();
    d.Exec("BEGIN");
    for (uint32_t j = 0; j < n; ++j) {
      std::string k = KeyOf(Probe(j, n));
      sqlite3_bind_text(get, 1, k.data(), kKeyLen, SQLITE_TRANSIENT);
      if (sqlite3_step(get) != SQLITE_ROW) return state.SkipWithError("sqlite lookup");
      sum += static_cast<const uint8_t*>(sqlite3_column_blob(get, 0))[5];
      sqlite3_reset(get);
    }
    d.Exec("COMMIT");
    t["lookup"] = Seconds(start);

    start = Clock::now();
    d.Exec("BEGIN");
    for (uint32_t i = 0; i < n; i += 2) {
      std::string k = KeyOf(i);
      sqlite3_bind_text(del, 1, k.data(), kKeyLen, SQLITE_TRANSIENT);
      if (sqlite3_step(del) != SQLITE_DONE) return state.SkipWithError("sqlite delete");
      sqlite3_reset(del);
    }
    d.Exec("COMMIT");
    t["delete"] = Seconds(start);
    benchmark::DoNotOptimize(sum);
    for (sqlite3_stmt* s : {ins, scan, get, del}) sqlite3_finalize(s);
    sqlite3_close(d.db);
    for (auto& [phase, s] : t) state.counters[phase + "_s"] = s;
    Keep(gResults[ModeName(mode)][RunName(n, large)]["SQLite"], t);
  }
  std::filesystem::remove_all(dir);
}

// Rounds of every benchmark ($TRES_BENCH_ROUNDS, default 3); the tables show the medians.
int RoundCount() {
  const char* r = getenv("TRES_BENCH_ROUNDS");
  return r != nullptr && atoi(r) > 0 ? atoi(r) : 3;
}

void Register() {
  for (Mode mode : {Mode::kFast, Mode::kDurable}) {
    for (bool large : {false, true}) {
      const char* stack = large ? "large" : "8buf";
      for (int64_t n : {10000, 100000, 1000000}) {
        std::string suffix =
            "/" + std::to_string(n) + "/" + stack + "/" + tres::bench::ModeName(mode);
        benchmark::RegisterBenchmark(("NetIsam" + suffix).c_str(), NetIsamRun, large, mode)
            ->Arg(n)
            ->Iterations(1)
            ->Repetitions(RoundCount())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SQLite" + suffix).c_str(), SqliteRun, large, mode)
            ->Arg(n)
            ->Iterations(1)
            ->Repetitions(RoundCount())
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

// A phase's floor in milliseconds (see the head of this file); 0 when not measured.
double FloorMs(const std::string& mode, uint32_t n, const std::string& phase) {
  auto it = gFloors.find(n);
  if (it == gFloors.end()) return 0;
  const tres::bench::Floor& f = it->second;
  const bool durable = mode == tres::bench::ModeName(Mode::kDurable);
  double us = 0, sync = 0;
  if (phase == "add") {
    us = f.seqWrite * n;
    sync = durable ? f.fsyncMs : 0;
  } else if (phase == "scan" || phase == "lookup") {
    us = f.randCopy * n;
  } else if (phase == "delete") {
    us = f.randWrite * (n / 2);
    sync = durable ? f.fsyncMs : 0;
  }
  return us / 1000 + sync;
}

// Measures the floor of every size that ran (after the engines, so that it does not warm them).
void MeasureFloors() {
  std::string dir = Dir();
  for (auto& [mode, runs] : gResults)
    for (auto& [run, engines] : runs) {
      const uint32_t n = static_cast<uint32_t>(std::stoul(run));
      if (gFloors.count(n) == 0) gFloors[n] = tres::bench::MeasureFloor(dir, n, kRecLen);
    }
  std::filesystem::remove_all(dir);
}

void PrintRatios() {
  MeasureFloors();
  for (auto& [n, f] : gFloors) tres::bench::PrintFloor(n, f);
  for (auto& [mode, runs] : gResults) {
    std::printf("\nmode %s\n", mode.c_str());
    std::printf("%-18s %-7s %12s %12s %8s %10s %9s %9s\n", "records/stack", "phase", "NetIsam ms",
                "SQLite ms", "ratio", "floor ms", "NI/floor", "SQL/floor");
    for (auto& [run, engines] : runs) {
      auto ni = engines.find("NetIsam");
      auto sq = engines.find("SQLite");
      if (ni == engines.end() || sq == engines.end()) continue;
      const uint32_t n = static_cast<uint32_t>(std::stoul(run));
      for (const char* phase : kPhases) {
        double a = Median(ni->second[phase]), b = Median(sq->second[phase]);
        double fl = FloorMs(mode, n, phase);
        std::printf("%-18s %-7s %12.1f %12.1f %8.2f %10.1f %9.1f %9.1f\n", run.c_str(), phase,
                    a * 1000, b * 1000, b > 0 ? a / b : 0.0, fl, fl > 0 ? a * 1000 / fl : 0.0,
                    fl > 0 ? b * 1000 / fl : 0.0);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
