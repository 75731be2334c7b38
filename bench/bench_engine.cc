// The record engine against SQLite and LMDB on the same records: 239-byte records with 13-byte
// keys, 10^4, 10^5 and 10^6 of them. Phases, each timed on its own: add with keys, ordered
// scan with record reads, random key lookups with record reads, deletion of half the records
// by key.
//
// The engine runs first as the program runs it ("8buf"): the minimal page stack of 8 buffers,
// one AddRec and AddKey per record, each record written through at once (no write-behind), and
// in the durable mode the program's commits (the UpdateMark committed at the first change,
// FlushFileBlock at the end of the phase). Beside it, other configurations: "large" (as many
// buffers as memory allows, written through) and "8buf-wb" (8 buffers with the write-behind
// that holds appended records until the flush).
//
// Peers in the same run, each in one transaction per phase with prepared statements:
//   SQLite at its best, every variant measured and the fastest taken per phase: a table WITHOUT
//   ROWID and a rowid table with an index on the key, page size 4096 and 8192, mmap_size and
//   cache_size of 256 MiB, journal_mode=OFF, locking_mode=EXCLUSIVE, synchronous OFF (fast) or
//   FULL (durable);
//   LMDB: MDB_NOSYNC|MDB_WRITEMAP (fast), default flags (durable).
//
// Both modes as in floor.h: fast (no fsync anywhere) and durable. The machine's floor for each
// size is measured in the same run (add: one appending 239-byte pwrite per record; scan and
// lookup: one 239-byte copy from a random place of a mapping per record; delete: one random
// pwrite per deleted record; durable add and delete also one fsync).
//
// At the end, medians of the rounds: one table per mode, and one ratio line per cell
//   ratio <size> <stack> <mode> <phase> <peer> = R
// with peer sqlite-best (the fastest SQLite variant of that phase), lmdb, and for the large
// stack also 8buf (the large stack against the program's configuration). Below 1 the engine is
// faster. Sizes: $TRES_BENCH_SIZES (comma-separated, default 10000,100000,1000000); rounds:
// $TRES_BENCH_ROUNDS (default 3). Filter with --benchmark_filter as usual (/fast, /durable).
// Files go to $TRES_BENCH_DIR or /tmp.
#include <benchmark/benchmark.h>
#include <lmdb.h>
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

// results[mode][size][configuration][phase] = seconds of every round
using Rounds = std::map<std::string, std::vector<double>>;
std::map<std::string, std::map<uint32_t, std::map<std::string, Rounds>>> gResults;
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
void Keep(benchmark::State& state, Mode mode, uint32_t n, const std::string& config,
          const std::map<std::string, double>& t) {
  Rounds& r = gResults[ModeName(mode)][n][config];
  for (auto& [phase, s] : t) {
    r[phase].push_back(s);
    state.counters[phase + "_ms"] = s * 1000;
  }
}
// floors[size] = the machine's floor at that size
std::map<uint32_t, tres::bench::Floor> gFloors;

// --- NetIsam -----------------------------------------------------------------------------------

struct EngineConfig {
  const char* name;
  bool large;
  bool writeBehind;
};
constexpr EngineConfig kEngineConfigs[] = {
    {"8buf", false, false}, {"large", true, false}, {"8buf-wb", false, true}};

void Fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError((what + " failed: status " + std::to_string(eng::NetIsamStatus)).c_str());
}

void NetIsamRun(benchmark::State& state, EngineConfig config, Mode mode) {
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
    eng::InitializeNetIsam(0, config.large ? 0 : eng::kProgramHeapSpec, 0);
    eng::KeyDescription kd{kKeyLen, false};
    eng::MakeFileBlock(name, kRecLen, 1, std::span(&kd, 1));
    eng::FileBlockHandle fb{};
    eng::OpenFileBlock(fb, name);
    if (!eng::NetIsamOK) return Fail(state, "open");
    if (config.writeBehind) eng::SetWriteBehind(fb, true);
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
    Keep(state, mode, n, config.name, t);
  }
  std::filesystem::remove_all(dir);
}

// --- SQLite ------------------------------------------------------------------------------------

struct SqliteVariant {
  const char* name;
  bool withoutRowid;
  int pageSize;
};
constexpr SqliteVariant kSqliteVariants[] = {
    {"wr4k", true, 4096}, {"wr8k", true, 8192}, {"ri4k", false, 4096}, {"ri8k", false, 8192}};

struct Db {
  sqlite3* db = nullptr;
  bool Exec(const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
};

void SqliteRun(benchmark::State& state, SqliteVariant variant, Mode mode) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::string dir = Dir();
  std::string file = dir + "/b.sqlite";
  for (auto _ : state) {
    std::filesystem::remove(file);
    std::map<std::string, double> t;
    Db d;
    if (sqlite3_open(file.c_str(), &d.db) != SQLITE_OK) return state.SkipWithError("sqlite open");
    d.Exec("PRAGMA page_size=" + std::to_string(variant.pageSize));
    d.Exec(mode == Mode::kFast ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
    d.Exec("PRAGMA journal_mode=OFF");
    d.Exec("PRAGMA locking_mode=EXCLUSIVE");
    d.Exec("PRAGMA temp_store=MEMORY");
    d.Exec("PRAGMA cache_size=-262144");
    d.Exec("PRAGMA mmap_size=268435456");
    if (variant.withoutRowid) {
      d.Exec("CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    } else {
      d.Exec("CREATE TABLE t(k TEXT, v BLOB)");
      d.Exec("CREATE UNIQUE INDEX tk ON t(k)");
    }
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
    Keep(state, mode, n, std::string("sqlite ") + variant.name, t);
  }
  std::filesystem::remove_all(dir);
}

// --- LMDB --------------------------------------------------------------------------------------

void LmdbRun(benchmark::State& state, Mode mode) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::string dir = Dir() + "/lmdb";
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::map<std::string, double> t;
    MDB_env* env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{4} << 30);
    const unsigned flags = mode == Mode::kFast ? MDB_NOSYNC | MDB_WRITEMAP : 0;
    if (mdb_env_open(env, dir.c_str(), flags, 0600) != 0) {
      mdb_env_close(env);
      return state.SkipWithError("lmdb open");
    }
    MDB_dbi dbi;
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    mdb_txn_commit(txn);
    auto val = [](const void* p, size_t len) { return MDB_val{len, const_cast<void*>(p)}; };

    auto start = Clock::now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    for (uint32_t i = 0; i < n; ++i) {
      std::vector<uint8_t> rec = RecordOf(i);
      std::string k = KeyOf(i);
      MDB_val key = val(k.data(), kKeyLen), data = val(rec.data(), kRecLen);
      if (mdb_put(txn, dbi, &key, &data, 0) != 0) return state.SkipWithError("lmdb put");
    }
    if (mdb_txn_commit(txn) != 0) return state.SkipWithError("lmdb commit");
    t["add"] = Seconds(start);

    uint64_t sum = 0;
    std::vector<uint8_t> buf(kRecLen);
    start = Clock::now();
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_cursor* cur = nullptr;
    mdb_cursor_open(txn, dbi, &cur);
    MDB_val key, data;
    while (mdb_cursor_get(cur, &key, &data, MDB_NEXT) == 0) {
      // The engine's side copies every record out: so does this one.
      std::memcpy(buf.data(), data.mv_data, data.mv_size);
      sum += buf[5] + key.mv_size;
    }
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    t["scan"] = Seconds(start);

    start = Clock::now();
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    for (uint32_t j = 0; j < n; ++j) {
      std::string k = KeyOf(Probe(j, n));
      key = val(k.data(), kKeyLen);
      if (mdb_get(txn, dbi, &key, &data) != 0) return state.SkipWithError("lmdb get");
      std::memcpy(buf.data(), data.mv_data, data.mv_size);
      sum += buf[5];
    }
    mdb_txn_abort(txn);
    t["lookup"] = Seconds(start);

    start = Clock::now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    for (uint32_t i = 0; i < n; i += 2) {
      std::string k = KeyOf(i);
      key = val(k.data(), kKeyLen);
      if (mdb_del(txn, dbi, &key, nullptr) != 0) return state.SkipWithError("lmdb del");
    }
    if (mdb_txn_commit(txn) != 0) return state.SkipWithError("lmdb commit");
    t["delete"] = Seconds(start);
    benchmark::DoNotOptimize(sum);
    mdb_env_close(env);
    Keep(state, mode, n, "lmdb", t);
  }
  std::filesystem::remove_all(dir);
}

// --- Registration and report -------------------------------------------------------------------

// Rounds of every benchmark ($TRES_BENCH_ROUNDS, default 3); the tables show the medians.
int RoundCount() {
  const char* r = getenv("TRES_BENCH_ROUNDS");
  return r != nullptr && atoi(r) > 0 ? atoi(r) : 3;
}

std::vector<int64_t> Sizes() {
  std::vector<int64_t> sizes;
  if (const char* s = getenv("TRES_BENCH_SIZES")) {
    for (const char* p = s; *p != '\0';) {
      char* end = nullptr;
      const long long v = strtoll(p, &end, 10);
      if (end == p) break;
      if (v > 1) sizes.push_back(v);
      p = *end == ',' ? end + 1 : end;
    }
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  return sizes;
}

template <typename F, typename... A>
void Add(const std::string& name, int64_t n, F f, A... args) {
  benchmark::RegisterBenchmark(name.c_str(), f, args...)
      ->Arg(n)
      ->Iterations(1)
      ->Repetitions(RoundCount())
      ->ReportAggregatesOnly(false)
      ->Unit(benchmark::kMillisecond);
}

void Register() {
  for (Mode mode : {Mode::kFast, Mode::kDurable}) {
    const std::string m = std::string("/") + tres::bench::ModeName(mode);
    for (int64_t n : Sizes()) {
      const std::string size = "/" + std::to_string(n);
      for (const EngineConfig& c : kEngineConfigs)
        Add("NetIsam" + size + "/" + c.name + m, n, NetIsamRun, c, mode);
      for (const SqliteVariant& v : kSqliteVariants)
        Add("SQLite" + size + "/" + v.name + m, n, SqliteRun, v, mode);
      Add("LMDB" + size + m, n, LmdbRun, mode);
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
  for (auto& [mode, sizes] : gResults)
    for (auto& [n, configs] : sizes)
      if (gFloors.count(n) == 0) gFloors[n] = tres::bench::MeasureFloor(dir, n, kRecLen);
  std::filesystem::remove_all(dir);
}

double MedianMs(std::map<std::string, Rounds>& configs, const std::string& config,
                const char* phase) {
  auto it = configs.find(config);
  if (it == configs.end()) return 0;
  return Median(it->second[phase]) * 1000;
}

void PrintRatios() {
  MeasureFloors();
  for (auto& [n, f] : gFloors) tres::bench::PrintFloor(n, f);
  std::vector<std::string> ratioLines;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  for (auto& [mode, sizes] : gResults) {
    std::printf("\nmode %s (ms, medians; ratios below 1: NetIsam faster)\n", mode.c_str());
    std::printf("%-8s %-8s %-7s %9s %9s %-5s %9s %7s %7s %7s %8s\n", "records", "stack", "phase",
                "NetIsam", "SQLbest", "var", "LMDB", "/SQL", "/LMDB", "/8buf", "NI/floor");
    for (auto& [n, configs] : sizes) {
      for (const char* phase : kPhases) {
        // The fastest SQLite variant of this phase.
        double sql = 0;
        std::string best = "-";
        for (const SqliteVariant& v : kSqliteVariants) {
          const double ms = MedianMs(configs, std::string("sqlite ") + v.name, phase);
          if (ms > 0 && (sql == 0 || ms < sql)) {
            sql = ms;
            best = v.name;
          }
        }
        const double lmdb = MedianMs(configs, "lmdb", phase);
        const double base = MedianMs(configs, "8buf", phase);
        const double fl = FloorMs(mode, n, phase);
        for (const EngineConfig& c : kEngineConfigs) {
          const double ni = MedianMs(configs, c.name, phase);
          if (ni <= 0) continue;
          const bool vsBase = std::string(c.name) != "8buf" && base > 0;
          std::printf("%-8u %-8s %-7s %9.1f %9.1f %-5s %9.1f %7.2f %7.2f %7s %8.1f\n", n, c.name,
                      phase, ni, sql, best.c_str(), lmdb, ratio(ni, sql), ratio(ni, lmdb),
                      vsBase ? std::to_string(ratio(ni, base)).substr(0, 4).c_str() : "-",
                      ratio(ni, fl));
          char line[160];
          auto add = [&](const char* peer, double peerMs) {
            if (peerMs <= 0) return;
            std::snprintf(line, sizeof line, "ratio %u %s %s %s %s = %.2f", n, c.name, mode.c_str(),
                          phase, peer, ni / peerMs);
            ratioLines.push_back(line);
          };
          add("sqlite-best", sql);
          add("lmdb", lmdb);
          if (vsBase) add("8buf", base);
        }
      }
    }
  }
  std::printf("\n");
  for (const std::string& l : ratioLines) std::printf("%s\n", l.c_str());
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
