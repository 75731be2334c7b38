/*
 * Passes file calls on to base_ but makes chosen reads and writes fail, picked by file extension.
 * Open remembers the extension behind each descriptor; PRead and PWrite first ask Count, and when
 * it gives an errno they return it negated without calling base_.
 */
#include "access_files.h"

namespace tres::testing {

namespace {

std::string ExtensionOf(std::string_view path) {
  // The dot is part of the extension and case counts, so rules must be given as ".DAT", not "DAT".
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

}  // namespace

void NamedFaultFiles::Fail(Kind kind, std::string_view ext, int err, int nth) {
  // Calls already made are added in: after 5 reads, nth 1 gives 6, so the sixth read and later
  // ones fail.
  rules_.push_back({kind, std::string(ext), err, Calls(kind, ext) + nth});
}

void NamedFaultFiles::FailAt(Kind kind, std::string_view ext, int err, int64_t offset) {
  rules_.push_back({kind, std::string(ext), err, 0, offset});
}

void NamedFaultFiles::Watch(Kind kind, std::string_view ext, std::function<void()> fn) {
  watches_.push_back({kind, std::string(ext), std::move(fn)});
}

int NamedFaultFiles::Calls(Kind kind, std::string_view ext) const {
  const auto it = calls_.find({static_cast<int>(kind), std::string(ext)});
  return it == calls_.end() ? 0 : it->second;
}

int NamedFaultFiles::Open(std::string_view path, unsigned flags) {
  const int fd = base_.Open(path, flags);
  if (fd >= 0) names_[fd] = ExtensionOf(path);
  return fd;
}

int NamedFaultFiles::Close(int fd) {
  names_.erase(fd);
  return base_.Close(fd);
}

int NamedFaultFiles::Count(Kind kind, int fd, int64_t offset, size_t count) {
  const auto it = names_.find(fd);
  if (it == names_.end()) return 0;
  // Watchers run before the call is counted or failed.
  for (const WatchItem& w : watches_) {
    if (w.kind == kind && w.ext == it->second) w.fn();
  }
  const int n = ++calls_[{static_cast<int>(kind), it->second}];
  for (const Rule& r : rules_) {
    if (r.kind != kind || r.ext != it->second) continue;
    // The end is exclusive: 512 bytes at offset 0 cover byte 511 but not 512. The first matching
    // rule decides the errno.
    const bool hit = r.offset < 0
                         ? n >= r.from
                         : offset <= r.offset && r.offset < offset + static_cast<int64_t>(count);
    if (hit) return r.err;
  }
  return 0;
}

int64_t NamedFaultFiles::PRead(int fd, void* buf, size_t count, int64_t offset) {
  if (const int err = Count(Kind::kRead, fd, offset, count)) return -err;
  return base_.PRead(fd, buf, count, offset);
}

int64_t NamedFaultFiles::PWrite(int fd, const void* buf, size_t count, int64_t offset) {
  if (const int err = Count(Kind::kWrite, fd, offset, count)) return -err;
  return base_.PWrite(fd, buf, count, offset);
}

}  // namespace tres::testing
