// Pack and rebuild: RebuildFileBlock of a record file of 10^5 VaultRecords (239 bytes, one
// 13-character key, a tenth of the slots deleted) against SQLite's VACUUM of the same records
// in its fastest configuration (one WITHOUT ROWID table with a text primary key and a blob,
// synchronous=OFF, journal_mode=OFF, locking_mode=EXCLUSIVE, temp_store=MEMORY). Each
// iteration starts from a copy of the same files. The rebuild runs with the application's
// minimal page stack (8 buffers) and with a large one, each without and with the progress shown
// on the message line as Pack does, in both durability modes of floor.h (fast: no fsync on
// either side; durable: the rebuild's commits against synchronous=FULL). Prints the ratio
// rebuild / VACUUM of the same mode, and each figure as a multiple of the floor: one 239-byte
// pread and one 239-byte appending pwrite per slot of the old file (durable: and one fsync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "access/rebuild.h"
#include "access/vault_record.h"
#include "engine/netisam.h"
#include "floor.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "ui/message_line.h"

namespace {

namespace fs = std::filesystem;
using namespace tres;

constexpr int kRecords = 100000;
constexpr int32_t kMarkStack = tres::engine::kProgramHeapSpec;  // 8 buffers
constexpr int32_t kLargeStack = 0;                              // as many as memory allows

// Record i: a code from a bijective scramble of i (unique, in random key order), a
// description of varying length.
access::VaultRecord RecordOf(int i) {
  access::VaultRecord r;
  char code[9];
  std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(i * 2654435761u));
  r.SetCode(code);
  r.SetDescription(std::string(10 + i % 45, static_cast<char>('a' + i % 26)));
  r.SetData(std::string(20 + i % 30, static_cast<char>(i)));
  return r;
}
bool Deleted(int i) {
  return i % 10 == 3;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "access_rebuild: %s failed (status %u)\n", what,
                 static_cast<unsigned>(engine::NetIsamStatus));
    std::exit(1);
  }
}

access::KeyDescriptorTable Table() {
  access::KeyDescriptorTable t{};
  t[0] = {13, false};
  return t;
}

// A working directory with the record file and the SQLite database made once, on the machine
// the benchmarks run on.
class Data {
 public:
  explicit Data(platform::Platform& machine) : machine_(machine) {
    std::string tmpl = (fs::temp_directory_path() / "tres-bench-access-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::exit(1);
    dir_ = tmpl;
    fs::current_path(dir_);
    MakeRecordFile();
    MakeDatabase();
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The copies reach the disk before the timing starts, so that a durable run does not pay for
  // writing out the restored file.
  void RestoreRecordFile() {
    fs::remove("AR.SAV");
    fs::remove("AR.MSG");
    fs::copy_file("AR.DAT.orig", "AR.DAT", fs::copy_options::overwrite_existing);
    SyncFile("AR.DAT");
  }
  const std::string& Dir() const { return dir_; }
  platform::Platform& Machine() { return machine_; }
  void RestoreDatabase() {
    fs::copy_file("vault.db.orig", "vault.db", fs::copy_options::overwrite_existing);
    SyncFile("vault.db");
  }
  static void SyncFile(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }

 private:
  void MakeRecordFile() {
    engine::InitializeNetIsam(machine_, 0, kLargeStack, 0);
    const auto table = Table();
    engine::MakeFileBlock("AR", 239, 1, std::span(table.data(), 1));
    Check(engine::NetIsamOK, "MakeFileBlock");
    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, "AR");
    Check(engine::NetIsamOK, "OpenFileBlock");
    std::vector<engine::RefNr> refs(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      const auto r = RecordOf(i);
      engine::AddRec(fb, refs[i], r.Bytes());
      engine::AddKey(fb, 1, refs[i], access::CodeKey(r));
      Check(engine::NetIsamOK, "adding records");
    }
    for (int i = 0; i < kRecords; ++i) {
      if (!Deleted(i)) continue;
      engine::EraseKey(fb, 1, refs[i], access::CodeKey(RecordOf(i)));
      engine::DeleteRec(fb, refs[i]);
      Check(engine::NetIsamOK, "deleting records");
    }
    engine::CloseFileBlock(fb);
    engine::ShutdownNetIsam();
    fs::copy_file("AR.DAT", "AR.DAT.orig", fs::copy_options::overwrite_existing);
  }

  void MakeDatabase() {
    sqlite3* db = Open("vault.db");
    Exec(db, "CREATE TABLE vault (k TEXT PRIMARY KEY, r BLOB) WITHOUT ROWID");
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vault VALUES (?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const auto r = RecordOf(i);
      const std::string key = access::CodeKey(r);
      sqlite3_bind_text(ins, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(ins, 2, r.Bytes(), access::kVaultRecLen, SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    Exec(db, "BEGIN");
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM vault WHERE k = ?", -1, &del, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      if (!Deleted(i)) continue;
      const std::string key = access::CodeKey(RecordOf(i));
      sqlite3_bind_text(del, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(del) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    fs::copy_file("vault.db", "vault.db.orig", fs::copy_options::overwrite_existing);
  }

 public:
  static sqlite3* Open(const char* name, bool durable = false) {
    sqlite3* db = nullptr;
    if (sqlite3_open(name, &db) != SQLITE_OK) std::exit(1);
    Exec(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA journal_mode=OFF");
    Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    Exec(db, "PRAGMA temp_store=MEMORY");
    return db;
  }
  static void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "?");
      std::exit(1);
    }
  }

 private:
  platform::Platform& machine_;
  std::string dir_;
};

Data* data = nullptr;

bench::NoSyncFiles noSync(platform::PosixFiles());

// Installs the file system of the mode for the life of one benchmark.
class ModeFiles {
 public:
  explicit ModeFiles(bool durable) : saved_(data->Machine().files) {
    data->Machine().files = durable ? &platform::PosixFiles() : &noSync;
  }
  ~ModeFiles() { data->Machine().files = saved_; }

 private:
  platform::FileSystem* saved_;
};

void BM_RebuildFileBlock(benchmark::State& state) {
  ModeFiles files(state.range(2) != 0);
  engine::InitializeNetIsam(data->Machine(), 0, static_cast<int32_t>(state.range(0)), 0);
  engine::RebuildProgress = nullptr;
  if (state.range(1) != 0) {
    // As Pack runs it in the program: the progress on the message line of the (virtual)
    // screen.
    engine::RebuildProgress = access::RebuildProgressDisplay(ui::Context(data->Machine()));
  }
  for (auto _ : state) {
    state.PauseTiming();
    data->RestoreRecordFile();
    state.ResumeTiming();
    access::RebuildFileBlock(platform::FilesOf(data->Machine()), "AR", 239, 1, Table(),
                             [](const uint8_t* rec, int) { return access::CodeKey(rec); });
    Check(engine::NetIsamOK, "RebuildFileBlock");
  }
  engine::ShutdownNetIsam();
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RebuildFileBlock)
    ->ArgsProduct({{kMarkStack, kLargeStack}, {0, 1}, {0, 1}})
    ->ArgNames({"heapspec", "progress", "durable"})
    ->Unit(benchmark::kMillisecond);

void BM_SqliteVacuum(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    data->RestoreDatabase();
    sqlite3* db = Data::Open("vault.db", state.range(0) != 0);
    state.ResumeTiming();
    Data::Exec(db, "VACUUM");
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteVacuum)
    ->ArgsProduct({{0, 1}})
    ->ArgNames({"durable"})
    ->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the median when repetitions are asked for, else the run.
    for (const auto& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        medians.insert(name);
      } else if (r.run_type == Run::RT_Iteration && medians.count(name) == 0) {
        times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  const fs::path home = fs::current_path();
  benchmark::Initialize(&argc, argv);
  {
    Data d(vc.platform());
    data = &d;
    // The old file holds every record made, the deleted ones as free slots.
    const bench::Floor floor = bench::MeasureFloor(d.Dir(), kRecords, access::kVaultRecLen);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintFloor(kRecords, floor);
    for (const auto& [name, t] : reporter.times) {
      if (name.rfind("BM_RebuildFileBlock", 0) != 0) continue;
      const bool durable = name.find("durable:1") != std::string::npos;
      const double vacuum =
          reporter.times[durable ? "BM_SqliteVacuum/durable:1" : "BM_SqliteVacuum/durable:0"];
      // Real times are in milliseconds (the benchmarks' unit).
      const double floorMs =
          (floor.seqRead + floor.seqWrite) * kRecords / 1000 + (durable ? floor.fsyncMs : 0);
      if (vacuum > 0) {
        std::printf(
            "ratio %s / BM_SqliteVacuum = %.2f (%d records; rebuild %.1f x floor, VACUUM %.1f x "
            "floor)\n",
            name.c_str(), t / vacuum, kRecords, t / floorMs, vacuum / floorMs);
      }
    }
    data = nullptr;
    fs::current_path(home);
  }
  benchmark::Shutdown();
  return 0;
}
