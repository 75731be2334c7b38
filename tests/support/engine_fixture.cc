/*
 * Runs the record engine on a private directory for each test and reaches its files in two ways.
 * Making, opening and verifying FileBlocks pass through the fault layer in faults_, while the raw
 * byte helpers go straight to the real file system, untouched by armed faults. The header patchers
 * build on those helpers: read, decode, change, encode, write back.
 */
#include "support/engine_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "engine/inspect.h"
#include "platform/files.h"

namespace tres::engine::testing {

void EngineFixture::SetUp() {
  tmp_.emplace("tres-engine", testsupport::ScopedTempDir::Options{.enter = false});
  dir_ = tmp_->Dir();
  platform_.files = &faults_;
  // The engine is process-wide state, so one still running is shut down before this test starts
  // its own.
  if (Engine().Initialised) {
    CloseAllFileBlocks();
    ShutdownNetIsam();
  }
  Engine().HeapLimit = -1;
  ASSERT_GE(InitializeNetIsam(platform_, 0, heapSpec_, 0), 8u) << Outcome();
}

void EngineFixture::TearDown() {
  // Faults still armed would otherwise hit the shutdown below.
  faults_.Clear();
  if (Engine().Initialised) {
    // Whatever a test left open is abandoned, not written, so that a failed test leaves no
    // consequences for the next one.
    AbandonAllFileBlocks();
    ShutdownNetIsam();
  }
  Engine().HeapLimit = -1;
  tmp_.reset();
}

// Handles opened before the call are dead afterwards, and changes not yet written are lost. Armed
// faults are not cleared here, unlike in TearDown.
void EngineFixture::Restart(int32_t heapSpec) {
  AbandonAllFileBlocks();
  ShutdownNetIsam();
  ASSERT_GE(InitializeNetIsam(platform_, 0, heapSpec, 0), 8u) << Outcome();
}

void EngineFixture::Make(const std::string& name, int32_t recLen, std::vector<int> keyLens) {
  std::vector<KeyDescription> keys;
  // The sign carries the duplicates flag: {4, -10} gives a unique key of 4 bytes and a key of 10
  // that admits duplicates.
  for (int k : keyLens) keys.push_back(KeyDescription{static_cast<uint8_t>(k < 0 ? -k : k), k < 0});
  MakeFileBlock(name, recLen, static_cast<uint16_t>(keys.size()), keys);
  ASSERT_TRUE(NetIsamOK) << Outcome();
}

FileBlockHandle EngineFixture::Open(const std::string& name) {
  FileBlockHandle fb{};
  OpenFileBlock(fb, name);
  EXPECT_TRUE(NetIsamOK) << Outcome();
  return fb;
}

// The link field stays zero and text that does not fit is cut: a 30-byte record takes 26
// characters, and a shorter text is followed by zeros.
std::vector<uint8_t> EngineFixture::Rec(FileBlockHandle fb, const std::string& text) const {
  std::vector<uint8_t> r(static_cast<size_t>(RecLength(fb)), 0);
  for (size_t i = 0; i < text.size() && 4 + i < r.size(); ++i)
    r[4 + i] = static_cast<uint8_t>(text[i]);
  return r;
}

void EngineFixture::ExpectSound(const std::string& name, FileBlockHandle fb) {
  if (fb) {
    // The verifier reads the files by name, so changes the engine still holds in memory must reach
    // them first.
    FlushFileBlock(fb);
    ASSERT_TRUE(NetIsamOK) << Outcome();
  }
  VerifyResult r = VerifyFileBlock(faults_, name);
  std::string all;
  for (auto& p : r.problems) all += p + "\n";
  EXPECT_EQ(r.outcome, VerifyResult::kSound) << all;
}

std::vector<uint8_t> EngineFixture::ReadFile(const std::string& file) const {
  int err = 0;
  std::string s = platform::ReadWholeFile(platform::PosixFiles(), file, &err);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void EngineFixture::WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) const {
  auto& fs = platform::PosixFiles();
  int fd =
      fs.Open(file, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate);
  ASSERT_GE(fd, 0);
  platform::WriteFully(fs, fd, bytes.data(), bytes.size(), 0);
  fs.Close(fd);
}

void EngineFixture::Poke(const std::string& file, int64_t offset,
                         const std::vector<uint8_t>& bytes) const {
  auto& fs = platform::PosixFiles();
  // Opened without create or truncate, so bytes outside the written range keep their values.
  int fd = fs.Open(file, platform::kOpenReadWrite);
  ASSERT_GE(fd, 0);
  platform::WriteFully(fs, fd, bytes.data(), bytes.size(), offset);
  fs.Close(fd);
}

void EngineFixture::PatchDataHeader(const std::string& file,
                                    const std::function<void(DataHeader&)>& change) {
  std::vector<uint8_t> bytes = ReadFile(file);
  // Stops a short file before Decode reads beyond the buffer.
  ASSERT_GE(bytes.size(), static_cast<size_t>(kDataHeaderSize)) << file;
  DataHeader h = DataHeader::Decode(bytes.data());
  change(h);
  h.Encode(bytes.data());
  Poke(file, 0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kDataHeaderSize));
}

void EngineFixture::PatchKeyHeader(const std::string& file, int32_t sectionOffset,
                                   const std::function<void(KeyHeader&)>& change) {
  std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_GE(bytes.size(), static_cast<size_t>(sectionOffset + kKeyHeaderSize)) << file;
  uint8_t* at = bytes.data() + sectionOffset;
  KeyHeader h = KeyHeader::Decode(at);
  change(h);
  h.Encode(at);
  Poke(file, sectionOffset, std::vector<uint8_t>(at, at + kKeyHeaderSize));
}

// Bytes 01 02 00 00 give 513 and four FF bytes give -1. No bounds are checked: b must hold four
// bytes from off on.
int32_t EngineFixture::Le32(const std::vector<uint8_t>& b, size_t off) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
      (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24));
}

void OpenKeysFixture::SetUp() {
  EngineFixture::SetUp();
  Make(Name(), 30, keyLens_);
  fb = Open(Name());
  ASSERT_TRUE(fb);
}

// Four digits keep text order equal to number order only from 0 to 9999; 10000 would sort before
// 9999.
std::string KeyN(int n, const char* suffix) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d%s", n, suffix);
  return b;
}

std::string Outcome() {
  if (NetIsamOK) return "ok";
  return "status " + std::to_string(NetIsamStatus) + " (class " + std::to_string(ErrorClass()) +
         ")";
}

}  // namespace tres::engine::testing
