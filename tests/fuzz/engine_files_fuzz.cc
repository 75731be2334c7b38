// Target "engine_files": a data file and an index file of any content are checked by the
// verifier, opened, walked, read and changed, closed and checked again.
//
// Input: flags (bit 0 read-only open, bit 1 SaveMode, bit 2 rebuild like the application
// does when the open asks for it, bit 3 file faults, followed by 3 bytes that choose them:
// see FaultedRun), the data file as a chunk, a chunk of bytes that steer the
// operations, and the index file as the rest. An empty index part means no index file.
#include <cerrno>

#include "access/rebuild.h"
#include "engine/internal/fileblock.h"
#include "engine/netisam.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "platform/fault_files.h"

namespace tres::fuzz {

namespace {

constexpr char kName[] = "F";

// Bits of the flags byte.
constexpr int kReadOnly = 1;
constexpr int kSaveMode = 2;
constexpr int kRebuild = 4;
constexpr int kFault = 8;

// The application's layout: 239-byte records keyed by the 13 bytes after the link field.
void RebuildLikeTheApplication() {
  access::KeyDescriptorTable keys{};
  keys[0] = engine::KeyDescription{13, false};
  access::RebuildFileBlock(platform::PosixFiles(), kName, 239, 1, keys,
                           [](const uint8_t* record, int) {
                             return std::string(reinterpret_cast<const char*>(record) + 4, 13);
                           });
}

// Returns true when the FileBlock was opened and closed again.
bool OpenAndExercise(uint8_t flags, const std::string& steer, bool strict) {
  engine::FileBlockHandle fb{};
  const IndexGrowthGuard growth(kName);
  if (!OpenChecked(fb, kName, (flags & kReadOnly) != 0, false, (flags & kSaveMode) != 0, false))
    return false;
  ByteReader in(reinterpret_cast<const uint8_t*>(steer.data()), steer.size());
  ExerciseFileBlock(fb, in, (flags & kReadOnly) != 0, strict);
  engine::CloseFileBlock(fb);
  const bool closed = engine::NetIsamOK;
  growth.Check();
  return closed;
}

// Faults for a sound FileBlock: the nth write, fsync or read from the open on fails (or the
// nth write comes up short), the program dies without writing anything more, and the next
// open either refuses the files (they must then rebuild into sound files) or accepts them,
// and then they must be sound: the UpdateMark stands for every update not yet completed.
void FaultedRun(Session& session, uint8_t flags, const uint8_t plan[3], const std::string& steer) {
  platform::FaultFileSystem faults(platform::PosixFiles());
  session.vc().SetFiles(&faults);
  const int nth = 1 + plan[1] % 48;
  const bool sticky = (plan[2] & 2) != 0;
  switch (plan[0] % 4) {
    case 0:
      faults.FailAt(platform::FileOp::kWrite, nth, (plan[2] & 1) ? ENOSPC : EIO, sticky);
      break;
    case 1:
      faults.ShortWriteAt(nth, plan[2] % 24);
      break;
    case 2:
      faults.FailAt(platform::FileOp::kSync, nth, EIO, sticky);
      break;
    default:
      faults.FailAt(platform::FileOp::kRead, nth, EIO, sticky);
      break;
  }
  engine::FileBlockHandle fb{};
  const IndexGrowthGuard growth(kName);
  if (OpenChecked(fb, kName, false, false, (flags & kSaveMode) != 0, false)) {
    ByteReader in(reinterpret_cast<const uint8_t*>(steer.data()), steer.size());
    ExerciseFileBlock(fb, in, false, true);
    engine::CloseFileBlock(fb);
    if (fb) engine::AbandonFileBlock(fb);
  }
  session.vc().SetFiles(nullptr);
  growth.Check();

  if (OpenChecked(fb, kName, false, false, false, false)) {
    engine::CloseFileBlock(fb);
    if (engine::NetIsamOK) ExpectSound(kName, "faults and an open that accepted the files");
  } else if (engine::NetIsamStatus == engine::status::kRebuildNeeded) {
    RebuildLikeTheApplication();
    if (engine::NetIsamOK) ExpectSound(kName, "faults and a rebuild that reported success");
  }
}

}  // namespace

int EngineFilesOne(const uint8_t* data, size_t size) {
  Session session;
  EngineRun engineRun(session.vc().platform());
  if (!engineRun.Started()) Fail("NetIsam did not start");
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  uint8_t plan[3] = {0, 0, 0};
  if (flags & kFault)
    for (uint8_t& b : plan) b = in.Byte();
  FileBlockBytes files;
  files.dat = in.Chunk();
  const std::string steer = in.Chunk(4096);
  files.ix = in.Rest();
  WriteFileBlock(kName, files);

  // Sound files must stay sound through everything a program does to them.
  const bool sound = Sound(kName);
  const bool strict = sound && !(flags & kReadOnly);
  if ((flags & kFault) && strict) {
    FaultedRun(session, flags, plan, steer);
    return 0;
  }
  if (OpenAndExercise(flags, steer, strict)) {
    if (strict) ExpectSound(kName, "the operations of a program on sound files");
  } else if ((flags & kRebuild) && engine::NetIsamStatus == engine::status::kRebuildNeeded) {
    RebuildLikeTheApplication();
    if (engine::NetIsamOK) {
      ExpectSound(kName, "a rebuild that reported success");
      if (OpenAndExercise(flags & ~kReadOnly, steer, true))
        ExpectSound(kName, "the operations of a program on rebuilt files");
    }
  }
  VerifyQuietly(kName);
  return 0;
}

std::vector<std::string> EngineFilesSeeds() {
  std::vector<std::string> seeds;
  Session session;
  EngineRun engineRun(session.vc().platform());
  struct Shape {
    int32_t recLen;
    std::vector<engine::KeyDescription> keys;
    int records;
    int deleted;
  };
  const Shape shapes[] = {
      {239, {{13, false}}, 0, 0},             // the application's files, empty
      {239, {{13, false}}, 12, 3},            // a few records, some free slots
      {239, {{13, false}}, 140, 10},          // a tree of three pages
      {21, {}, 5, 2},                         // no keys: no index file
      {40, {{4, true}, {30, false}}, 70, 5},  // two keys, duplicates in the first
  };
  for (const Shape& s : shapes) {
    engine::MakeFileBlock(kName, s.recLen, static_cast<uint16_t>(s.keys.size()), s.keys);
    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, kName);
    std::vector<uint8_t> rec(static_cast<size_t>(s.recLen), 0);
    std::vector<engine::RefNr> refs;
    for (int i = 0; i < s.records; ++i) {
      const std::string key = "K" + std::to_string(100000 + i * 7919 % 100000);
      std::copy(key.begin(), key.end(), rec.begin() + 4);
      engine::RefNr ref = 0;
      engine::AddRec(fb, ref, rec.data());
      for (size_t k = 0; k < s.keys.size(); ++k)
        engine::AddKey(fb, static_cast<int>(k + 1), ref, key.substr(0, s.keys[k].KeyLen));
      refs.push_back(ref);
    }
    for (int i = 0; i < s.deleted; ++i) engine::DeleteRec(fb, refs[static_cast<size_t>(i * 3)]);
    engine::CloseFileBlock(fb);
    const FileBlockBytes files = ReadFileBlock(kName);
    for (int flags : {0, kReadOnly, kSaveMode | kRebuild, kFault, kFault | kSaveMode}) {
      ByteWriter w;
      w.Byte(static_cast<uint8_t>(flags));
      if (flags & kFault) w.Byte(static_cast<uint8_t>(seeds.size())).Byte(3).Byte(5);
      w.Chunk(files.dat);
      w.Chunk(SteerSeed());
      seeds.push_back(w.Raw(files.ix).Take());
    }
  }
  return seeds;
}

}  // namespace tres::fuzz
