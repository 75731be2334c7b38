#include "security/config.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/platform.h"

namespace tres::security {

namespace {

namespace off = config_offset;

std::string GetString(const ConfigBytes& b, std::size_t at, std::size_t max) {
  const std::size_t len = std::min<std::size_t>(b[at], max);
  return std::string(reinterpret_cast<const char*>(b.data() + at + 1), len);
}

// Writes length byte and characters; the bytes after the text stay as they are.
void PutString(ConfigBytes& b, std::size_t at, std::size_t max, const std::string& s) {
  const std::size_t len = std::min(s.size(), max);
  b[at] = static_cast<uint8_t>(len);
  std::copy_n(s.begin(), len, b.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

uint16_t GetU16(const ConfigBytes& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

void PutU16(ConfigBytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t GetU32(const ConfigBytes& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutU32(ConfigBytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One description of every field serves decoding and encoding. A field whose value is what
// the raw bytes decode to is left untouched, so an unchanged record re-encodes to the same
// bytes even when the file held values the program itself would not write (a bool of 5, a
// length byte above the maximum).
struct StringField {
  std::string ConfigRecord::*member;
  std::size_t offset;
  std::size_t max;
};

constexpr StringField kStringFields[] = {
    {&ConfigRecord::Question1, off::kQuestion1, kQuestionMax},
    {&ConfigRecord::Question2, off::kQuestion2, kQuestionMax},
    {&ConfigRecord::Question3, off::kQuestion3, kQuestionMax},
    {&ConfigRecord::Answer1, off::kAnswer1, kAnswerMax},
    {&ConfigRecord::Answer2, off::kAnswer2, kAnswerMax},
    {&ConfigRecord::Answer3, off::kAnswer3, kAnswerMax},
    {&ConfigRecord::PrintCmd, off::kPrintCmd, kPrintCmdMax},
};

using platform::IoResultOf;

// The loader's two messages: one line on standard output once the terminal is restored, and
// the program ends with exit code 0.
[[noreturn]] void EndWithMessage(const char* line) {
  platform::QueueExitMessage(false, line);
  throw platform::ProgramExit{0};
}

[[noreturn]] void RunTimeIoError(platform::IoResult ioResult) {
  platform::RunTimeIoError(ioResult, std::string("I/O error on ") + kConfigFileName);
}

// Writes the whole record at offset 0: a failure, or a write that stops short, is a run-time
// I/O error (the file is closed first).
void WriteRecord(platform::FileSystem& fs, platform::FileHandle& file, const ConfigBytes& bytes) {
  const int64_t w = platform::WriteFully(fs, file.fd(), bytes.data(), bytes.size(), 0);
  if (w < 0 || static_cast<std::size_t>(w) != bytes.size()) {
    file.Reset();
    RunTimeIoError(w < 0 ? IoResultOf(static_cast<int>(w), true) : platform::IoResult::kWriteError);
  }
}

// Creates the file of a new installation. A file that comes into existence meanwhile (another
// station's first start) is left alone. A failed creation removes what it had begun, so that
// no partial record is ever left behind.
void CreateDefaultFile(platform::FileSystem& fs) {
  const int fd = fs.Open(kConfigFileName, platform::kOpenReadWrite | platform::kOpenCreate |
                                              platform::kOpenExclusive | platform::kOpenNoFollow);
  if (fd == -EEXIST) return;
  if (fd < 0) RunTimeIoError(IoResultOf(fd, true));
  platform::FileHandle file(fs, fd);
  const ConfigBytes bytes = EncodeConfig(DefaultConfig());
  const int64_t w = platform::WriteFully(fs, fd, bytes.data(), bytes.size(), 0);
  // Contents and name reach the disk before anything relies on the file: the sign-on saves
  // the key seed into it next, and the records are scrambled with that seed.
  const int synced = w == static_cast<int64_t>(bytes.size()) ? fs.Sync(fd) : 0;
  const int closed = file.CloseThrough(fs);
  const int dirSynced = synced == 0 && closed == 0 ? fs.SyncDirectoryOf(kConfigFileName) : 0;
  if (w < 0 || static_cast<std::size_t>(w) != bytes.size() || synced < 0 || closed < 0 ||
      dirSynced < 0) {
    fs.Unlink(kConfigFileName);
    RunTimeIoError(w < 0           ? IoResultOf(static_cast<int>(w), true)
                   : synced < 0    ? IoResultOf(synced, true)
                   : closed < 0    ? IoResultOf(closed, true)
                   : dirSynced < 0 ? IoResultOf(dirSynced, true)
                                   : platform::IoResult::kWriteError);
  }
}

}  // namespace

ConfigRecord DecodeConfig(const ConfigBytes& bytes) {
  ConfigRecord r;
  r.raw = bytes;
  for (const auto& f : kStringFields) r.*f.member = GetString(bytes, f.offset, f.max);
  r.Timeout = static_cast<int16_t>(GetU16(bytes, off::kTimeout));
  r.Retries = static_cast<int16_t>(GetU16(bytes, off::kRetries));
  r.NoBoot = bytes[off::kNoBoot] != 0;
  r.ShowPswd = bytes[off::kShowPswd] != 0;
  r.Capitals = bytes[off::kCapitals] == 0;
  r.KeySeed = GetU32(bytes, off::kKeySeed);
  return r;
}

ConfigBytes EncodeConfig(const ConfigRecord& r) {
  ConfigBytes b = r.raw;
  for (const auto& f : kStringFields) {
    const std::string& value = r.*f.member;
    if (value != GetString(b, f.offset, f.max)) PutString(b, f.offset, f.max, value);
  }
  PutU16(b, off::kTimeout, static_cast<uint16_t>(r.Timeout));
  PutU16(b, off::kRetries, static_cast<uint16_t>(r.Retries));
  if (r.NoBoot != (b[off::kNoBoot] != 0)) b[off::kNoBoot] = r.NoBoot ? 1 : 0;
  if (r.ShowPswd != (b[off::kShowPswd] != 0)) b[off::kShowPswd] = r.ShowPswd ? 1 : 0;
  if (r.Capitals != (b[off::kCapitals] == 0)) b[off::kCapitals] = r.Capitals ? 0 : 1;
  PutU32(b, off::kKeySeed, r.KeySeed);
  return b;
}

ConfigRecord DefaultConfig() {
  ConfigRecord r;
  r.PrintCmd = kDefaultPrintCmd;
  r.Timeout = 15;
  r.Retries = 3;
  r.ShowPswd = true;
  r.raw = EncodeConfig(r);
  return r;
}

}  // namespace tres::security

namespace tres::security {

void LoadConfig(platform::FileSystem& fs, ConfigRecord& config) {
  int fd = fs.Open(kConfigFileName, platform::kOpenRead);
  for (int refusals = 1; fd < 0 && IoResultOf(fd, false) == platform::IoResult::kTransient &&
                         refusals < kConfigOpenAttempts;
       ++refusals)
    fd = fs.Open(kConfigFileName, platform::kOpenRead);
  if (fd < 0 && IoResultOf(fd, false) == platform::IoResult::kFileNotFound) {
    CreateDefaultFile(fs);
    fd = fs.Open(kConfigFileName, platform::kOpenRead);
  }
  if (fd < 0) EndWithMessage(kErrorOpening);
  platform::FileHandle file(fs, fd);
  ConfigBytes bytes{};
  const int64_t r = platform::ReadFully(fs, fd, bytes.data(), bytes.size(), 0);
  file.Reset();
  if (r != static_cast<int64_t>(bytes.size())) EndWithMessage(kErrorReading);
  config = DecodeConfig(bytes);
}

namespace {

bool HoldsKeyBlock(const ConfigBytes& b) {
  return std::equal(kKeyBlockMagic, kKeyBlockMagic + 7, b.begin() + kKeyBlockOffset);
}

// The whole record goes into a new file beside the old one, which then takes the old one's
// place in one rename: a kill or a power loss at any instant leaves the old file or the new
// one, never a mix. Bytes beyond the record in the old file are carried over.
void ReplaceFile(platform::FileSystem& fs, const ConfigBytes& bytes) {
  const int old = fs.Open(kConfigFileName, platform::kOpenRead);
  if (old < 0) RunTimeIoError(IoResultOf(old, false));
  platform::FileHandle oldFile(fs, old);
  std::string tail;
  const int64_t size = fs.Size(old);
  if (size > static_cast<int64_t>(bytes.size())) {
    tail.resize(static_cast<std::size_t>(size) - bytes.size());
    const int64_t r =
        platform::ReadFully(fs, old, tail.data(), tail.size(), static_cast<int64_t>(bytes.size()));
    tail.resize(r < 0 ? 0 : static_cast<std::size_t>(r));
  }
  oldFile.Reset();
  fs.Unlink(kConfigReplacementName);  // what a cut-off replacement left
  const int fd =
      fs.Open(kConfigReplacementName, platform::kOpenReadWrite | platform::kOpenCreate |
                                          platform::kOpenExclusive | platform::kOpenNoFollow);
  if (fd < 0) RunTimeIoError(IoResultOf(fd, true));
  platform::FileHandle file(fs, fd);
  auto fail = [&](int err) {
    file.Reset();
    fs.Unlink(kConfigReplacementName);
    RunTimeIoError(err == 0 ? platform::IoResult::kWriteError : IoResultOf(err, true));
  };
  std::string all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  all += tail;
  const int64_t w = platform::WriteFully(fs, fd, all.data(), all.size(), 0);
  if (w != static_cast<int64_t>(all.size())) fail(w < 0 ? static_cast<int>(w) : 0);
  if (const int c = fs.Sync(fd); c < 0) fail(c);
  if (const int c = file.CloseThrough(fs); c < 0) fail(c);
  if (const int c = fs.Rename(kConfigReplacementName, kConfigFileName, false); c < 0) fail(c);
  if (const int c = fs.SyncDirectoryOf(kConfigFileName); c < 0) RunTimeIoError(IoResultOf(c, true));
}

}  // namespace

namespace {

// Writes bytes [from, to) of the record at their offsets in place and makes them durable.
void WriteInPlace(platform::FileSystem& fs, const ConfigBytes& bytes, std::size_t from,
                  std::size_t to) {
  const int fd = fs.Open(kConfigFileName, platform::kOpenReadWrite);
  if (fd < 0) RunTimeIoError(IoResultOf(fd, false));
  platform::FileHandle file(fs, fd);
  const int64_t w =
      platform::WriteFully(fs, fd, bytes.data() + from, to - from, static_cast<int64_t>(from));
  const int synced = w == static_cast<int64_t>(to - from) ? fs.Sync(fd) : 0;
  const int closed = file.CloseThrough(fs);
  if (w < 0) RunTimeIoError(IoResultOf(static_cast<int>(w), true));
  if (w != static_cast<int64_t>(to - from)) RunTimeIoError(platform::IoResult::kWriteError);
  if (synced < 0) RunTimeIoError(IoResultOf(synced, true));
  if (closed < 0) RunTimeIoError(IoResultOf(closed, true));
}

}  // namespace

void InstallKeyBlock(platform::FileSystem& fs, ConfigRecord& config) {
  const ConfigBytes bytes = EncodeConfig(config);
  WriteInPlace(fs, bytes, kKeyBlockOffset + 7, bytes.size());
  WriteInPlace(fs, bytes, kKeyBlockOffset, kKeyBlockOffset + 7);
  config.raw = bytes;
}

void WipeStoredAnswers(platform::FileSystem& fs) {
  const ConfigBytes zeros{};
  WriteInPlace(fs, zeros, config_offset::kAnswer1, config_offset::kAnswer3 + kAnswerMax + 1);
}

void SaveConfig(platform::FileSystem& fs, ConfigRecord& config) {
  const ConfigBytes bytes = EncodeConfig(config);
  const int fd = fs.Open(kConfigFileName, platform::kOpenReadWrite);
  if (fd < 0) RunTimeIoError(IoResultOf(fd, false));
  platform::FileHandle file(fs, fd);
  // The key block decides by what the file holds now and what it is to hold: the record in
  // memory may have had its block changed (or removed) already.
  ConfigBytes stored{};
  const int64_t r = platform::ReadFully(fs, fd, stored.data(), stored.size(), 0);
  if (HoldsKeyBlock(bytes) || (r == static_cast<int64_t>(stored.size()) && HoldsKeyBlock(stored))) {
    file.Reset();
    ReplaceFile(fs, bytes);
    config.raw = bytes;
    return;
  }
  WriteRecord(fs, file, bytes);
  // The settings hold the key seed, the only way back to the records, which the engine makes
  // durable as they are written: the settings must not be the part a power loss takes.
  if (const int c = fs.Sync(fd); c < 0) {
    file.Reset();
    RunTimeIoError(IoResultOf(c, true));
  }
  if (const int c = file.CloseThrough(fs); c < 0) RunTimeIoError(IoResultOf(c, true));
  config.raw = bytes;
}

}  // namespace tres::security
