#include "access/rebuild.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/rebuild.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "ui/message_line.h"

namespace tres::access {

namespace {

// N.MSG is written like a text file of the run-time library: its I/O errors are reported as
// 9500 + the run-time I/O result.
constexpr uint16_t kMsgIoBase = 9500;

uint16_t Failed(int err, bool writing) {
  return static_cast<uint16_t>(kMsgIoBase + platform::IoNumber(platform::IoResultOf(err, writing)));
}

// N.MSG, the report of records removed for duplicate keys; created on the first one. Its
// failures end the rebuild with 9500 + the run-time I/O result.
class DuplicateReport final : public engine::RebuildDuplicates {
 public:
  DuplicateReport(platform::FileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}

  uint16_t Write(int keyNr, std::string_view key, const uint8_t* record, uint32_t recLen) override {
    platform::FileSystem& fs = fs_;
    if (!file_.IsOpen()) {
      const int fd = fs.Open(
          name_, platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate);
      if (fd < 0) return Failed(-fd, false);
      file_ = platform::FileHandle(fs, fd);
    }
    std::string block;
    block.reserve(recLen + 64);
    block.append("Key ").append(key).append("\r\n");
    block.append("with Number ").append(std::to_string(keyNr)).append(" duplicate!\r\n");
    block.append("Dump follows\r\n");
    block.append(reinterpret_cast<const char*>(record), recLen).append("\r\n");
    const int64_t n = platform::WriteFully(fs, file_.fd(), block.data(), block.size(), offset_);
    if (n < 0) return Failed(static_cast<int>(-n), true);
    if (static_cast<size_t>(n) != block.size()) {
      return static_cast<uint16_t>(kMsgIoBase +
                                   platform::IoNumber(platform::IoResult::kWriteError));
    }
    offset_ += n;
    return 0;
  }
  // Makes the report and its name reach the disk.
  uint16_t Commit() override {
    if (!file_.IsOpen()) return 0;
    platform::FileSystem& fs = fs_;
    if (const int r = fs.Sync(file_.fd()); r < 0) return Failed(-r, true);
    if (const int r = fs.SyncDirectoryOf(name_); r < 0) return Failed(-r, true);
    Close();
    return 0;
  }
  void Close() override { file_.Reset(); }

 private:
  platform::FileSystem& fs_;
  std::string name_;
  platform::FileHandle file_;  // open from the first block on
  int64_t offset_ = 0;
};

}  // namespace

uint16_t RebuildFileBlock(platform::FileSystem& files, std::string_view name, uint32_t recLen,
                          uint16_t numKeys, const KeyDescriptorTable& keys,
                          const RebuildKeyCallback& buildKey, const RebuildTransform& transform,
                          std::span<const uint8_t> appended) {
  DuplicateReport report(files, engine::FileBlockFileName(name, "MSG"));
  return engine::RebuildFileBlock(name, recLen, numKeys, keys, {buildKey, transform, appended},
                                  report);
}

namespace {

// The display's state (one rebuild runs at a time): the last call, and whether the terminal
// has seen it.
struct ProgressState {
  int shownKey = -1;
  int keyNr = 0;
  int32_t read = 0, written = 0;
  bool unshown = false;
} gProgress;

void ShowProgressState(const ui::Context& ctx) {
  ui::ShowMessage(ctx, RebuildProgressText(gProgress.keyNr, gProgress.read, gProgress.written));
  platform::ProgressShow();
  gProgress.shownKey = gProgress.keyNr;
  gProgress.unshown = false;
}

}  // namespace

engine::RebuildProgressProc RebuildProgressDisplay(const ui::Context& ctx) {
  gProgress = ProgressState{};
  return [ctx](int keyNr, int32_t read, int32_t written, const void*, int32_t) {
    if (keyNr != gProgress.shownKey && gProgress.unshown) ShowProgressState(ctx);
    const bool due = keyNr != gProgress.shownKey || platform::ProgressDue();
    gProgress.keyNr = keyNr;
    gProgress.read = read;
    gProgress.written = written;
    gProgress.unshown = true;
    if (due) ShowProgressState(ctx);
  };
}

void ShowLastRebuildProgress(const ui::Context& ctx) {
  if (gProgress.unshown) ShowProgressState(ctx);
}

std::string RebuildProgressText(int keyNr, int32_t read, int32_t written) {
  // The fixed 68 columns filled in place:
  //   0: "Working on key --> "  19: key (2)  21: "   records read --> "  41: read (6)
  //  47: "   written --> "      62: written (6)
  std::string text(68, ' ');
  text.replace(0, 19, "Working on key --> ");
  text.replace(21, 20, "   records read --> ");
  text.replace(47, 15, "   written --> ");
  auto column = [&text](size_t at, size_t width, long long v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    std::copy(digits, std::min(end, digits + width), text.begin() + static_cast<ptrdiff_t>(at));
  };
  column(19, 2, keyNr);
  column(41, 6, read);
  column(62, 6, written);
  return text;
}

}  // namespace tres::access
