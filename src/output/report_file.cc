#include "output/report_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "access/system_error.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "ui/message_line.h"

namespace tres::output {
namespace {

using platform::Files;

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kChunk = 16384;
constexpr int kOpenAttempts = 51;
constexpr uint32_t kOpenRetryDelayMs = 100;

// Ends the program with the run-time I/O error of a failed call on the named file.
[[noreturn]] void Fail(int err, bool writing, std::string_view name) {
  platform::RunTimeIoError(platform::IoResultOf(err, writing), "I/O error on " + std::string(name));
}

// Overwrites the whole file with one byte value and makes it reach the disk.
void OverwritePass(int fd, uint8_t value, std::string_view name) {
  platform::FileSystem& fs = Files();
  int64_t size = fs.Size(fd);
  if (size < 0) Fail(static_cast<int>(size), false, name);
  std::vector<uint8_t> pattern(kChunk, value);
  for (int64_t off = 0; off < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(size - off, kChunk));
    int64_t w = platform::WriteFully(fs, fd, pattern.data(), n, off);
    if (w < 0) Fail(static_cast<int>(w), true, name);
    if (static_cast<std::size_t>(w) < n) Fail(ENOSPC, true, name);
    off += w;
  }
  if (int r = fs.Sync(fd); r < 0) Fail(r, true, name);
}

// The exit-chain step of the report that exists now (0 when none is armed) and the chain it
// is on.
platform::ExitChain::Id exitWipeId = 0;
platform::ExitChain* exitWipeChain = nullptr;
std::string exitWipeName;

// Best effort, for the way out: the same passes as WipeFile, every failure ignored, then the
// name removed.
void WipeQuietly(const std::string& name) {
  platform::FileSystem& fs = Files();
  int fd = fs.Open(name, platform::kOpenReadWrite | platform::kOpenNoFollow);
  if (fd >= 0) {
    int64_t size = fs.Size(fd);
    for (uint8_t value : {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xF6}) {
      std::vector<uint8_t> pattern(kChunk, value);
      for (int64_t off = 0; off < size; off += kChunk) {
        std::size_t n = static_cast<std::size_t>(std::min<int64_t>(size - off, kChunk));
        if (platform::WriteFully(fs, fd, pattern.data(), n, off) < 0) break;
      }
      fs.Sync(fd);
    }
    fs.Truncate(fd, 0);
    fs.Close(fd);
  }
  fs.Unlink(name);
}

void ArmExitWipe(std::string_view name) {
  platform::ExitChain* chain = platform::Current().exitChain;
  if (chain == nullptr || (exitWipeId != 0 && chain == exitWipeChain)) return;
  exitWipeName = std::string(name);
  exitWipeChain = chain;
  exitWipeId = chain->Push([] {
    exitWipeId = 0;
    WipeQuietly(exitWipeName);
  });
}

void DisarmExitWipe() {
  platform::ExitChain* chain = platform::Current().exitChain;
  if (chain != nullptr && exitWipeId != 0 && chain == exitWipeChain) chain->Remove(exitWipeId);
  exitWipeId = 0;
}

}  // namespace

bool ExitWipeArmed() {
  return exitWipeId != 0;
}

// ---- ReportFile ---------------------------------------------------------------------------

std::unique_ptr<ReportFile> ReportFile::CreateFresh(std::string_view name) {
  platform::FileSystem& fs = Files();
  int r = fs.Unlink(name);
  int fd = -1;
  if (r == 0 || r == -ENOENT) {
    fd = fs.Open(name, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenExclusive |
                           platform::kOpenNoFollow);
  }
  if (fd < 0)
    access::ShowSystemError("ERROR CREATING REPORT FILE", access::system_error::kRunTimeError);
  ArmExitWipe(name);
  return std::unique_ptr<ReportFile>(new ReportFile(std::string(name), fd));
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) Files().Close(fd_);
}

void ReportFile::Write(std::string_view bytes) {
  int64_t w = platform::WriteFully(Files(), fd_, bytes.data(), bytes.size(), offset_);
  if (w < 0) Fail(static_cast<int>(w), true, name_);
  if (static_cast<std::size_t>(w) < bytes.size()) Fail(ENOSPC, true, name_);
  offset_ += w;
}

void ReportFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (int r = Files().Close(fd); r < 0) Fail(r, true, name_);
}

// ---- reading ------------------------------------------------------------------------------

int OpenRetrying(std::string_view name, unsigned flags) {
  ui::SavedRegion saved = ui::SaveLastRow();
  int attempts = 0;
  int fd = Files().Open(name, flags);
  while (fd < 0) {
    int result = platform::IoResultOf(fd, false);
    ++attempts;
    ui::ShowMessage(std::string(name) + " open error = " + std::to_string(result) + "  " +
                       std::to_string(attempts));
    platform::Current().clock->DelayMs(kOpenRetryDelayMs);
    if (result == 2) attempts += kOpenAttempts - 1;
    if (attempts >= kOpenAttempts) break;
    fd = Files().Open(name, flags);
  }
  saved.Restore();
  return fd;
}

std::unique_ptr<TextReader> TextReader::OpenRetrying(std::string_view name) {
  int fd = output::OpenRetrying(name, platform::kOpenRead | platform::kOpenNoFollow);
  if (fd < 0) return nullptr;
  std::unique_ptr<TextReader> reader;
  try {
    reader.reset(new TextReader(fd));
    reader->buf_.reserve(kChunk);  // the read buffer, taken now rather than at the first line
  } catch (const std::bad_alloc&) {
    if (!reader) Files().Close(fd);
    throw;
  }
  return reader;
}

TextReader::~TextReader() {
  Close();
}

void TextReader::Close() {
  if (fd_ >= 0) Files().Close(fd_);
  fd_ = -1;
}

bool TextReader::Fill() {
  if (pos_ < buf_.size()) return true;
  if (atEnd_ || failed_ || fd_ < 0) return false;
  buf_.resize(kChunk);
  int64_t n = Files().PRead(fd_, buf_.data(), kChunk, offset_);
  if (n < 0) {
    failed_ = true;
    buf_.clear();
    pos_ = 0;
    return false;
  }
  buf_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  offset_ += n;
  if (n == 0) atEnd_ = true;
  return n > 0;
}

bool TextReader::Eof() {
  return !Fill() || buf_[pos_] == kCtrlZ;
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  while (Fill()) {
    char c = buf_[pos_];
    if (c == kCtrlZ) break;
    ++pos_;
    if (c == '\n') break;
    if (c == '\r') {
      if (Fill() && buf_[pos_] == '\n') ++pos_;
      break;
    }
    if (line->size() < kMaxTextLine) line->push_back(c);
  }
  return !failed_;
}

// ---- WipeFile -----------------------------------------------------------------------------

void WipeFile(std::string_view name) {
  platform::FileSystem& fs = Files();
  int fd = fs.Open(name, platform::kOpenReadWrite | platform::kOpenNoFollow);
  if (fd < 0) Fail(fd, false, name);
  for (int i = 0; i < 3; ++i) {
    OverwritePass(fd, 0xFF, name);
    OverwritePass(fd, 0x00, name);
  }
  OverwritePass(fd, 0xF6, name);
  if (int r = fs.Close(fd); r < 0) Fail(r, true, name);

  fd = fs.Open(name, platform::kOpenReadWrite | platform::kOpenNoFollow);
  if (fd < 0) Fail(fd, false, name);
  if (int r = fs.Truncate(fd, 0); r < 0) Fail(r, true, name);
  if (int r = fs.Close(fd); r < 0) Fail(r, true, name);

  if (int r = fs.Rename(name, kWipeRenameTarget, /*noReplace=*/true); r < 0) {
    Fail(r, true, name);
  }
  if (int r = fs.Unlink(kWipeRenameTarget); r < 0) {
    Fail(r, true, kWipeRenameTarget);
  }
  DisarmExitWipe();
}

}  // namespace tres::output
