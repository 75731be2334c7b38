// Target "dia_file": a DiaFile of any content beside a sound data file and index file. The
// open decides from it whether to roll back a log or set up the station area; then one or
// two stations lock, change, publish and read through it.
//
// Input: flags (bit 0 SaveMode, bit 1 NetMode, bit 2 read-only, bit 3 all read-only, bit 4
// region-lock network, bits 5-6 which sound FileBlock, bit 7 a second station), a chunk of
// bytes that steer the operations, and the DiaFile as the rest (empty: no DiaFile).
#include <array>

#include "engine/internal/dia_format.h"
#include "engine/internal/fileblock.h"
#include "engine/netisam.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace tres::fuzz {

namespace {

constexpr char kName[] = "D";

// Bits of the flags byte.
constexpr int kSaveMode = 1;
constexpr int kNetMode = 2;
constexpr int kReadOnly = 4;
constexpr int kAllReadOnly = 8;
constexpr int kRegionLocks = 16;
constexpr int kSecondStation = 128;

struct Base {
  int32_t recLen;
  std::vector<engine::KeyDescription> keys;
  int records;
};
const std::array<Base, 3> kBases = {{
    {239, {{13, false}}, 20},
    {40, {{4, true}, {10, false}}, 80},
    {30, {}, 6},
}};

// The sound files of every base, made once by the engine itself.
const FileBlockBytes& BaseFiles(size_t which) {
  static std::array<FileBlockBytes, kBases.size()> made;
  static bool done = false;
  if (!done) {
    done = true;
    for (size_t b = 0; b < kBases.size(); ++b) {
      const Base& base = kBases[b];
      RemoveFile(std::string(kName) + ".DIA");
      engine::MakeFileBlock(kName, base.recLen, static_cast<uint16_t>(base.keys.size()), base.keys);
      engine::FileBlockHandle fb{};
      engine::OpenFileBlock(fb, kName);
      if (!engine::NetIsamOK) Fail("cannot make the DiaFile target's base files");
      std::vector<uint8_t> rec(static_cast<size_t>(base.recLen), 0);
      for (int i = 0; i < base.records; ++i) {
        const std::string key = std::to_string(1000 + (i * 37) % 1000);
        std::copy(key.begin(), key.end(), rec.begin() + 4);
        engine::RefNr ref = 0;
        engine::AddRec(fb, ref, rec.data());
        for (size_t k = 0; k < base.keys.size(); ++k)
          engine::AddKey(fb, static_cast<int>(k + 1), ref, key);
      }
      engine::DeleteRec(fb, 2);
      engine::CloseFileBlock(fb);
      made[b] = ReadFileBlock(kName);
    }
  }
  return made[which % kBases.size()];
}

void Exercise(engine::FileBlockHandle& fb, const std::string& steer, bool readOnly) {
  ByteReader in(reinterpret_cast<const uint8_t*>(steer.data()), steer.size());
  const bool net = engine::IsNetFileBlock(fb);
  if (net && !readOnly) engine::LockFileBlock(fb);
  ExerciseFileBlock(fb, in, readOnly);
  if (net) {
    engine::UnlockFileBlock(fb);
    engine::ReadLockFileBlock(fb);
    engine::UsedRecs(fb);
    engine::UnlockFileBlock(fb);
  }
}

bool Open(engine::FileBlockHandle& fb, uint8_t flags) {
  return OpenChecked(fb, kName, (flags & kReadOnly) != 0, (flags & kAllReadOnly) != 0,
                     (flags & kSaveMode) != 0, (flags & kNetMode) != 0);
}

}  // namespace

int DiaFileOne(const uint8_t* data, size_t size) {
  Session session;
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  EngineRun engineRun(session.vc().platform(), (flags & kRegionLocks) ? 2 : 0);
  if (!engineRun.Started()) Fail("NetIsam did not start");
  FileBlockBytes files = BaseFiles(flags >> 5 & 3);
  const std::string steer = in.Chunk(4096);
  files.dia = in.Rest();
  WriteFileBlock(kName, files);
  if (files.dia.empty()) RemoveFile(std::string(kName) + ".DIA");

  const bool readOnly = (flags & (kReadOnly | kAllReadOnly)) != 0;
  const IndexGrowthGuard growth(kName);
  engine::FileBlockHandle first{};
  if (!Open(first, flags)) {
    growth.Check();
    VerifyQuietly(kName);
    return 0;
  }
  engine::FileBlockHandle second{};
  if ((flags & kSecondStation) && !Open(second, flags & ~kSaveMode)) second = {};
  Exercise(first, steer, readOnly);
  if (second) Exercise(second, steer, readOnly);
  engine::CloseFileBlock(first);
  if (second) engine::CloseFileBlock(second);
  growth.Check();
  VerifyQuietly(kName);
  return 0;
}

std::vector<std::string> DiaFileSeeds() {
  std::vector<std::string> seeds;
  const std::string steer = SteerSeed();
  auto add = [&](uint8_t flags, const std::string& dia) {
    seeds.push_back(ByteWriter().Byte(flags).Chunk(steer).Raw(dia).Take());
  };
  // No DiaFile, an empty log, and the station area as a network open leaves it.
  for (int flags : {0, kSaveMode, kNetMode, kNetMode | kRegionLocks | kSecondStation})
    add(flags, "");
  add(0, std::string(1, '\0'));
  for (int keys : {1, 2, 0}) {
    const engine::dia::StationGeometry g = engine::dia::StationGeometry::For(keys, 50);
    std::string area(static_cast<size_t>(g.ExpectedFileSize()), '\0');
    area[1] = static_cast<char>(engine::dia::kMarker & 0xFF);
    area[2] = static_cast<char>(engine::dia::kMarker >> 8);
    for (size_t i = g.SlotOffset(1); i < area.size(); i += 3) area[i] = '\xFF';
    const uint8_t base = static_cast<uint8_t>((keys == 1 ? 0 : keys == 2 ? 1 : 2) << 5);
    add(base | kNetMode | kRegionLocks | kSecondStation, area);
    add(base | kNetMode, area);
  }
  // Logs a station left behind: a header record, a page record, the end tag, a cut record,
  // and tags that are not valid.
  std::array<uint8_t, engine::kKeyHeaderSize> image{};
  engine::KeyHeader kh;
  kh.NumPages = 1;
  kh.PageLen = engine::PageLenFor(13);
  kh.Root = 1;
  kh.EntryCount = 1;
  kh.Encode(image.data());
  const auto header = engine::dia::EncodeHeaderRecord(1, image, engine::dia::kRelinkNone);
  std::vector<uint8_t> entry(13 + engine::kEntryFixed, 0);
  entry[0] = 1;
  entry[8] = 4;
  std::copy_n("1000", 4, entry.begin() + 9);
  const auto page = engine::dia::EncodePageRecord(1, 1, entry, 1, 0);
  std::array<uint8_t, engine::kKeyHeaderSize> dataImage{};
  engine::DataHeader dh;
  dh.NumRec = 20;
  dh.RecLen = 239;
  dh.NumKeys = 1;
  dh.FirstFree = 2;
  dh.NumberFree = 1;
  dh.Encode(dataImage.data());
  const auto dataHeader = engine::dia::EncodeHeaderRecord(0, dataImage, 2);
  const std::string h(header.begin(), header.end()), p(page.begin(), page.end()),
      d(dataHeader.begin(), dataHeader.end());
  const std::string end("\xD0\x07", 2), zero(1, '\0');
  for (int flags : {0, kSaveMode, kNetMode}) {
    add(flags, zero + h);
    add(flags, zero + d + h + p + end);
    add(flags, zero + p + h.substr(0, 20));
  }
  add(kReadOnly, zero + h);
  add(0, std::string("\0\0\0", 3));
  add(0, std::string("\0\x3F\0", 3));
  return seeds;
}

}  // namespace tres::fuzz
