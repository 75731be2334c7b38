// The program installed like any Linux program: cmake --install into a fresh prefix puts the
// program, its help file and its manual page in place; the installed program answers --help
// and --version, and shows help (F1) from the installed help file in a data directory that
// has none. scripts/run, the README's first command, sets a data directory up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/platform_tmux.h"
#include "support/temp_dir.h"

namespace {

using tres::testsupport::BuildPath;
using tres::testsupport::TmuxSession;

constexpr int kWaitMs = tres::testsupport::kE2eWaitMs;

// Output (standard output and error) and exit status of a shell command.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(InstallE2e, InstallsProgramHelpAndManualAndTheProgramFindsItsHelp) {
  tres::testsupport::ScopedTempDir prefix("tres-install-e2e");
  const char* cmake = std::getenv("TRES_CMAKE");
  ASSERT_NE(cmake, nullptr);
  int status = -1;
  const std::string log = RunCommand(
      std::string(cmake) + " --install '" + BuildPath("") + "' --prefix '" + prefix.Dir() + "'",
      &status);
  ASSERT_EQ(status, 0) << log;
  const std::string bin = prefix.Dir() + "/bin/tresorium";
  EXPECT_TRUE(IsFile(bin)) << log;
  EXPECT_TRUE(IsFile(prefix.Dir() + "/share/tresorium/ArcHelp.HLP")) << log;
  EXPECT_TRUE(IsFile(prefix.Dir() + "/share/man/man1/tresorium.1")) << log;

  std::string out = RunCommand("'" + bin + "' --version", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "TRESORIUM Version 6.00\n");
  out = RunCommand("'" + bin + "' --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* part : {"--help", "--version", "--seal", "--unseal", "--check", "data directory",
                           "ArcaCF.DAT", "AR.DAT", "temp.doc", "ArcHelp.HLP", "share/tresorium"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  out = RunCommand("'" + bin + "' --bogus", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("unknown option --bogus; usage: tresorium [DIR] [-h | -V | --export FILE | "
                     "--import FILE | --backup DIR | --seal | --unseal | --check]"),
            std::string::npos)
      << out;

  // F1 in a data directory without a help file: the installed one is shown.
  tres::testsupport::ScopedTempDir data("tres-install-data");
  TmuxSession::Options o;
  o.workDir = data.Dir();
  TmuxSession s("'" + bin + "'", o);
  ASSERT_TRUE(s.WaitForText("TRESORIUM Edit SignOn", kWaitMs)) << s.Capture();
  s.KeyPaced("F1");
  EXPECT_TRUE(s.WaitForText("HELP", kWaitMs)) << s.Capture();
  EXPECT_TRUE(s.WaitForText("<F1>Index", kWaitMs)) << s.Capture();
  EXPECT_FALSE(IsFile(data.Dir() + "/ArcHelp.HLP"));
}

// A data directory that scripts/run makes is the user's alone (0700); one that exists keeps
// its mode, so that `scripts/run ~` or a shared directory of a team loses nobody's access
// (the program itself refuses a directory others may write). The packages and the build are
// stubbed (cmake and dpkg-query on PATH); the program, without a terminal, ends at once.
TEST(RunScriptE2e, MakesAMissingDataDirectoryPrivateAndLeavesAnExistingOneAlone) {
  const char* source = std::getenv("TRES_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  tres::testsupport::ScopedTempDir tmp("tres-run-script");
  const std::string stubs = tmp.Dir() + "/stubs";
  ASSERT_EQ(mkdir(stubs.c_str(), 0700), 0);
  int status = -1;
  RunCommand("printf '#!/bin/sh\\nexit 0\\n' > '" + stubs + "/cmake' && " +
                 "printf '#!/bin/sh\\necho install ok installed\\n' > '" + stubs +
                 "/dpkg-query' && chmod 755 '" + stubs + "/cmake' '" + stubs + "/dpkg-query'",
             &status);
  ASSERT_EQ(status, 0);
  auto run = [&](const std::string& dir) {
    return RunCommand(
        "PATH='" + stubs + "':\"$PATH\" '" + source + "/scripts/run' '" + dir + "' </dev/null",
        &status);
  };
  const std::string shared = tmp.Dir() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
  std::string out = run(shared);
  EXPECT_EQ(ModeOf(shared), 0775u) << out;
  const std::string fresh = tmp.Dir() + "/new/data";
  out = run(fresh);
  EXPECT_EQ(ModeOf(fresh), 0700u) << out;
}

}  // namespace
