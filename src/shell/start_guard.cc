#include "shell/start_guard.h"

#include <cerrno>
#include <utility>

#include "engine/inspect.h"
#include "engine/netisam.h"
#include "output/report_file.h"
#include "output/report_writer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "security/config.h"

namespace tres::shell {
namespace {

constexpr uint32_t kGroupOrOthersWrite = 0022;
constexpr uint32_t kGroupOrOthersRead = 0044;

[[noreturn]] void Refuse(const std::string& line) {
  platform::QueueExitMessage(true, "tresorium: " + line);
  throw platform::ProgramExit{1};
}

// A file others may read gives away the records: the scrambling is undone from AR.DAT alone.
// An access control list that lets anybody else read shows in the group bits, which hold the
// list's mask.
void RefuseUnlessOursAlone(const platform::FileStat& st, const std::string& name) {
  if (!st.owned) Refuse(FileOfAnotherUser(name));
  if (st.mode & kGroupOrOthersWrite) Refuse(FileOthersCanWrite(name));
  if (st.mode & kGroupOrOthersRead) Refuse(FileOthersCanRead(name));
}

// Step 4 for one name: nothing when it does not exist or cannot be opened (the open that
// needs it reports that in its own words).
void GuardProgramFile(platform::FileSystem& fs, const std::string& name) {
  platform::FileHandle file(fs, fs.Open(name, platform::kOpenRead | platform::kOpenNonBlock));
  if (!file.IsOpen()) return;
  platform::FileStat st;
  const int r = fs.StatOpen(file.fd(), &st);
  file.Reset();
  if (r < 0) return;  // a file layer that cannot tell
  if (!st.isRegular) Refuse(FileNotPlain(name));
  RefuseUnlessOursAlone(st, name);
}

// Step 5 for one name: the name itself, never what a link there leads to.
void GuardCreatedFile(platform::FileSystem& fs, const std::string& name) {
  platform::FileStat st;
  if (fs.Stat(name, &st) < 0) return;  // nothing there (or nothing the layer can tell)
  if (st.isSymlink || !st.isRegular) Refuse(FileNotPlain(name));
  RefuseUnlessOursAlone(st, name);
}

}  // namespace

std::string DirectoryOthersCanWrite() {
  return "the data directory can be written by other users; make it yours alone "
         "(chmod go-w .) and start again";
}
std::string DirectoryOfAnotherUser() {
  return "the data directory belongs to another user; start the program in a directory of "
         "your own";
}
std::string RecordsOpenElsewhere(int pid) {
  std::string line = "the records are open in another TRESORIUM";
  if (pid > 0) line += " (process " + std::to_string(pid) + ")";
  return line + "; end that one first";
}
std::string DirectoryLockedByAnotherUser(int pid) {
  return "the data directory is locked by a process of another user (process " +
         std::to_string(pid) + "); make the directory yours alone (chmod go-rwx .) and start again";
}
std::string SeedlessSettingsOverRecords(bool missing) {
  return std::string(security::kConfigFileName) + (missing ? " is missing" : " holds no key seed") +
         ", but the record file holds records that only the settings which wrote them can "
         "read; nothing was changed (put the right " +
         security::kConfigFileName + " back)";
}

std::string FileNotPlain(const std::string& name) {
  return name + " is not a plain file; move it away and start again";
}
std::string FileOfAnotherUser(const std::string& name) {
  return name + " belongs to another user; only files of your own are used (move it away) " +
         "and start again";
}
std::string FileOthersCanRead(const std::string& name) {
  return name + " can be read by other users; make it yours alone (chmod go-rwx " + name +
         ") and start again";
}
std::string FileOthersCanWrite(const std::string& name) {
  return name + " can be written by other users; make it yours alone (chmod go-w " + name +
         ") and start again";
}

void GuardDataDirectory(platform::Platform& machine, DataLock& lock) {
  platform::FileSystem& fs = platform::FilesOf(machine);
  platform::FileStat dir;
  if (int r = fs.Stat(".", &dir); r < 0)
    platform::RunTimeIoError(platform::IoResultOf(r, false), "I/O error on .");
  if (!dir.owned) Refuse(DirectoryOfAnotherUser());
  if (dir.mode & kGroupOrOthersWrite) Refuse(DirectoryOthersCanWrite());

  lock.Release();
  const int fd = fs.Open(".", platform::kOpenRead);
  if (fd < 0) platform::RunTimeIoError(platform::IoResultOf(fd, false), "I/O error on .");
  platform::FileHandle dirHandle(fs, fd);
  if (int r = fs.LockWhole(fd, platform::WholeLock::kExclusive); r < 0) {
    const int holder = fs.WholeLockHolder(fd);
    dirHandle.Reset();
    if (r == -EWOULDBLOCK || r == -EAGAIN) {
      // Whoever may read the directory can lock it: a holder that is not ours is no second
      // copy but somebody keeping us out.
      platform::FileStat proc;
      if (holder > 0 && fs.Stat("/proc/" + std::to_string(holder), &proc) == 0 && !proc.owned)
        Refuse(DirectoryLockedByAnotherUser(holder));
      Refuse(RecordsOpenElsewhere(holder));
    }
    platform::RunTimeIoError(platform::IoResultOf(r, false), "I/O error on .");
  }
  lock.Hold(std::move(dirHandle), machine.exitChain);

  output::WipeLeftoverReports(fs);
  for (const char* name :
       {security::kConfigFileName, kDataFileName, "AR.IX", kSavedDataFileName, "AR.DIA"})
    GuardProgramFile(fs, name);
  for (const char* name : {"AR.MSG", "AR$.DAT", "AR$.IX", security::kConfigReplacementName,
                           output::kReportFileName, output::kWipeRenameTarget})
    GuardCreatedFile(fs, name);
}

void DataLock::Hold(platform::FileHandle dir, platform::ExitChain* chain) {
  Release();
  dir_ = std::move(dir);
  chain_ = chain;
  if (chain_ != nullptr)
    step_ = chain_->Push([this] {
      step_ = 0;
      dir_.Reset();
    });
}

void DataLock::Release() {
  if (chain_ != nullptr && step_ != 0) chain_->Remove(step_);
  step_ = 0;
  chain_ = nullptr;
  dir_.Reset();
}

void RefuseSeedlessSettingsOverRecords(platform::FileSystem& fs, uint32_t keySeed, bool missing) {
  if (keySeed != 0) return;
  // AR.SAV is the old record file while a rebuild that was cut short waits to be finished.
  for (const char* name : {kDataFileName, kSavedDataFileName}) {
    engine::DataHeader h;
    int64_t bytes = 0;
    const uint16_t status = engine::ReadDataFileHeader(fs, name, h, bytes);
    if (status == engine::status::kFileNotFound) continue;
    // An empty file: nothing was ever written with a seed.
    if (status == engine::status::kShortRead && bytes == 0) continue;
    // A file that cannot be read, or whose header is cut short, may hold records all the same.
    if (status != engine::status::kOk) Refuse(SeedlessSettingsOverRecords(missing));
    if (h.NumRec - h.NumberFree > 0 || h.NumRec < 0 || h.NumberFree < 0)
      Refuse(SeedlessSettingsOverRecords(missing));
  }
}

bool SettingsFileMissing(platform::FileSystem& fs) {
  platform::FileStat st;
  return fs.Stat(security::kConfigFileName, &st) == -ENOENT;
}

}  // namespace tres::shell
