// The engine half of fuzz_support.h.
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/internal/fileblock.h"
#include "engine/internal/net_driver.h"
#include "fuzz_support.h"

namespace tres::fuzz {

namespace {

constexpr int32_t kMinimalStack = engine::kProgramHeapSpec;
// Records longer than this are not read into memory by the exercise (a header may claim
// any length up to 2 GiB); the engine itself is still asked for the length.
constexpr int32_t kMaxExercisedRecLen = 1 << 20;
// Caps the forward walk, so an index whose pages lead back to themselves cannot hang the run.
constexpr int kMaxWalk = 400;
constexpr int kMaxExercisedKeys = 3;

void AbandonAll() {
  engine::AbandonAllFileBlocks();
}

}  // namespace

EngineRun::EngineRun(platform::Platform& machine, uint8_t networkType) {
  if (engine::Engine().Initialised) {
    AbandonAll();
    engine::ShutdownNetIsam();
  }
  engine::Engine().HeapLimit = -1;
  engine::net::SetSleepForTest([](uint32_t) {});
  started_ =
      engine::InitializeNetIsam(machine, networkType, kMinimalStack, 0) >= 8 && engine::NetIsamOK;
}

// The input may already have shut the engine down, hence the test. The two hooks are global and
// outlive this object, so they are cleared in either case.
EngineRun::~EngineRun() {
  if (engine::Engine().Initialised) {
    AbandonAll();
    engine::ShutdownNetIsam();
  }
  engine::net::SetSleepForTest(nullptr);
  engine::RebuildProgress = nullptr;
}

FileBlockBytes ReadFileBlock(const std::string& name) {
  return {ReadFileBytes(name + ".DAT"), ReadFileBytes(name + ".IX"), ReadFileBytes(name + ".DIA")};
}

void WriteFileBlock(const std::string& name, const FileBlockBytes& files) {
  // What a rebuild of an earlier input left must not reach this one.
  RemoveFile(name + ".SAV");
  RemoveFile(name + ".MSG");
  const std::pair<const char*, const std::string*> parts[] = {
      {".DAT", &files.dat}, {".IX", &files.ix}, {".DIA", &files.dia}};
  for (const auto& [ext, bytes] : parts) {
    // Empty content stands for a missing file, matching what ReadFileBlock returns for one. A file
    // of zero length therefore comes back as no file.
    if (bytes->empty())
      RemoveFile(name + ext);
    else
      WriteFileOrDie(name + ext, *bytes);
  }
}

std::string SteerSeed() {
  ByteWriter w;
  // Four rounds suit a file with two keys, where ExerciseFileBlock runs k from 0 to 3. Each round
  // supplies the probe "K1", the reference 3 - 2 = 1 and an odd byte that switches refind on. With
  // another number of keys the later bytes are read for other purposes.
  for (int k = 0; k < 4; ++k) w.Chunk("K1").U16(3).Byte(1);
  w.U16(2).Byte(5);
  w.Byte(0x10).Chunk("K77777 new");
  w.Byte(0x01).Chunk("").Byte(0);
  w.Byte(0x02).Chunk("").U16(4);
  w.Byte(0x03).Chunk("x").U16(3);
  w.Byte(0x05).Chunk("");
  return w.Take();
}

bool OpenChecked(engine::FileBlockHandle& fb, const std::string& name, bool readOnly,
                 bool allReadOnly, bool saveMode, bool netMode) {
  const size_t before = engine::Engine().OpenList.size();
  fb = {};
  engine::OpenFileBlock(fb, name, readOnly, allReadOnly, saveMode, netMode);
  if (engine::NetIsamOK) return true;
  if (fb) Fail("a refused open handed out a FileBlock");
  if (engine::Engine().OpenList.size() != before) Fail("a refused open left a FileBlock open");
  return false;
}

// The class declares file_ ahead of before_, so the name is complete when FileSize reads it.
IndexGrowthGuard::IndexGrowthGuard(const std::string& name)
    : file_(name + ".IX"), before_(FileSize(file_)) {}

void IndexGrowthGuard::Check() const {
  // Negative when the file shrank or vanished, which passes; the limit is 32 MiB.
  const int64_t grown = FileSize(file_) - before_;
  if (grown > kMaxIndexGrowth)
    Fail("the index file grew by " + std::to_string(grown) +
         " bytes: a page went far beyond the rows the file holds");
}

int64_t FileSize(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool Sound(const std::string& name) {
  return engine::VerifyFileBlock(platform::PosixFiles(), name).outcome ==
         engine::VerifyResult::kSound;
}

void ExpectSound(const std::string& name, std::string_view after) {
  const engine::VerifyResult r = engine::VerifyFileBlock(platform::PosixFiles(), name);
  if (r.outcome == engine::VerifyResult::kSound) return;
  std::string text = "files not sound after " + std::string(after) + ":";
  for (size_t i = 0; i < r.problems.size() && i < 10; ++i) text += "\n  " + r.problems[i];
  Fail(text);
}

void VerifyQuietly(const std::string& name) {
  const engine::VerifyResult r = engine::VerifyFileBlock(platform::PosixFiles(), name, true);
  (void)r;
  std::ostringstream dump;
  engine::DumpFileBlock(platform::PosixFiles(), name, dump);
}

namespace {

// A slot that holds a record: within the file's slots, and its link field zero.
bool InUse(engine::FileBlockHandle fb, engine::RefNr ref, std::vector<uint8_t>& rec) {
  if (ref < 1 || ref > Resolve(fb)->Data().NumRec) return false;
  engine::GetRec(fb, ref, rec.data());
  return engine::NetIsamOK && rec[0] == 0 && rec[1] == 0 && rec[2] == 0 && rec[3] == 0;
}

}  // namespace

void ExerciseFileBlock(engine::FileBlockHandle& fb, ByteReader& in, bool readOnly, bool strict) {
  using namespace engine;
  const int32_t recLen = RecLength(fb);
  const bool records = NetIsamOK && recLen >= kMinRecLen && recLen <= kMaxExercisedRecLen;
  std::vector<uint8_t> rec(records ? static_cast<size_t>(recLen) : 0);
  const int numKeys = std::min(Resolve(fb)->NumKeys, kMaxExercisedKeys);
  UsedRecs(fb);
  FreeRecs(fb);

  std::vector<std::pair<RefNr, std::string>> seen;
  // keyNr 0 and NumKeys + 1 must be refused, not followed.
  for (int k = 0; k <= numKeys + 1; ++k) {
    ClearKey(fb, k);
    RefNr ref = 0;
    std::string key;
    for (int i = 0; i < kMaxWalk; ++i) {
      NextKey(fb, k, ref, key);
      if (!NetIsamOK) break;
      if (seen.size() < 64) seen.emplace_back(ref, key);
      if (records && i < 32) GetRec(fb, ref, rec.data());
    }
    ClearKey(fb, k);
    for (int i = 0; i < 40; ++i) {
      PrevKey(fb, k, ref, key);
      if (!NetIsamOK) break;
    }
    std::string probe = in.Chunk(40);
    RefNr probeRef = static_cast<int32_t>(in.U16()) - 2;
    KeyExists(fb, k, probeRef, probe);
    KeyExists(fb, k, 0, probe);
    KeyPosition(fb, k, 100, probe, probeRef);
    KeyPosition(fb, k, 0, probe, probeRef);
    std::string found = probe;
    RefNr foundRef = probeRef;
    SeekKey(fb, k, foundRef, found);
    for (int dir : {-1, 0, 1}) {
      found = probe;
      foundRef = probeRef;
      FindEntry(fb, k, foundRef, found, dir);
      if (NetIsamOK) NextKey(fb, k, foundRef, found);
    }
    SetRefind(fb, k, (in.Byte() & 1) != 0);
    GetRefind(fb, k);
  }
  if (records) {
    for (RefNr ref : {RefNr{0}, RefNr{1}, RefNr{-1}, static_cast<RefNr>(in.U16())})
      GetRec(fb, ref, rec.data());
    GetRecNoLock(fb, 1, rec.data());
  }
  if (readOnly || !records) return;

  // Changes: each one from bytes of the input, so that the fuzzer can steer them.
  // A caller deletes and rewrites only records that are in use; with strict the exercise
  // keeps to that, so that sound files must stay sound.
  std::vector<uint8_t> scratch(rec.size());
  const int changes = in.Byte() % 8;
  for (int c = 0; c < changes; ++c) {
    const uint8_t what = in.Byte();
    const int k = numKeys == 0 ? 0 : 1 + (what >> 4) % numKeys;
    std::fill(rec.begin(), rec.end(), 0);
    const std::string body = in.Chunk(64);
    std::copy_n(body.begin(), std::min(body.size(), rec.size() - 4), rec.begin() + 4);
    switch (what % 6) {
      case 0: {
        RefNr ref = 0;
        AddRec(fb, ref, rec.data());
        if (NetIsamOK && k > 0) AddKey(fb, k, ref, body.substr(0, 30));
        break;
      }
      case 1:
        if (!seen.empty() && k > 0) {
          const auto [ref, key] = seen[in.Byte() % seen.size()];
          EraseKey(fb, k, ref, key);
          if (!strict || InUse(fb, ref, scratch)) DeleteRec(fb, ref);
        }
        break;
      case 2: {
        const RefNr ref = static_cast<RefNr>(in.U16()) - 1;
        if (!strict || InUse(fb, ref, scratch)) DeleteRec(fb, ref);
        break;
      }
      case 3: {
        const RefNr ref = static_cast<RefNr>(in.U16()) - 1;
        if (!strict || InUse(fb, ref, scratch)) PutRec(fb, ref, rec.data());
        break;
      }
      case 4:
        if (k > 0) EraseKey(fb, k, static_cast<RefNr>(in.U16()), body.substr(0, 30));
        break;
      case 5:
        FlushFileBlock(fb);
        break;
    }
  }
  UsedRecs(fb);
  FreeRecs(fb);
}

}  // namespace tres::fuzz
