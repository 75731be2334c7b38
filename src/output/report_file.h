// temp.doc on disk: creating it safely, reading it back for the viewer and the printer, the
// retrying opener, and its destruction (WipeFile).
//
// temp.doc holds every record's protected data in clear, so:
//   - an old file of that name is wiped (as below) before the new report is created, with
//     O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: nobody else can have it open, and a link
//     never redirects the report elsewhere (a link planted there is removed, its target left
//     alone);
//   - the handle that created the report stays open until the report is wiped: the viewer,
//     the printer and the wipe all go through it and never open the name again. Before each
//     use it must still be a plain file of ours with one link and the device and inode it
//     was created with; a report that fails that check (someone linked it elsewhere) is not
//     shown or printed, only wiped;
//   - WipeFile overwrites every byte seven times (0xFF, 0x00 three times, then 0xF6), with
//     an fsync after every pass, and cuts the file to length 0, all through that handle; then
//     it renames the name to "TMP00000.$$$" without replacing an existing file of that name
//     and deletes it, each time only after checking that the name still leads to the same
//     file. Every failure there is a run-time I/O error: the program ends rather than leave
//     the file behind silently;
//   - should the program end in any other way while the report exists, the exit chain
//     overwrites and deletes it on the way out; a way out that cannot run the exit chain (a
//     forced end, a crash signal) zeroes it through platform::WipeSecretFileNow;
//   - a temp.doc or TMP00000.$$$ left behind by a run that could not clean up (a kill, a power
//     loss) is wiped at the next start (WipeLeftoverReports).
//
// Text reading: lines end with CR LF (a lone LF ends a line too); a Ctrl-Z (0x1A) counts as
// the end of the file; a line longer than 255 characters is cut to 255 and the rest of it is
// skipped.
//
// Failures are reported with the run-time I/O results of the file layer (platform::IoResultOf):
// 2 file not found, 5 access denied (also a link refused, a report that failed its check, or
// an existing rename target), 100 read error, 101 write error, ...
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"

namespace tres::output {

inline constexpr char kWipeRenameTarget[] = "TMP00000.$$$";
inline constexpr int kMaxTextLine = 255;

// The report that exists now, for one run: the handle that created it (none open when none), its
// name and the file it was created as, and the exit-chain step that destroys it should the
// program end first (0 when none is armed). The machine the report lives on is given by the
// state's owner (the main sequence puts the session's there) before any report call: its files
// hold the report, its exit chain takes the step (a machine without a chain: no such step), and
// a report that cannot be created is its system error. The session owns it and hands it to the
// report's writer, viewer, printer and wipe. A report still live when its state goes is wiped as
// the exit chain would (every failure ignored) and its step taken off the chain, which must still
// exist then; the program's session outlives its chain, so there the chain has done it already.
struct ReportState {
  ReportState() = default;
  ~ReportState();
  ReportState(const ReportState&) = delete;
  ReportState& operator=(const ReportState&) = delete;

  platform::FileHandle file;
  std::string name;
  platform::FileStat created;
  platform::ExitChain::Id exitWipeId = 0;
  platform::Platform* machine = nullptr;
};

// The report being written. Creation failure is the system error "ERROR CREATING REPORT
// FILE"; a failed write is a run-time I/O error. Close ends the writing; the handle stays
// open (see above) until WipeFile or the way out. Writes are gathered into runs of kWriteRun
// bytes, one write call each (a call per line made the report of 10^6 records take seconds);
// the run's one block is reused and cleared when the object goes (it holds records in clear;
// the writer ends the object at Finish and on every way out).
class ReportFile {
 public:
  static constexpr size_t kWriteRun = 256 * 1024;
  static std::unique_ptr<ReportFile> CreateFresh(std::string_view name, ReportState& live);
  ~ReportFile();
  void Write(std::string_view bytes);
  void Close();

 private:
  ReportFile(platform::FileSystem& fs, std::string name, int fd)
      : fs_(fs), name_(std::move(name)), fd_(fd) {}
  void WriteRun();
  platform::FileSystem& fs_;
  std::string name_;
  int fd_;
  int64_t offset_ = 0;
  std::string run_;
};

// The handle of the report of that name after its check, or the negated errno (-ENOENT when
// no report of that name exists, -ELOOP when it failed the check).
int ReportHandle(std::string_view name, const ReportState& live);
// The whole report through its handle; 0, or the run-time I/O result of the failure.
int ReadReport(std::string_view name, const ReportState& live, std::string* bytes);

// A text file open for reading.
class TextReader {
 public:
  // Opens through the retrying opener (on the machine's files, waiting on its clock); nullptr
  // when every attempt failed. std::bad_alloc when there is no memory for the read buffer (the
  // file is closed again).
  static std::unique_ptr<TextReader> OpenRetrying(platform::Platform& machine,
                                                  std::string_view name);
  // Reads the report of that name through its handle (ReportHandle), which it leaves open;
  // nullptr when the report fails its check. std::bad_alloc as above.
  static std::unique_ptr<TextReader> ForReport(std::string_view name, const ReportState& live);
  ~TextReader();

  // True at the end of the file or at a Ctrl-Z. Also true after a read error.
  bool Eof();
  // The next line without its line end; false when reading failed.
  bool ReadLine(std::string* line);
  void Close();

 private:
  // owned: the file when the reader opened it (it closes it), else not open.
  TextReader(platform::FileSystem& fs, platform::FileHandle owned, int fd)
      : fs_(fs), owned_(std::move(owned)), fd_(fd) {}
  // Makes sure at least one byte is buffered; false at the end or on error.
  bool Fill();

  platform::FileSystem& fs_;
  platform::FileHandle owned_;
  int fd_;
  int64_t offset_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// The retrying opener, on the machine's files: up to 51 attempts 100 ms apart on its clock, each
// failure shown on the message line as name " open error = " result "  " attempt; a missing file
// (result 2) is tried only once. Returns the handle or -1. `flags` are platform::OpenFlag values.
int OpenRetrying(platform::Platform& machine, std::string_view name, unsigned flags);

void WipeFile(std::string_view name, ReportState& live);

// At start, before anything else touches the directory: a temp.doc or TMP00000.$$$ left
// behind is overwritten, synced and removed without a question (a link there is only
// removed). Failures are ignored: a name that cannot be wiped is left for the next start.
void WipeLeftoverReports(platform::FileSystem& fs);

// While a report exists, a step on the exit chain destroys it if the program ends before
// WipeFile has run (a system error while the records are read, a run-time error, a signal):
// overwritten and deleted as far as possible, every failure ignored. CreateFresh arms it,
// a completed WipeFile disarms it.
bool ExitWipeArmed(const ReportState& live);

}  // namespace tres::output
