/*
 * Copies the vault's three files into a directory, commits them to disk and verifies the result,
 * leaving one line of outcome in the caller's report. BackupVault makes or vets the directory and
 * looks for existing vault names before CopyFile moves any data. The directory commits follow the
 * copies, and the check comes last. A failed copy removes the three names again, while a failed
 * commit or check leaves them in place.
 */
#include "shell/backup.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "access/vault_record.h"
#include "engine/inspect.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tres::shell {

namespace {

constexpr const char* kVaultFiles[] = {"ArcaCF.DAT", "AR.DAT", "AR.IX"};
constexpr size_t kCopyRun = 1 << 16;

// Takes either sign: file system calls give -errno and CopyFile gives errno, so -13 and 13 yield
// the same text.
std::string Why(int err) {
  return std::strerror(err < 0 ? -err : err);
}

// 0 or the errno of the failure.
int CopyFile(platform::FileSystem& fs, const std::string& from, const std::string& to) {
  // The vault's own names were checked at the start: a link there leads to a file of the
  // user's, which is the one to copy.
  const int in = fs.Open(from, platform::kOpenRead);
  if (in < 0) return -in;
  platform::FileHandle source(fs, in);
  const int out = fs.Open(to, platform::kOpenReadWrite | platform::kOpenCreate |
                                  platform::kOpenExclusive | platform::kOpenNoFollow);
  if (out < 0) return -out;
  platform::FileHandle target(fs, out);
  std::vector<uint8_t> buf(kCopyRun);
  // The offset advances by what was read: a file of 150000 bytes goes in runs of 65536, 65536 and
  // 18928, and the next read, 0, ends the loop. An empty file ends it at once.
  for (int64_t at = 0;;) {
    const int64_t n = platform::ReadFully(fs, in, buf.data(), buf.size(), at);
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) break;
    const int64_t w = platform::WriteFully(fs, out, buf.data(), static_cast<size_t>(n), at);
    if (w < 0) return static_cast<int>(-w);
    // A short write without an error would leave a gap in the copy, so it is reported as a full
    // disk.
    if (w < n) return ENOSPC;
    at += n;
  }
  std::fill(buf.begin(), buf.end(), 0);
  if (const int r = fs.Sync(out); r < 0) return -r;
  if (const int r = target.CloseThrough(fs); r < 0) return -r;
  return 0;
}

}  // namespace

bool BackupVault(platform::FileSystem& fs, const std::string& dir, std::string* report) {
  platform::FileStat st;
  int r = fs.Stat(dir, &st);
  const bool made = r == -ENOENT;
  if (made) {
    r = fs.MakeDirectory(dir);
    if (r < 0) {
      *report = "cannot make " + dir + ": " + Why(r) + "; no backup was made";
      return false;
    }
    r = fs.Stat(dir, &st);
  }
  if (r < 0) {
    *report = "cannot use " + dir + ": " + Why(r) + "; no backup was made";
    return false;
  }
  // Mode 0750 gives 0750 & 077 = 050 and is refused; 0700 gives 0.
  if (!st.isDirectory || st.isSymlink || !st.owned || (st.mode & 077) != 0) {
    *report = dir +
              " must be a directory of yours that nobody else may read or write (mode 0700); "
              "no backup was made";
    return false;
  }
  for (const char* name : kVaultFiles) {
    platform::FileStat there;
    // Only ENOENT lets a name pass: another error counts as a file being there.
    if (fs.Stat(dir + "/" + name, &there) != -ENOENT) {
      *report = dir + " holds a vault already (" + name + "); no backup was made";
      return false;
    }
  }
  for (const char* name : kVaultFiles) {
    const std::string to = dir + "/" + name;
    if (const int err = CopyFile(fs, name, to); err != 0) {
      // The loop above found none of these names, so all three can go, a partly written one
      // included.
      for (const char* made : kVaultFiles) fs.Unlink(dir + "/" + made);
      *report = "cannot copy " + std::string(name) + " to " + dir + ": " + Why(err) +
                "; no backup was made";
      return false;
    }
  }
  // The names in DIR, and DIR's own name in its parent when it was made here.
  int err = fs.SyncDirectoryOf(dir + "/AR.DAT");
  if (err == 0 && made) err = fs.SyncDirectoryOf(dir);
  if (err < 0) {
    *report = "cannot commit " + dir + ": " + Why(err) + "; the backup may be incomplete";
    return false;
  }
  // The check of --check: every key against the key its record gives.
  const engine::VerifyResult check =
      engine::VerifyFileBlock(fs, dir + "/AR", false, true, access::VaultKeyOf);
  if (check.outcome != engine::VerifyResult::kSound) {
    *report = "the copy in " + dir + " fails the check" +
              (check.problems.empty() ? std::string() : ": " + check.problems.front());
    return false;
  }
  *report = "Backup of the vault written to " + dir + " and checked: sound.";
  return true;
}

}  // namespace tres::shell
