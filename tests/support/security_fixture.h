// Test fixture for the security screens and files: a fresh temporary directory as the current
// directory (where ArcaCF.DAT and ArcHelp.HLP live), a virtual console installed as the
// platform with a fault-injecting file layer, and helpers to read and write files directly.
// Header-only, so that it links with whatever libraries the test itself uses.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fault_files.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"
#include "security/security_state.h"
#include "security/sign_on.h"
#include "support/temp_dir.h"
#include "ui/context.h"
#include "ui/entry_field.h"
#include "ui/message_line.h"

namespace tres::security::testing {

class SecurityTest : public ::testing::Test {
 protected:
  SecurityTest()
      : tmp_("tres-security"),
        dir_(tmp_.Dir()),
        faults_(platform::PosixFiles()),
        use_(&vc_.platform()) {
    vc_.SetFiles(&faults_);
    state_.help.files = &faults_;  // as the main sequence names the machine's
  }
  ~SecurityTest() override {
    vc_.Exits().Run();  // as at program end: keyboard hooks and guard come off this console
    // A main sequence run here left the prompts' help reading through this console's files,
    // which go with the test.
    ui::SetPromptHelp(nullptr);
  }

  platform::VirtualConsole& vc() { return vc_; }
  platform::Platform& machine() { return vc_.platform(); }
  // The machine's file system as it is now (the fault layer unless a test swapped it).
  platform::FileSystem& machineFiles() { return platform::FilesOf(vc_.platform()); }
  // The screens under test draw on this console.
  const ui::Context& ctx() const { return ctx_; }
  platform::FaultFileSystem& faults() { return faults_; }
  // The security layer's state of the run under test.
  SecurityState& state() { return state_; }

  // A file's bytes; nullopt when it does not exist.
  std::optional<std::string> FileBytes(const std::string& name = kConfigFileName) const {
    bool exists = false;
    std::string bytes = tmp_.ReadFile(name, &exists);
    if (!exists) return std::nullopt;
    return bytes;
  }
  void WriteFileBytes(const std::string& bytes, const std::string& name = kConfigFileName) const {
    tmp_.WriteFile(name, bytes);
  }
  // Writes the record as the settings file and loads it as the state's settings.
  void InstallConfig(const ConfigRecord& record) {
    const ConfigBytes b = EncodeConfig(record);
    WriteFileBytes(std::string(b.begin(), b.end()));
    LoadConfig(machineFiles(), state().settings);
  }

  // Runs fn; the exit code of the ProgramExit it threw, or nullopt when it returned.
  template <typename Fn>
  std::optional<int> ExitCodeOf(Fn&& fn) {
    try {
      fn();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return std::nullopt;
  }

  testsupport::ScopedTempDir tmp_;  // first: the directory outlives everything below
  std::string dir_;

 private:
  platform::VirtualConsole vc_;
  ui::Context ctx_{vc_.platform()};
  platform::FaultFileSystem faults_;
  platform::ScopedPlatform use_;
  SecurityState state_;
};

// A screen row's text: the given text padded with blanks to 80 columns.
inline std::string PadRow(std::string text) {
  text.resize(80, ' ');
  return text;
}

// The record of a signed-on installation: seed set, questions and answers stored scrambled.
inline ConfigRecord ConfigWithQuestions(uint32_t seed, const std::string& q1, const std::string& a1,
                                        const std::string& q2, const std::string& a2,
                                        const std::string& q3, const std::string& a3) {
  ConfigRecord r = DefaultConfig();
  r.KeySeed = seed;
  const uint32_t k1 = DeriveKey(seed, kKeyConstant1), k2 = DeriveKey(seed, kKeyConstant2);
  r.Question1 = Scramble(q1, k1);
  r.Question2 = Scramble(q2, k1);
  r.Question3 = Scramble(q3, k1);
  r.Answer1 = Scramble(Scramble(a1, k1), k2);
  r.Answer2 = Scramble(Scramble(a2, k1), k2);
  r.Answer3 = Scramble(Scramble(a3, k1), k2);
  return r;
}

}  // namespace tres::security::testing
