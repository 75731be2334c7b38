// Test fixture for the record access layer: a fresh temporary directory as the current
// directory (where AR.DAT, AR.IX, AR.SAV and AR.MSG live), a virtual console installed as the
// platform with a file layer that breaks calls by extension, and the record engine started on
// that console (machine()) with the application's minimal page stack; record files are made on
// the same machine. Header-only, so that it links with the libraries the test itself uses.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "access/record_file.h"
#include "access/vault_record.h"
#include "engine/netisam.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "support/access_files.h"
#include "support/temp_dir.h"

namespace tres::access::testing {

using tres::testing::NamedFaultFiles;

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() : tmp_("tres-access"), files_(platform::PosixFiles()), use_(&vc_.platform()) {
    vc_.SetFiles(&files_);
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    EXPECT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    engine::RebuildProgress = nullptr;
  }
  ~AccessTest() override {
    files_.Disarm();
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::RebuildProgress = nullptr;
  }

  platform::VirtualConsole& vc() { return vc_; }
  // The machine the files are made on (the console's, with the fault layer).
  platform::Platform& machine() { return vc_.platform(); }
  NamedFaultFiles& files() { return files_; }
  const std::string& dir() const { return tmp_.Dir(); }

  static bool Exists(const std::string& name) { return std::filesystem::exists(name); }
  static std::optional<std::string> FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }

  // What the end of the process does after a system error, and the next start: FileBlocks the
  // shutdown could not close are dropped without writing anything, the engine starts afresh.
  void Restart() {
    files_.Disarm();
    engine::AbandonAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    EXPECT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  }

  // Overwrites bytes of a file in place.
  static void WriteBytesAt(const std::string& name, std::streamoff offset,
                           const std::string& bytes) {
    std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out << bytes;
  }

  // A record with the given code, SeqNo and (already scrambled) texts.
  static VaultRecord Record(std::string_view code, int32_t seqNo = 0,
                            std::string_view description = "", std::string_view data = "") {
    VaultRecord r;
    r.SetCode(code);
    r.SetSeqNo(seqNo);
    r.SetDescription(description);
    r.SetData(data);
    return r;
  }

  // Adds a record through the file as the add screen does: zero-filled buffer, RefNr 0, the
  // fields, the SeqNo rule, AddRecord.
  static bool Add(ArcaFile& f, std::string_view code, std::string_view description = "") {
    f.Rec = Record(code, 0, description);
    f.RefNr = 0;
    if (!ChooseSeqNo(f, f.Rec)) return false;
    return f.AddRecord();
  }

  // Every CodeKey of the index in order, through ClearKey / NextKey.
  static std::vector<std::string> Keys(ArcaFile& f) {
    std::vector<std::string> keys;
    f.ClearKey(1);
    while (f.NextKey(1)) keys.push_back(f.CurKey);
    return keys;
  }

  // A ProgramExit thrown by fn: its exit code, or -1 when fn returned.
  template <typename Fn>
  static int ExitCodeOf(Fn fn) {
    try {
      fn();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  // What the system-error window showed while fn ended the program: its title and text rows
  // (rows 10 and 11: a one-line window on 25 rows), and the exit code after Enter closed it.
  struct SystemErrorSeen {
    int code = -1;
    std::string title, text;
  };
  template <typename Fn>
  SystemErrorSeen SystemErrorOf(Fn fn) {
    SystemErrorSeen seen;
    vc_.SetWaitHook([&] {
      seen.title = vc_.RowText(10);
      seen.text = vc_.RowText(11);
      vc_.Keys("Enter");
    });
    seen.code = ExitCodeOf(fn);
    vc_.SetWaitHook(nullptr);
    return seen;
  }

 private:
  testsupport::ScopedTempDir tmp_;  // first in, last out: the files outlive the engine
  NamedFaultFiles files_;
  platform::VirtualConsole vc_;
  platform::ScopedPlatform use_;
};

}  // namespace tres::access::testing
