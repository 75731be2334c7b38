/*
 * Supplies what each fuzz input needs around the code under test: a scratch directory, a byte
 * reader and writer, file helpers and a leak check. The first Session creates the scratch
 * directory and enters it, so relative file names used afterwards land there. ByteReader and
 * ByteWriter agree on one layout, with 16-bit values low byte first and chunks preceded by their
 * length. Session compares the lowest free descriptor at its start and end, and a difference goes
 * to Fail, which aborts.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tres::fuzz {

namespace {

// Scratch directories are named after their process, so that those of fuzzer processes that
// died on a finding (no exit handlers run then) are removed by the next one.
void RemoveDeadScratchDirs(const std::string& parent) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("tres-fuzz-", 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + 10, &end, 10);
    if (end == name.c_str() + 10 || *end != '-') continue;  // not "tres-fuzz-<pid>-..."
    // Signal 0 only tests whether the process exists. ESRCH is required because EPERM would mean a
    // living process of another user, and pid must be positive because kill treats 0 and negative
    // values as groups.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(e.path(), ec);
  }
}

std::string MakeScratchDir() {
  struct stat st {};
  const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode);
  const std::string parent = shm ? "/dev/shm" : "/tmp";
  RemoveDeadScratchDirs(parent);
  std::string tmpl = parent + "/tres-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) {
    std::perror("tres-fuzz: scratch directory");
    std::abort();
  }
  // An atexit handler cannot capture, so the path is static. It is constructed before the handler
  // is registered and thus destroyed after the handler has run.
  static std::string removeAtExit;
  removeAtExit = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  return tmpl;
}

// POSIX open returns the lowest free descriptor: with 0 to 2 in use this gives 3, and 4 once
// something has leaked 3.
int FirstFreeFd() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = MakeScratchDir();
  return dir;
}

uint8_t ByteReader::Byte() {
  if (n_ == 0) return 0;
  --n_;
  return *p_++;
}

uint16_t ByteReader::U16() {
  // Read in a statement of its own, because C++ does not fix which operand of | is evaluated
  // first.
  const uint8_t lo = Byte();
  return static_cast<uint16_t>(lo | (Byte() << 8));
}

std::string ByteReader::Chunk(size_t max) {
  size_t len = U16();
  // Bytes cut off by max stay in the input for the next read: a length of 100 with max 40 takes 40
  // and leaves 60.
  if (len > max) len = max;
  if (len > n_) len = n_;
  std::string s(reinterpret_cast<const char*>(p_), len);
  p_ += len;
  n_ -= len;
  return s;
}

std::string ByteReader::Rest() {
  std::string s(reinterpret_cast<const char*>(p_), n_);
  p_ += n_;
  n_ = 0;
  return s;
}

ByteWriter& ByteWriter::Byte(uint8_t b) {
  out_.push_back(static_cast<char>(b));
  return *this;
}

ByteWriter& ByteWriter::U16(uint16_t v) {
  Byte(static_cast<uint8_t>(v));
  return Byte(static_cast<uint8_t>(v >> 8));
}

ByteWriter& ByteWriter::Chunk(std::string_view bytes) {
  U16(static_cast<uint16_t>(bytes.size()));
  return Raw(bytes.substr(0, 0xFFFF));
}

ByteWriter& ByteWriter::Raw(std::string_view bytes) {
  out_.append(bytes);
  return *this;
}

void WriteFileOrDie(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name);
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveFile(const std::string& name) {
  std::remove(name.c_str());
}

void Fail(std::string_view what) {
  std::fprintf(stderr, "tres-fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

Session::Session(int rows)
    : firstFreeFd_((ScratchDir(), FirstFreeFd())), vc_(rows), use_(&vc_.platform()) {}

Session::~Session() {
  // Runs while vc_ and use_ still exist, and before the descriptor check, so that files closed by
  // exit hooks do not count as leaks.
  vc_.Exits().Run();  // as at program end: hooks and guards come off this console
  platform::TakeExitMessages();
  if (const int now = FirstFreeFd(); now != firstFreeFd_)
    Fail("a file handle was left open (first free descriptor " + std::to_string(firstFreeFd_) +
         " before, " + std::to_string(now) + " after)");
}

// The order is part of the input format; moving an entry changes what stored inputs type.
const std::vector<const char*> kScriptKeys = {
    "Down",  "Up",        "PgDn",   "PgUp", "Home",     "End",       "Tab",       "Shift-Tab",
    "Enter", "F1",        "Alt-F1", "Left", "Right",    "Ctrl-PgDn", "Ctrl-PgUp", "F5",
    "Esc",   "Backspace", "Del",    "Ins",  "Ctrl-End", "Ctrl-Home", "F2",        "F10"};

void TypeScript(platform::VirtualConsole& vc, ByteReader& in, size_t max) {
  const size_t n = in.Byte() % (max + 1);
  for (size_t i = 0; i < n; ++i) {
    // 0x1A is 26, and 26 % 24 = 2 is PgDn; 0xC1 types '!', and 0xFF types '_', the last character
    // reachable.
    const uint8_t b = in.Byte();
    // Bytes from 0xC0 up type a character instead of a named key.
    if (b >= 0xC0)
      vc.Type(std::string(1, static_cast<char>(' ' + (b - 0xC0))));
    else
      vc.Keys(kScriptKeys[b % kScriptKeys.size()]);
  }
}

}  // namespace tres::fuzz
