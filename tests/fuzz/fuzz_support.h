// Shared pieces of the fuzz entry points: the scratch directory every input is played in,
// a reader that splits one input into the parts a target needs, and the per-input session
// that gives the code under test a fresh platform and checks that nothing leaked.
//
// Every entry point has the libFuzzer form (bytes in, 0 out). It may only return or abort:
// a sanitizer report, an abort from a broken invariant, a file handle or FileBlock left
// behind are the findings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/netisam.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"

namespace tres::fuzz {

// The process-wide scratch directory (in /dev/shm when there is one, so that file traffic
// stays in memory), made on first use and entered as the current directory; removed at exit.
const std::string& ScratchDir();

// Splits an input. Reads past the end give zeros / empty strings, never fail.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte();
  uint16_t U16();
  // A part of at most max bytes whose length is the next 16-bit value (cut to what is left).
  std::string Chunk(size_t max = 0xFFFF);
  std::string Rest();
  size_t Left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Builder of inputs in the reader's layout (seed corpus).
class ByteWriter {
 public:
  ByteWriter& Byte(uint8_t b);
  ByteWriter& U16(uint16_t v);
  ByteWriter& Chunk(std::string_view bytes);
  ByteWriter& Raw(std::string_view bytes);
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

void WriteFileOrDie(const std::string& name, std::string_view bytes);
// "" when missing.
std::string ReadFileBytes(const std::string& name);
void RemoveFile(const std::string& name);

// A finding that no sanitizer sees (an invariant of the code under test broke): prints what
// and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view what);

// One input's world: a virtual console as the platform (real files in the scratch
// directory), the exit messages drained at the end, and a check that every file handle
// opened during the input was closed again.
class Session {
 public:
  explicit Session(int rows = 25);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  platform::VirtualConsole& vc() { return vc_; }

 private:
  int firstFreeFd_;
  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
};

// Named keys for scripts taken from input bytes: byte b stands for kScriptKeys[b % size].
extern const std::vector<const char*> kScriptKeys;
// Types up to max keys whose count and choice come from the reader.
void TypeScript(platform::VirtualConsole& vc, ByteReader& in, size_t max);

}  // namespace tres::fuzz

namespace tres::fuzz {

// NetIsam started on the machine for one input (minimal page stack, lock waits without real
// pauses) and shut down again; FileBlocks the input left open are abandoned, not written.
class EngineRun {
 public:
  explicit EngineRun(platform::Platform& machine, uint8_t networkType = 0);
  ~EngineRun();
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

// The files of FileBlock name as they are now (data, index, DiaFile; "" for a missing one).
struct FileBlockBytes {
  std::string dat, ix, dia;
};
FileBlockBytes ReadFileBlock(const std::string& name);
void WriteFileBlock(const std::string& name, const FileBlockBytes& files);

// Plays the operations a program does on an open FileBlock: walks and searches every key (up
// to three), reads the records they name, and, unless readOnly, adds, erases and deletes with
// key and record bytes from the reader. Statuses are the engine's business; only crashes and
// broken invariants count. With strict, records are deleted and rewritten only while in use,
// as a program does; without, any RefNr goes.
void ExerciseFileBlock(engine::FileBlockHandle& fb, ByteReader& in, bool readOnly,
                       bool strict = false);

// Operation bytes for ExerciseFileBlock that walk, probe and change a little (seeds).
std::string SteerSeed();

// OpenFileBlock and the checks every refusal must pass: no FileBlock handed out, and the
// open list as before (open never leaves files open or memory allocated when it fails).
bool OpenChecked(engine::FileBlockHandle& fb, const std::string& name, bool readOnly,
                 bool allReadOnly, bool saveMode, bool netMode);

// Size of a file, 0 when missing.
int64_t FileSize(const std::string& file);

// Index pages are the engine's own: an input's few operations append a few rows at most (a
// split per level of at most 8, for each of a handful of changes, rows of up to 100 pages of
// 2424 bytes). An index file that grows by more between the guard's construction and Check
// had a page written far beyond its end.
class IndexGrowthGuard {
 public:
  static constexpr int64_t kMaxIndexGrowth = 32 << 20;
  explicit IndexGrowthGuard(const std::string& name);
  void Check() const;

 private:
  std::string file_;
  int64_t before_;
};

// The verifier of `isamtool check` and the listing of `isamtool dump` on the files as they
// are; the results are not judged.
void VerifyQuietly(const std::string& name);
// True when the verifier finds the files sound.
bool Sound(const std::string& name);
// Aborts with the verifier's problems unless the files are sound.
void ExpectSound(const std::string& name, std::string_view after);

}  // namespace tres::fuzz
