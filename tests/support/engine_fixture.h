// Fixture of the record-engine tests: a fresh directory, a platform whose file system is a
// FaultFileSystem over the real one, and NetIsam started on it with a chosen HeapSpec (no
// platform is installed: the engine reaches only the machine it was started on).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/internal/fileblock.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace tres::engine::testing {

constexpr int32_t kMinimalStack = kProgramHeapSpec;

class EngineFixture : public ::testing::Test {
 protected:
  explicit EngineFixture(int32_t heapSpec = kMinimalStack) : heapSpec_(heapSpec) {}
  void SetUp() override;
  void TearDown() override;

  // Path of a FileBlock name inside the test directory.
  std::string Name(const std::string& base = "AR") const { return dir_ + "/" + base; }
  std::string File(const std::string& file) const { return dir_ + "/" + file; }
  // MakeFileBlock with keys given as lengths (negative: duplicates allowed).
  void Make(const std::string& name, int32_t recLen, std::vector<int> keyLens);
  FileBlockHandle Open(const std::string& name);
  // A record of the FileBlock's length holding text after the 4-byte link field.
  std::vector<uint8_t> Rec(FileBlockHandle fb, const std::string& text) const;
  // Flushes fb (when given) and verifies the files; fails the test on problems.
  void ExpectSound(const std::string& name, FileBlockHandle fb = {});
  std::vector<uint8_t> ReadFile(const std::string& file) const;
  void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) const;
  void Poke(const std::string& file, int64_t offset, const std::vector<uint8_t>& bytes) const;
  // Changes fields of the DataHeader of a data file, or of the KeyHeader at sectionOffset of an
  // index file, on disk through the header codecs (tests that damage a closed FileBlock).
  void PatchDataHeader(const std::string& file, const std::function<void(DataHeader&)>& change);
  void PatchKeyHeader(const std::string& file, int32_t sectionOffset,
                      const std::function<void(KeyHeader&)>& change);
  static int32_t Le32(const std::vector<uint8_t>& b, size_t off);
  // The machine the engine runs on.
  platform::Platform& machine() { return platform_; }
  // Restarts NetIsam with another HeapSpec.
  void Restart(int32_t heapSpec);

  platform::FaultFileSystem faults_{platform::PosixFiles()};

 private:
  int32_t heapSpec_;
  std::optional<testsupport::ScopedTempDir> tmp_;
  std::string dir_;
  // The engine's machine: nothing but the fault layer.
  platform::Platform platform_;
};

// A FileBlock "AR" of 30-byte records with the given keys (as in Make), made and opened in
// SetUp as fb.
class OpenKeysFixture : public EngineFixture {
 protected:
  explicit OpenKeysFixture(std::vector<int> keyLens) : keyLens_(std::move(keyLens)) {}
  void SetUp() override;
  FileBlockHandle fb{};

 private:
  std::vector<int> keyLens_;
};

// Key n as four digits and a suffix ("0007a"): keys that sort as their numbers.
std::string KeyN(int n, const char* suffix = "");

// "ok" or "status N (class C)" for assertions.
std::string Outcome();

}  // namespace tres::engine::testing
