// The record engine against SQLite and LMDB on the same records: 239-byte records with 13-byte
// keys, 10^4, 10^5 and 10^6 of them. Phases, each timed on its own: add with keys, ordered
// scan with record reads, random key lookups with record reads, deletion of half the records
// by key, and the ordered scan of the half that is left ("packed-scan": the engine packs its
// files first, which puts the records in key order; the peers have nothing to pack).
//
// The engine runs first as the program runs it ("8buf"): the minimal page stack of 8 buffers,
// one AddRec and AddKey per record, each record written through at once (no write-behind),
// every add and every delete its own action, acknowledged durable in the durable mode by its
// journal entry's commit (the UpdateMark committed at the first change). Beside it, "large"
// (as many buffers as memory allows, written through, per action like 8buf) and "8buf-wb"
// (8 buffers with the write-behind that holds appended records until the flush: a batch, made
// durable only by the FlushFileBlock at the end of the phase).
//
// Peers in the same run, with prepared statements, in two families so that each side makes
// the same promise as the configuration it is held against:
//   per action (peer names sqlite-action, lmdb-action; for 8buf and large): every add and
//   every delete one transaction, durable at its commit in the durable mode.
//     SQLite, the fastest variant per phase of: a table WITHOUT ROWID or a rowid table with an
//     index on the key, page size 4096 or 8192, and a journal mode that keeps a commit whole
//     on power loss (WAL, or the rollback journal as DELETE, TRUNCATE or PERSIST); all with
//     mmap_size and cache_size of 256 MiB, locking_mode=EXCLUSIVE, synchronous FULL (durable)
//     or OFF (fast). journal_mode=OFF and MEMORY are not among them: a commit they cut short
//     is not rolled back.
//     LMDB: one write transaction per action, default flags (durable) or
//     MDB_NOSYNC|MDB_WRITEMAP (fast).
//   per phase (sqlite-phase, lmdb-phase; for 8buf-wb): one transaction for the whole phase,
//   as a batch: SQLite the fastest of the four table and page size variants with
//   journal_mode=OFF and the settings above, LMDB with the flags above.
// Scan, lookup and packed-scan are one read transaction on either side, so the per-action
// peers' figures of those phases are those of the per-phase runs.
//
// An add or delete phase of a per-action configuration or peer times its last (add) or first
// (delete) $TRES_BENCH_ACTIONS actions (default 20000 fast, 2000 durable; all of them when the
// phase has fewer), the records before them added in one batch that is not timed, and reports
// the time scaled to the whole phase (same actions, same scale on both sides). The flush at the
// end of an engine phase is then the close's work, not an action's, and stays outside; so do
// the engine's deletes after the timed ones (without the journal, for the packed-scan).
//
// Both modes as in floor.h: fast (no fsync anywhere) and durable. The machine's floor for each
// size is measured in the same run (add: one appending 239-byte pwrite per record; scan and
// lookup: one 239-byte copy from a random place of a mapping per record; delete: one random
// pwrite per deleted record; a durable per-action add or delete also one fdatasync of a small
// write into a file grown ahead of time per action, a durable batch one fsync per phase).
//
// At the end, medians of the rounds: one table per mode, and one ratio line per cell
//   ratio <size> <stack> <mode> <phase> <peer> = R
// with peer sqlite-action and lmdb-action for the per-action stacks, sqlite-phase and
// lmdb-phase for the batching one, and for the large stack also 8buf (against the program's
// configuration). Below 1 the engine is faster. Sizes: $TRES_BENCH_SIZES (comma-separated,
// default 10000,100000,1000000); rounds: $TRES_BENCH_ROUNDS (default 3). Filter with
// --benchmark_filter as usual (/fast, /durable). Files go to $TRES_BENCH_DIR or /tmp.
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
#include "engine/rebuild.h"
#include "floor.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

namespace eng = tres::engine;

constexpr int kRecLen = 239;
constexpr int kKeyLen = 13;
const char* kPhases[] = {"add", "scan", "lookup", "delete", "packed-scan"};

// Key i: 8 hex digits of a bijective scramble of i (so keys arrive in random order) and i's
// low five decimal digits.
std::string KeyOf(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X%05u", i * 2654435761u, i % 100000u);
  return std::string(b, kKeyLen);
}

// Record i: its key at bytes 4 to 16 (so that a pack can build it again), then letters.
std::vector<uint8_t> RecordOf(uint32_t i) {
  std::vector<uint8_t> r(kRecLen, 0);
  for (int j = 4; j < kRecLen; ++j)
    r[static_cast<size_t>(j)] = static_cast<uint8_t>('a' + (i + j) % 26);
  const std::string k = KeyOf(i);
  std::copy(k.begin(), k.end(), r.begin() + 4);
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
  bool writeBehind;  // a batch per phase; else every add and delete its own action
};
constexpr EngineConfig kEngineConfigs[] = {
    {"8buf", false, false}, {"large", true, false}, {"8buf-wb", false, true}};

// Actions timed in an add or delete phase of a per-action run (see the head of this file).
uint32_t TimedActions(Mode mode, uint32_t phase) {
  const char* a = getenv("TRES_BENCH_ACTIONS");
  const uint32_t k = a != nullptr && atoi(a) > 0 ? static_cast<uint32_t>(atoi(a))
                     : mode == Mode::kFast       ? 20000
                                                 : 2000;
  return std::min(k, phase);
}
// Seconds of k timed actions scaled to a phase of count actions.
double Scaled(double seconds, uint32_t k, uint32_t count) {
  return k == 0 ? 0 : seconds * count / k;
}

void Fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError((what + " failed: status " + std::to_string(eng::NetIsamStatus)).c_str());
}

// The pack of the packed-scan phase finds no duplicates.
class NoDuplicates : public eng::RebuildDuplicates {
 public:
  uint16_t Write(int, std::string_view, const uint8_t*, uint32_t) override { return 10230; }
  uint16_t Commit() override { return 0; }
  void Close() override {}
};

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
    eng::InitializeNetIsam(platform, 0, config.large ? 0 : eng::kProgramHeapSpec, 0);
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
    const bool perAction = !config.writeBehind;
    const uint32_t addK = perAction ? TimedActions(mode, n) : n;
    const auto add = [&](uint32_t from, uint32_t to) {
      for (uint32_t i = from; i < to; ++i) {
        std::vector<uint8_t> rec = RecordOf(i);
        eng::RefNr r = 0;
        eng::AddRec(fb, r, rec.data());
        eng::AddKey(fb, 1, r, KeyOf(i));
        if (!eng::NetIsamOK) return false;
      }
      return true;
    };
    if (addK < n) {
      // The records before the timed ones, as one batch.
      eng::SetWriteBehind(fb, true);
      if (!add(0, n - addK)) return Fail(state, "add");
      eng::FlushFileBlock(fb);
      eng::SetWriteBehind(fb, false);
    }
    auto start = Clock::now();
    if (!add(n - addK, n)) return Fail(state, "add");
    if (!perAction) eng::FlushFileBlock(fb);
    t["add"] = Scaled(Seconds(start), addK, n);
    if (perAction) eng::FlushFileBlock(fb);
    pageCounters("add", addK);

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

    const auto erase = [&](uint32_t from, uint32_t to) {
      for (uint32_t j = from; j < to; ++j) {
        std::string k = KeyOf(2 * j);
        eng::RefNr ref = 0;
        eng::FindEntry(fb, 1, ref, k, 0);
        eng::EraseKey(fb, 1, ref, k);
        eng::DeleteRec(fb, ref);
        if (!eng::NetIsamOK) return false;
      }
      return true;
    };
    const uint32_t delK = perAction ? TimedActions(mode, n / 2) : n / 2;
    start = Clock::now();
    if (!erase(0, delK)) return Fail(state, "delete");
    if (!perAction) eng::FlushFileBlock(fb);
    t["delete"] = Scaled(Seconds(start), delK, n / 2);
    pageCounters("delete", delK);
    // The rest of the half, not timed.
    eng::SetJournaling(fb, false);
    if (!erase(delK, n / 2)) return Fail(state, "delete");
    eng::FlushFileBlock(fb);

    eng::CloseFileBlock(fb);
    NoDuplicates none;
    eng::RebuildFileBlock(
        name, kRecLen, 1, std::span(&kd, 1),
        {[](const uint8_t* rec, int) { return std::string(rec + 4, rec + 4 + kKeyLen); }, {}, {}},
        none);
    if (!eng::NetIsamOK) return Fail(state, "pack");
    eng::OpenFileBlock(fb, name);
    if (!eng::NetIsamOK) return Fail(state, "open after the pack");
    start = Clock::now();
    eng::ClearKey(fb, 1);
    for (uint32_t i = 0; i < n / 2; ++i) {
      eng::NextKey(fb, 1, r, key);
      eng::GetRec(fb, r, buf.data());
      if (!eng::NetIsamOK) return Fail(state, "packed-scan");
      sum += buf[5];
    }
    t["packed-scan"] = Seconds(start);
    pageCounters("packed-scan", n / 2);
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
  // The journal mode of a per-action variant (one transaction per add and per delete); the
  // per-phase variants run with journal_mode=OFF.
  const char* journal = nullptr;
};
constexpr SqliteVariant kSqliteVariants[] = {
    {"wr4k", true, 4096}, {"wr8k", true, 8192}, {"ri4k", false, 4096}, {"ri8k", false, 8192}};
constexpr const char* kSqliteJournals[] = {"wal", "delete", "truncate", "persist"};
// Every table and page size variant with every journal mode that keeps a commit whole (made
// once: the names stay where the registered runs point).
const std::vector<SqliteVariant>& SqliteActionVariants() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const SqliteVariant& t : kSqliteVariants)
      for (const char* j : kSqliteJournals) v.push_back(std::string(t.name) + "-" + j);
    return v;
  }();
  static const std::vector<SqliteVariant> variants = [] {
    std::vector<SqliteVariant> v;
    size_t i = 0;
    for (const SqliteVariant& t : kSqliteVariants)
      for (const char* j : kSqliteJournals)
        v.push_back({names[i++].c_str(), t.withoutRowid, t.pageSize, j});
    return v;
  }();
  return variants;
}
// Result names: per-phase SQLite variants, per-action ones, LMDB in either family.
const std::string kSqlPhase = "sqlite ", kSqlAction = "sqlite-action ";
const std::string kLmdbPhase = "lmdb", kLmdbAction = "lmdb-action";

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
  const bool perAction = variant.journal != nullptr;
  std::string dir = Dir();
  std::string file = dir + "/b.sqlite";
  for (auto _ : state) {
    for (const char* ext : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(file + ext);
    std::map<std::string, double> t;
    Db d;
    if (sqlite3_open(file.c_str(), &d.db) != SQLITE_OK) return state.SkipWithError("sqlite open");
    d.Exec("PRAGMA page_size=" + std::to_string(variant.pageSize));
    d.Exec(mode == Mode::kFast ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
    d.Exec("PRAGMA locking_mode=EXCLUSIVE");
    d.Exec(std::string("PRAGMA journal_mode=") + (perAction ? variant.journal : "OFF"));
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
    const auto insert = [&](uint32_t from, uint32_t to) {
      for (uint32_t i = from; i < to; ++i) {
        std::vector<uint8_t> rec = RecordOf(i);
        std::string k = KeyOf(i);
        sqlite3_bind_text(ins, 1, k.data(), kKeyLen, SQLITE_TRANSIENT);
        sqlite3_bind_blob(ins, 2, rec.data(), kRecLen, SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE) return false;
        sqlite3_reset(ins);
      }
      return true;
    };
    const auto erase = [&](uint32_t count) {
      for (uint32_t j = 0; j < count; ++j) {
        std::string k = KeyOf(2 * j);
        sqlite3_bind_text(del, 1, k.data(), kKeyLen, SQLITE_TRANSIENT);
        if (sqlite3_step(del) != SQLITE_DONE) return false;
        sqlite3_reset(del);
      }
      return true;
    };

    // Per action every statement outside BEGIN..COMMIT is a transaction of its own.
    const uint32_t addK = perAction ? TimedActions(mode, n) : n;
    if (addK < n) {
      d.Exec("BEGIN");
      if (!insert(0, n - addK)) return state.SkipWithError("sqlite insert");
      d.Exec("COMMIT");
    }
    auto start = Clock::now();
    if (!perAction) d.Exec("BEGIN");
    if (!insert(n - addK, n)) return state.SkipWithError("sqlite insert");
    if (!perAction) d.Exec("COMMIT");
    t["add"] = Scaled(Seconds(start), addK, n);

    uint64_t sum = 0;
    // Every row in key order, each record read (the scan and the packed-scan phase).
    auto scanAll = [&] {
      d.Exec("BEGIN");
      while (sqlite3_step(scan) == SQLITE_ROW) {
        const uint8_t* v = static_cast<const uint8_t*>(sqlite3_column_blob(scan, 1));
        sum += v[5] + sqlite3_column_bytes(scan, 0);
      }
      sqlite3_reset(scan);
      d.Exec("COMMIT");
    };
    if (!perAction) {
      start = Clock::now();
      scanAll();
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
    }

    const uint32_t delK = perAction ? TimedActions(mode, n / 2) : n / 2;
    start = Clock::now();
    if (!perAction) d.Exec("BEGIN");
    if (!erase(delK)) return state.SkipWithError("sqlite delete");
    if (!perAction) d.Exec("COMMIT");
    t["delete"] = Scaled(Seconds(start), delK, n / 2);

    if (!perAction) {
      start = Clock::now();
      scanAll();
      t["packed-scan"] = Seconds(start);
    }
    benchmark::DoNotOptimize(sum);
    for (sqlite3_stmt* st : {ins, scan, get, del}) sqlite3_finalize(st);
    sqlite3_close(d.db);
    Keep(state, mode, n, (perAction ? kSqlAction : kSqlPhase) + variant.name, t);
  }
  std::filesystem::remove_all(dir);
}

// --- LMDB --------------------------------------------------------------------------------------

void LmdbRun(benchmark::State& state, bool perAction, Mode mode) {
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

    // Puts (or deletes) of from..to in one write transaction.
    const auto put = [&](uint32_t from, uint32_t to) {
      if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
      for (uint32_t i = from; i < to; ++i) {
        std::vector<uint8_t> rec = RecordOf(i);
        std::string k = KeyOf(i);
        MDB_val key = val(k.data(), kKeyLen), data = val(rec.data(), kRecLen);
        if (mdb_put(txn, dbi, &key, &data, 0) != 0) {
          mdb_txn_abort(txn);
          return false;
        }
      }
      return mdb_txn_commit(txn) == 0;
    };
    const auto erase = [&](uint32_t from, uint32_t to) {
      if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
      for (uint32_t j = from; j < to; ++j) {
        std::string k = KeyOf(2 * j);
        MDB_val key = val(k.data(), kKeyLen);
        if (mdb_del(txn, dbi, &key, nullptr) != 0) {
          mdb_txn_abort(txn);
          return false;
        }
      }
      return mdb_txn_commit(txn) == 0;
    };

    const uint32_t addK = perAction ? TimedActions(mode, n) : n;
    if (addK < n && !put(0, n - addK)) return state.SkipWithError("lmdb put");
    auto start = Clock::now();
    bool ok = true;
    if (perAction) {
      for (uint32_t i = n - addK; i < n && ok; ++i) ok = put(i, i + 1);
    } else {
      ok = put(0, n);
    }
    if (!ok) return state.SkipWithError("lmdb put");
    t["add"] = Scaled(Seconds(start), addK, n);

    uint64_t sum = 0;
    std::vector<uint8_t> buf(kRecLen);
    MDB_val key, data;
    // Every record in key order (the scan and the packed-scan phase).
    auto scanAll = [&] {
      mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
      MDB_cursor* cur = nullptr;
      mdb_cursor_open(txn, dbi, &cur);
      while (mdb_cursor_get(cur, &key, &data, MDB_NEXT) == 0) {
        // The engine's side copies every record out: so does this one.
        std::memcpy(buf.data(), data.mv_data, data.mv_size);
        sum += buf[5] + key.mv_size;
      }
      mdb_cursor_close(cur);
      mdb_txn_abort(txn);
    };
    if (!perAction) {
      start = Clock::now();
      scanAll();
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
    }

    const uint32_t delK = perAction ? TimedActions(mode, n / 2) : n / 2;
    start = Clock::now();
    if (perAction) {
      for (uint32_t j = 0; j < delK && ok; ++j) ok = erase(j, j + 1);
    } else {
      ok = erase(0, delK);
    }
    if (!ok) return state.SkipWithError("lmdb del");
    t["delete"] = Scaled(Seconds(start), delK, n / 2);

    if (!perAction) {
      start = Clock::now();
      scanAll();
      t["packed-scan"] = Seconds(start);
    }
    benchmark::DoNotOptimize(sum);
    mdb_env_close(env);
    Keep(state, mode, n, perAction ? kLmdbAction : kLmdbPhase, t);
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
      for (const SqliteVariant& v : SqliteActionVariants())
        Add("SQLite" + size + "/" + v.name + m, n, SqliteRun, v, mode);
      Add("LMDB" + size + "/phase" + m, n, LmdbRun, false, mode);
      Add("LMDB" + size + "/action" + m, n, LmdbRun, true, mode);
    }
  }
}

// A phase's floor in milliseconds (see the head of this file); 0 when not measured.
double FloorMs(const std::string& mode, uint32_t n, const std::string& phase, bool perAction) {
  auto it = gFloors.find(n);
  if (it == gFloors.end()) return 0;
  const tres::bench::Floor& f = it->second;
  const bool durable = mode == tres::bench::ModeName(Mode::kDurable);
  const bool write = phase == "add" || phase == "delete";
  const double count = phase == "delete" || phase == "packed-scan" ? n / 2 : n;
  double us = (phase == "add" ? f.seqWrite : phase == "delete" ? f.randWrite : f.randCopy) * count;
  double sync = 0;
  if (durable && write && perAction) us += f.syncOverwriteUs * count;
  if (durable && write && !perAction) sync = f.fsyncMs;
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

// The fastest SQLite variant of a family for a phase: {milliseconds, variant}.
std::pair<double, std::string> BestSqlite(std::map<std::string, Rounds>& configs,
                                          const std::string& family, const char* phase) {
  std::pair<double, std::string> best{0, "-"};
  const std::vector<SqliteVariant>& action = SqliteActionVariants();
  const bool perAction = family == kSqlAction;
  for (size_t i = 0; i < (perAction ? action.size() : std::size(kSqliteVariants)); ++i) {
    const char* name = perAction ? action[i].name : kSqliteVariants[i].name;
    const double ms = MedianMs(configs, family + name, phase);
    if (ms > 0 && (best.first == 0 || ms < best.first)) best = {ms, name};
  }
  return best;
}

void PrintRatios() {
  MeasureFloors();
  for (auto& [n, f] : gFloors) tres::bench::PrintFloor(n, f);
  std::vector<std::string> ratioLines;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  for (auto& [mode, sizes] : gResults) {
    std::printf(
        "\nmode %s (ms, medians; ratios below 1: NetIsam faster; peers per action for 8buf and "
        "large, per phase for 8buf-wb)\n",
        mode.c_str());
    std::printf("%-8s %-8s %-7s %9s %9s %-14s %9s %7s %7s %7s %8s\n", "records", "stack", "phase",
                "NetIsam", "SQLbest", "var", "LMDB", "/SQL", "/LMDB", "/8buf", "NI/floor");
    for (auto& [n, configs] : sizes) {
      for (const char* phase : kPhases) {
        const double base = MedianMs(configs, "8buf", phase);
        const bool write = std::string(phase) == "add" || std::string(phase) == "delete";
        for (const EngineConfig& c : kEngineConfigs) {
          const double ni = MedianMs(configs, c.name, phase);
          if (ni <= 0) continue;
          const bool perAction = !c.writeBehind;
          // Scan and lookup run in one read transaction in either family: the per-phase runs'.
          const bool actionRuns = perAction && write;
          const auto [sql, best] = BestSqlite(configs, actionRuns ? kSqlAction : kSqlPhase, phase);
          const double lmdb = MedianMs(configs, actionRuns ? kLmdbAction : kLmdbPhase, phase);
          const double fl = FloorMs(mode, n, phase, perAction);
          const bool vsBase = std::string(c.name) != "8buf" && base > 0;
          std::printf("%-8u %-8s %-7s %9.1f %9.1f %-14s %9.1f %7.2f %7.2f %7s %8.1f\n", n, c.name,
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
          add(perAction ? "sqlite-action" : "sqlite-phase", sql);
          add(perAction ? "lmdb-action" : "lmdb-phase", lmdb);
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
