// What start-up makes sure of before the sign-on, in this order:
//
//   1. the data directory (the current directory, where the records, the settings and the
//      report live) belongs to the user the program runs as and cannot be written by anyone
//      else, group included: whoever can write it can rename the report away before it is
//      wiped or plant links under the program's file names;
//   2. no other TRESORIUM works on this directory: the program holds an exclusive lock
//      (flock) on the directory itself from here to its end. The directory always exists,
//      also at a first start without any files and while a rebuild has renamed AR.DAT, so the
//      lock guards every state of the files; the engine's own lock on AR.DAT stays as well;
//   3. with the lock held, a report left behind by a run that could not clean up is wiped;
//   4. each of the files the program reads and writes in place (ArcaCF.DAT, AR.DAT, AR.IX,
//      AR.SAV, AR.DIA) that exists is a plain file of the user's that nobody else may write
//      or read (mode bits, or an access control list, whose mask the group bits show).
//      A link is followed: the file it leads to is the one that counts, so a link to a file of
//      one's own elsewhere is fine. Otherwise the secrets would go into a file that another
//      user can read or change, a device would swallow every record that is "saved", and a
//      pipe would hang the start;
//   5. each name the program only ever creates afresh and never follows (AR.MSG, AR$.DAT,
//      AR$.IX, ArcaCF.$$$, and after step 3 temp.doc and TMP00000.$$$) holds nothing, or a
//      plain file of the user's that nobody else may write or read. A link, a pipe or a
//      directory there (left from a time the directory was open to others) would otherwise stop
//      every Pack, and every start-up rebuild, with a system error that does not name it;
//   6. (after the settings are loaded) a settings file without a key seed is a first start
//      only when AR.DAT holds no records: otherwise a new seed would turn every record to
//      garbage for good.
//
// Each refusal ends the program with exit code 1 and one plain line on standard error,
// written once the terminal is restored; nothing has been changed by then.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace tres::shell {

inline constexpr char kDataFileName[] = "AR.DAT";
inline constexpr char kSavedDataFileName[] = "AR.SAV";

// The lock of step 2 for one run: the directory's handle, and the step of the machine's exit
// chain that closes it (so a run that ends by an exit still lets the next one in).
class DataLock {
 public:
  DataLock() = default;
  ~DataLock() { Release(); }
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

  // Holds the directory's handle until Release, or until the chain (when there is one) runs.
  void Hold(platform::FileHandle dir, platform::ExitChain* chain);
  // Closes the handle and takes its step off the chain; nothing when nothing is held.
  void Release();

 private:
  platform::FileHandle dir_;
  platform::ExitChain::Id step_ = 0;
  platform::ExitChain* chain_ = nullptr;
};

// Steps 1 to 5; the lock goes into `lock` (released first when it was held). It is released
// by the machine's exit chain, or earlier by DataLock::Release once the record files are
// closed.
void GuardDataDirectory(platform::Platform& machine, DataLock& lock);

// Step 6: refuses a KeySeed of 0 while AR.DAT (or the AR.SAV of a rebuild cut short) holds
// records. Called before the settings are loaded with missing = true when ArcaCF.DAT does not
// exist (loading would create it), and after loading with the seed read.
void RefuseSeedlessSettingsOverRecords(platform::FileSystem& fs, uint32_t keySeed, bool missing);
bool SettingsFileMissing(platform::FileSystem& fs);

// The refusal texts.
std::string DirectoryOthersCanWrite();
std::string DirectoryOfAnotherUser();
std::string RecordsOpenElsewhere(int pid);
// The lock is held by a process of another user (one who may read the directory).
std::string DirectoryLockedByAnotherUser(int pid);
std::string SeedlessSettingsOverRecords(bool missing);
std::string FileNotPlain(const std::string& name);
std::string FileOfAnotherUser(const std::string& name);
std::string FileOthersCanWrite(const std::string& name);
std::string FileOthersCanRead(const std::string& name);

}  // namespace tres::shell
