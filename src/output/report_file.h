// temp.doc on disk: creating it safely, reading it back line by line for the printer, the
// retrying opener, and its destruction (WipeFile).
//
// temp.doc holds every record's protected data in clear, so:
//   - it is created only after any old file of that name (or a symbolic link planted there)
//     has been removed, with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: nobody else can have it
//     open, and a link never redirects the report elsewhere;
//   - WipeFile opens it with O_NOFOLLOW and overwrites every byte seven times (0xFF, 0x00
//     three times, then 0xF6), with an fsync after every pass, cuts it to length 0, renames it
//     to "TMP00000.$$$" without replacing an existing file of that name, and deletes it.
//     Every failure there is a run-time I/O error: the program ends rather than leave the
//     file behind silently;
//   - should the program end in any other way while the report exists, the exit chain
//     overwrites and deletes it on the way out.
//
// Text reading: lines end with CR LF (a lone LF ends a line too); a Ctrl-Z (0x1A) counts as
// the end of the file; a line longer than 255 characters is cut to 255 and the rest of it is
// skipped.
//
// Failures are reported with the run-time I/O results of the file layer (platform::IoResultOf):
// 2 file not found, 5 access denied (also a link refused, or an existing rename target),
// 100 read error, 101 write error, ...
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tres::output {

inline constexpr char kWipeRenameTarget[] = "TMP00000.$$$";
inline constexpr int kMaxTextLine = 255;

// The report being written. Creation failure is the system error "ERROR CREATING REPORT
// FILE"; a failed write or close is a run-time I/O error.
class ReportFile {
 public:
  static std::unique_ptr<ReportFile> CreateFresh(std::string_view name);
  ~ReportFile();
  void Write(std::string_view bytes);
  void Close();

 private:
  ReportFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  std::string name_;
  int fd_;
  int64_t offset_ = 0;
};

// A text file open for reading.
class TextReader {
 public:
  // Opens through the retrying opener; nullptr when every attempt failed. std::bad_alloc when
  // there is no memory for the read buffer (the file is closed again).
  static std::unique_ptr<TextReader> OpenRetrying(std::string_view name);
  ~TextReader();

  // True at the end of the file or at a Ctrl-Z. Also true after a read error.
  bool Eof();
  // The next line without its line end; false when reading failed.
  bool ReadLine(std::string* line);
  void Close();

 private:
  explicit TextReader(int fd) : fd_(fd) {}
  // Makes sure at least one byte is buffered; false at the end or on error.
  bool Fill();

  int fd_;
  int64_t offset_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// The retrying opener: up to 51 attempts 100 ms apart, each failure shown on the message line
// as name " open error = " result "  " attempt; a missing file (result 2) is tried only once.
// Returns the handle or -1. `flags` are platform::OpenFlag values.
int OpenRetrying(std::string_view name, unsigned flags);

void WipeFile(std::string_view name);

// While a report exists, a step on the exit chain destroys it if the program ends before
// WipeFile has run (a system error while the records are read, a run-time error, a signal):
// overwritten and deleted as far as possible, every failure ignored. CreateFresh arms it,
// a completed WipeFile disarms it.
bool ExitWipeArmed();

}  // namespace tres::output
