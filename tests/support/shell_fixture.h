// Test fixture for the main list, the command loop and the record entry screens: a fresh
// temporary directory as the current directory (AR.DAT and AR.IX are made there), a virtual
// console of the chosen height and adapter installed as the platform, the record engine
// started on it with the minimal page stack, default settings, scrambling keys derived from a
// fixed seed, and the ArcaFile with its Vault (the list is built on demand). Header-only, so
// that it links with the libraries the test itself uses.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "access/vault_record.h"
#include "engine/netisam.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"
#include "shell/command_loop.h"
#include "support/temp_dir.h"
#include "ui/context.h"
#include "ui/entry_field.h"

namespace tres::shell::testing {

inline constexpr uint32_t kTestSeed = 0x2468ACE1;

class ShellTest : public ::testing::Test {
 protected:
  explicit ShellTest(int rows = 25, platform::AdapterClass adapter = platform::AdapterClass::kVga,
                     bool colour = true)
      : vc_(rows, adapter, colour), use_(&vc_.platform()) {
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    EXPECT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    engine::RebuildProgress = nullptr;
    security().settings = security::DefaultConfig();
    security().settings.Timeout = 0;
    session_.security.keys = security::DeriveScrambleKeys(kTestSeed);
    session_.report.machine = &vc_.platform();
    OpenFile();
  }
  ~ShellTest() override {
    vault_.reset();
    if (file_) file_->Done();
    file_.reset();
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::RebuildProgress = nullptr;
  }

  void OpenFile() {
    file_ = access::ArcaFile::Create(vc_.platform());
    ASSERT_TRUE(file_ != nullptr);
    vault_ = std::make_unique<Vault>(*file_, vc_.platform(), session_);
  }
  // Closes the file and opens it again, as a new start of the program does.
  void ReopenFile() {
    vault_.reset();
    file_->Done();
    file_.reset();
    OpenFile();
  }

  // An empty vault in a started engine, also after a system error shut the engine down.
  void StartAfresh() {
    vault_.reset();
    file_.reset();
    for (const char* name : {"AR.DAT", "AR.IX"}) std::remove(name);
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    OpenFile();
  }

  // The end of a run: the vault and the file closed as at a normal end (the files can then be
  // changed on disk before OpenFile).
  void CloseFile() {
    vault_.reset();
    if (file_) file_->Done();
    file_.reset();
  }
  // The next start after a system error ended the program (which shut the engine down).
  void StartAgain() {
    vault_.reset();
    file_.reset();
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    OpenFile();
  }

  platform::VirtualConsole& vc() { return vc_; }
  platform::Platform& machine() { return vc_.platform(); }
  // The machine's file system as it is now.
  platform::FileSystem& machineFiles() { return platform::FilesOf(vc_.platform()); }
  // The screens under test draw on this console.
  const ui::Context& ctx() const { return ctx_; }
  Session& session() { return session_; }
  // The run's scrambling keys (derived from kTestSeed).
  const security::ScrambleKeys& keys() const { return session_.security.keys; }
  security::SecurityState& security() { return session_.security; }
  access::ArcaFile& file() { return *file_; }
  Vault& vault() { return *vault_; }

  // Builds the list ordered by the code key, as the start-up does.
  RecordBrowser& BuildList() {
    EXPECT_TRUE(vault_->BuildList());
    vault_->List()->SelectKey(1);
    return *vault_->List();
  }

  // Runs the command loop until it returns; false (and a failure) when the test ran out of
  // keys first.
  bool RunLoop() {
    if (vault_->List() == nullptr) BuildList();
    try {
      CommandLoop(*vault_);
    } catch (const platform::NoMoreKeys& e) {
      ADD_FAILURE() << "the loop wanted more keys:\n" << e.screen;
      return false;
    }
    return true;
  }

  // Adds a record with plain texts as the add screen stores it: texts scrambled, the first
  // free SeqNo. Returns its RefNr.
  int32_t Add(std::string_view code, std::string_view description = "",
              std::string_view data = "") {
    access::ArcaFile& f = *file_;
    f.Rec.Clear();
    f.Rec.SetCode(code);
    f.Rec.SetDescription(security::Scramble(description, keys().key2));
    f.Rec.SetData(security::Scramble(security::Scramble(data, keys().key2), keys().key3));
    f.RefNr = 0;
    EXPECT_TRUE(access::ChooseSeqNo(f, f.Rec));
    EXPECT_TRUE(f.AddRecord());
    return f.RefNr;
  }

  struct Stored {
    std::string code;
    int32_t seqNo;
    std::string description;  // unscrambled once with key 2
    std::string data;         // unscrambled with key 3, then key 2
    std::string rawDescription, rawData;
  };
  // Every record in key order, read straight from the file.
  std::vector<Stored> Records() {
    std::vector<Stored> out;
    access::ArcaFile& f = *file_;
    access::VaultRecord rec;
    f.ClearKey(1);
    while (f.NextRecord(1, rec.Bytes())) {
      Stored s;
      s.code = rec.Code();
      s.seqNo = rec.SeqNo();
      s.rawDescription = rec.Description();
      s.rawData = rec.Data();
      s.description = security::Scramble(s.rawDescription, keys().key2);
      s.data = security::Scramble(security::Scramble(s.rawData, keys().key3), keys().key2);
      out.push_back(s);
    }
    return out;
  }

  // The message line's text with trailing blanks removed.
  std::string MessageText() {
    rows_ = vc_.Screen().Rows();
    std::string t = vc_.RowText(rows_);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  // Text of a screen row from a column, trailing blanks removed.
  std::string Trimmed(int row, int col, int len) const {
    std::string t = vc_.Text(row, col, len);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }

  std::optional<std::string> FileBytes(const std::string& name) const {
    bool exists = false;
    std::string bytes = cwd_.ReadFile(name, &exists);
    if (!exists) return std::nullopt;
    return bytes;
  }

 private:
  tres::testsupport::ScopedTempDir cwd_{"tres-shell"};
  platform::VirtualConsole vc_;
  ui::Context ctx_{vc_.platform()};
  platform::ScopedPlatform use_;
  Session session_;
  int rows_ = 25;
  std::unique_ptr<access::ArcaFile> file_;
  std::unique_ptr<Vault> vault_;
};

}  // namespace tres::shell::testing
