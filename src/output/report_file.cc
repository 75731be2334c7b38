#include "output/report_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "access/system_error.h"
#include "output/report_writer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "ui/message_line.h"

namespace tres::output {
namespace {

// The file system of the machine the report state belongs to.
platform::FileSystem& FilesOf(const ReportState& live) {
  return platform::FilesOf(*live.machine);
}

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kChunk = 16384;
constexpr int kOpenAttempts = 51;
constexpr uint32_t kOpenRetryDelayMs = 100;

// Ends the program with the run-time I/O error of a failed call on the named file.
[[noreturn]] void Fail(int err, bool writing, std::string_view name) {
  platform::RunTimeIoError(platform::IoResultOf(err, writing), "I/O error on " + std::string(name));
}

// Overwrites the whole file with one byte value and makes it reach the disk.
void OverwritePass(platform::FileSystem& fs, int fd, uint8_t value, std::string_view name) {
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

constexpr uint8_t kPasses[] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xF6};

// Best effort, for the way out and for leftovers: the same passes as WipeFile through the
// handle, every failure ignored.
void OverwriteQuietly(platform::FileSystem& fs, int fd) {
  int64_t size = fs.Size(fd);
  for (uint8_t value : kPasses) {
    std::vector<uint8_t> pattern(kChunk, value);
    for (int64_t off = 0; off < size; off += kChunk) {
      std::size_t n = static_cast<std::size_t>(std::min<int64_t>(size - off, kChunk));
      if (platform::WriteFully(fs, fd, pattern.data(), n, off) < 0) break;
    }
    fs.Sync(fd);
  }
  fs.Truncate(fd, 0);
  fs.Sync(fd);
}

// True when the name still leads to the file open as `open`.
bool NameLeadsTo(platform::FileSystem& fs, std::string_view name, const platform::FileStat& open) {
  platform::FileStat st;
  return fs.Stat(name, &st) == 0 && platform::SameFile(st, open);
}

// 0 when the handle is still the report as created: a plain file of ours, one link, the
// same device and inode; otherwise the negated errno.
int CheckLive(const ReportState& live) {
  platform::FileStat st;
  if (int r = FilesOf(live).StatOpen(live.file.fd(), &st); r < 0) return r;
  if (!st.isRegular || !st.owned || st.links != 1 || !platform::SameFile(st, live.created))
    return -ELOOP;
  return 0;
}

void ForgetLive(ReportState& live) {
  if (!live.file.IsOpen()) return;
  platform::UnregisterSecretFile(live.file.fd());
  live.file.Reset();
}

void DisarmExitWipe(ReportState& live) {
  if (live.exitWipeId != 0) live.machine->exitChain->Remove(live.exitWipeId);
  live.exitWipeId = 0;
}

// The report of an earlier Print that was never wiped (a test, or an earlier end that was
// caught): destroyed through its handle, the name removed if it still leads to it.
void WipeLiveQuietly(ReportState& live) {
  if (!live.file.IsOpen()) return;
  platform::FileSystem& fs = FilesOf(live);
  OverwriteQuietly(fs, live.file.fd());
  platform::FileStat st;
  if (fs.StatOpen(live.file.fd(), &st) == 0 && NameLeadsTo(fs, live.name, st)) fs.Unlink(live.name);
  ForgetLive(live);
}

void ArmExitWipe(ReportState& live) {
  platform::ExitChain* chain = live.machine->exitChain;
  if (chain == nullptr || live.exitWipeId != 0) return;
  live.exitWipeId = chain->Push([&live] {
    live.exitWipeId = 0;
    WipeLiveQuietly(live);
  });
}

// A file found under a report's name that this run did not create: a plain file of ours is
// overwritten, synced, cut and removed; anything else (a link, someone else's file) is only
// removed, so that its target is never written. True when the name is gone.
bool WipeByName(platform::FileSystem& fs, std::string_view name) {
  platform::FileStat st;
  if (fs.Stat(name, &st) == -ENOENT) return true;
  platform::FileHandle file(fs, fs.Open(name, platform::kOpenReadWrite | platform::kOpenNoFollow));
  if (file.IsOpen()) {
    platform::FileStat open;
    if (fs.StatOpen(file.fd(), &open) == 0 && open.isRegular && open.owned && open.links == 1)
      OverwriteQuietly(fs, file.fd());
    file.Reset();
  }
  int r = fs.Unlink(name);
  return r == 0 || r == -ENOENT;
}

}  // namespace

ReportState::~ReportState() {
  if (exitWipeId != 0) machine->exitChain->Remove(exitWipeId);
  exitWipeId = 0;
  WipeLiveQuietly(*this);
}

bool ExitWipeArmed(const ReportState& live) {
  return live.exitWipeId != 0;
}

// ---- ReportFile ---------------------------------------------------------------------------

std::unique_ptr<ReportFile> ReportFile::CreateFresh(std::string_view name, ReportState& live) {
  platform::FileSystem& fs = FilesOf(live);
  WipeLiveQuietly(live);
  int fd = -1;
  if (WipeByName(fs, name)) {
    fd = fs.Open(name, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenExclusive |
                           platform::kOpenNoFollow);
  }
  platform::FileHandle file = fd >= 0 ? platform::FileHandle(fs, fd) : platform::FileHandle();
  platform::FileStat created;
  if (file.IsOpen() && fs.StatOpen(fd, &created) < 0) {
    file.Reset();
    fs.Unlink(name);
  }
  if (!file.IsOpen())
    access::ShowSystemError(*live.machine, "ERROR CREATING REPORT FILE",
                            access::system_error::kRunTimeError);
  live.file = std::move(file);
  live.name = std::string(name);
  live.created = created;
  platform::RegisterSecretFile(fd, name);
  ArmExitWipe(live);
  return std::unique_ptr<ReportFile>(new ReportFile(fs, std::string(name), fd));
}

ReportFile::~ReportFile() {
  // One block for every run, each written over the one before: cleared once, whole.
  platform::ClearSecret(run_);
}

void ReportFile::Write(std::string_view bytes) {
  if (run_.capacity() < kWriteRun) run_.reserve(kWriteRun);
  run_.append(bytes);
  if (run_.size() >= kWriteRun) WriteRun();
}

void ReportFile::WriteRun() {
  if (run_.empty()) return;
  const int64_t w = platform::WriteFully(fs_, fd_, run_.data(), run_.size(), offset_);
  const size_t n = run_.size();
  run_.clear();
  if (w < 0) Fail(static_cast<int>(w), true, name_);
  if (static_cast<std::size_t>(w) < n) Fail(ENOSPC, true, name_);
  offset_ += w;
}

void ReportFile::Close() {
  WriteRun();
  fd_ = -1;  // the handle stays with the live report
}

int ReportHandle(std::string_view name, const ReportState& live) {
  if (!live.file.IsOpen() || live.name != name) return -ENOENT;
  if (int r = CheckLive(live); r < 0) return r;
  return live.file.fd();
}

int ReadReport(std::string_view name, const ReportState& live, std::string* bytes) {
  bytes->clear();
  const int fd = ReportHandle(name, live);
  if (fd < 0) return platform::IoNumber(platform::IoResultOf(fd, false));
  platform::FileSystem& fs = FilesOf(live);
  const int64_t size = fs.Size(fd);
  if (size < 0) return platform::IoNumber(platform::IoResultOf(static_cast<int>(size), false));
  bytes->resize(static_cast<std::size_t>(size));
  const int64_t n = platform::ReadFully(fs, fd, bytes->data(), bytes->size(), 0);
  if (n < 0) {
    bytes->clear();
    return platform::IoNumber(platform::IoResultOf(static_cast<int>(n), false));
  }
  bytes->resize(static_cast<std::size_t>(n));
  return 0;
}

// ---- reading ------------------------------------------------------------------------------

int OpenRetrying(platform::Platform& machine, std::string_view name, unsigned flags) {
  platform::FileSystem& fs = platform::FilesOf(machine);
  const ui::Context ctx(machine);
  ui::SavedRegion saved = ui::SaveLastRow(ctx);
  int attempts = 0;
  int fd = fs.Open(name, flags);
  while (fd < 0) {
    const platform::IoResult result = platform::IoResultOf(fd, false);
    ++attempts;
    ui::ShowMessage(ctx, std::string(name) +
                             " open error = " + std::to_string(platform::IoNumber(result)) + "  " +
                             std::to_string(attempts));
    machine.clock->DelayMs(kOpenRetryDelayMs);
    if (result == platform::IoResult::kFileNotFound) attempts += kOpenAttempts - 1;
    if (attempts >= kOpenAttempts) break;
    fd = fs.Open(name, flags);
  }
  saved.Restore();
  return fd;
}

std::unique_ptr<TextReader> TextReader::OpenRetrying(platform::Platform& machine,
                                                     std::string_view name) {
  int fd = output::OpenRetrying(machine, name, platform::kOpenRead | platform::kOpenNoFollow);
  if (fd < 0) return nullptr;
  platform::FileSystem& fs = platform::FilesOf(machine);
  platform::FileHandle file(fs, fd);  // closes it should there be no memory for the reader
  std::unique_ptr<TextReader> reader(new TextReader(fs, std::move(file), fd));
  reader->buf_.reserve(kChunk);  // the read buffer, taken now rather than at the first line
  return reader;
}

std::unique_ptr<TextReader> TextReader::ForReport(std::string_view name, const ReportState& live) {
  const int fd = ReportHandle(name, live);
  if (fd < 0) return nullptr;
  std::unique_ptr<TextReader> reader(new TextReader(FilesOf(live), platform::FileHandle(), fd));
  reader->buf_.reserve(kChunk);
  return reader;
}

TextReader::~TextReader() {
  Close();
}

void TextReader::Close() {
  owned_.Reset();
  fd_ = -1;
  // The buffer held report lines in clear.
  platform::ClearSecret(buf_.data(), buf_.size());
  buf_.clear();
  pos_ = 0;
}

bool TextReader::Fill() {
  if (pos_ < buf_.size()) return true;
  if (atEnd_ || failed_ || fd_ < 0) return false;
  buf_.resize(kChunk);
  int64_t n = fs_.PRead(fd_, buf_.data(), kChunk, offset_);
  if (n < 0) {
    failed_ = true;
    platform::ClearSecret(buf_.data(), buf_.size());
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

void WipeFile(std::string_view name, ReportState& live) {
  platform::FileSystem& fs = FilesOf(live);
  const bool ours = live.file.IsOpen() && live.name == name;
  const int fd =
      ours ? live.file.fd() : fs.Open(name, platform::kOpenReadWrite | platform::kOpenNoFollow);
  if (fd < 0) Fail(fd, false, name);
  // A file found by name is closed on every way out (ours stays with the state until the end).
  platform::FileHandle found = ours ? platform::FileHandle() : platform::FileHandle(fs, fd);
  platform::FileStat open;
  if (int r = fs.StatOpen(fd, &open); r < 0) Fail(r, false, name);
  // A file found by name that is not a plain file of ours with one link is not written.
  if (!ours && !(open.isRegular && open.owned && open.links == 1)) {
    found.Reset();
    Fail(ELOOP, true, name);
  }
  for (int i = 0; i < 3; ++i) {
    OverwritePass(fs, fd, 0xFF, name);
    OverwritePass(fs, fd, 0x00, name);
  }
  OverwritePass(fs, fd, 0xF6, name);
  if (int r = fs.Truncate(fd, 0); r < 0) Fail(r, true, name);
  // The contents are gone; the name goes too, as long as it still leads to this file.
  if (!NameLeadsTo(fs, name, open)) Fail(ENOENT, true, name);
  if (int r = fs.Rename(name, kWipeRenameTarget, /*noReplace=*/true); r < 0) {
    Fail(r, true, name);
  }
  if (!NameLeadsTo(fs, kWipeRenameTarget, open)) Fail(ENOENT, true, kWipeRenameTarget);
  if (int r = fs.Unlink(kWipeRenameTarget); r < 0) {
    Fail(r, true, kWipeRenameTarget);
  }
  if (ours) {
    ForgetLive(live);
    DisarmExitWipe(live);
  } else if (int r = found.CloseThrough(fs); r < 0) {
    Fail(r, true, name);
  }
}

void WipeLeftoverReports(platform::FileSystem& fs) {
  for (const char* name : {kReportFileName, kWipeRenameTarget}) WipeByName(fs, name);
}

}  // namespace tres::output
