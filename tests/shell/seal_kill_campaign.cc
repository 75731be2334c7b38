// Kill campaign of --seal and --unseal: a child process signs on and runs the command (the
// direction away from the form the vault is in, so that runs alternate), and is killed with
// SIGKILL at a moment chosen inside the run; about every other time the next child meets what
// the kill left (a half-done command is then continued or turned back). At every check the
// parent starts as the program does: the vault must take the answers, open, and show every
// record with its texts; the check then also finishes the command the killed child ran.
//
//   seal_kill_campaign [--kills N] [--records R] [--seed S]
//
// Prints the figures; exits 0 when every check passed, 1 otherwise.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/netisam.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "shell/seal_command.h"
#include "support/child_pipe.h"
#include "support/seal_start.h"

namespace tres::shell {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Answers;
using testing::Listing;

const Answers kAnswers = {"Alpha", "Bravo", "Charlie"};

struct Options {
  int kills = 200;
  int records = 300;
  uint32_t seed = 20270102;
};

void Say(int fd, const char* line) {
  if (write(fd, line, 2) < 0) _exit(3);
}

// Signs on and runs the command that goes away from the vault's present form.
[[noreturn]] void Child(int fd, platform::VirtualConsole& vc, security::SecurityState& sec) {
  alarm(60);
  try {
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::InitializeNetIsam(vc.platform(), 0, engine::kProgramHeapSpec, 0);
    if (testing::SignOnWith(vc.platform(), {kAnswers}, sec) != 0) _exit(4);
    const bool sealed = sec.seal.state == security::SealState::kSealed;
    Say(fd, "S\n");
    RunSealCommand(vc.platform(), sealed ? SealCommand::kUnseal : SealCommand::kSeal,
                   security::SealPolicy::ForTests(), sec);
    Say(fd, "D\n");
  } catch (...) {
    _exit(7);
  }
  _exit(0);
}

struct Figures {
  int runs = 0, kills = 0, insideCommand = 0, checks = 0, failures = 0;
};

class Campaign {
 public:
  Campaign(const Options& o, platform::VirtualConsole& vc) : o_(o), vc_(vc), rng_(o.seed) {}

  bool Run() {
    Fill();
    const auto start = Clock::now();
    while (fig_.kills < o_.kills && fig_.runs < 20 * o_.kills) {
      OneRun();
      if (rng_() % 2 == 0) Check();
    }
    Check();
    std::printf(
        "seal kill campaign: %d SIGKILLs (%d inside --seal or --unseal) in %d runs, %d checks of "
        "the vault (answers taken, every record shown with its texts, the command finished), "
        "%d failed, %.1f s\n",
        fig_.kills, fig_.insideCommand, fig_.runs, fig_.checks, fig_.failures,
        std::chrono::duration<double>(Clock::now() - start).count());
    return fig_.failures == 0 && fig_.kills >= o_.kills;
  }

 private:
  void Fill() {
    security_.settings = security::DefaultConfig();
    security_.settings.KeySeed = 0x5EA1ED;
    security_.keys = security::DeriveScrambleKeys(security_.settings.KeySeed);
    const uint32_t k1 = security_.keys.key1, k2 = security_.keys.key2;
    std::string* fields[] = {&security_.settings.Answer1, &security_.settings.Answer2,
                             &security_.settings.Answer3};
    for (int n = 0; n < 3; ++n)
      *fields[n] = security::Scramble(security::Scramble(kAnswers[n], k1), k2);
    const security::ConfigBytes b = security::EncodeConfig(security_.settings);
    const int fd = open(security::kConfigFileName, O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) std::exit(2);
    close(fd);
    auto f = access::ArcaFile::Create(vc_.platform());
    for (int i = 0; i < o_.records; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "s%05d", i);
      const std::string description = std::string("about ") + code;
      const std::string data = std::string("secret ") + code;
      f->Rec.Clear();
      f->Rec.SetCode(code);
      f->Rec.SetDescription(description);
      f->Rec.SetData(data);
      ScrambleRecordTexts(f->Rec, security_.keys);
      f->RefNr = 0;
      f->AddRecord();
      expected_[code] = description + "|" + data;
    }
    f->Done();
  }

  void OneRun() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
      close(fds[0]);
      Child(fds[1], vc_, security_);
    }
    close(fds[1]);
    ++fig_.runs;
    std::string said;
    while (said.find("S\n") == std::string::npos && tres::testing::DrainPipe(fds[0], said, 10000)) {
    }
    const auto t0 = Clock::now();
    const auto killAt =
        t0 + std::chrono::microseconds(static_cast<int64_t>((rng_() % 1000) / 1000.0 * length_));
    while (Clock::now() < killAt && said.find("D\n") == std::string::npos)
      tres::testing::DrainPipe(fds[0], said, 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (tres::testing::DrainPipe(fds[0], said, 0)) {
    }
    close(fds[0]);
    const double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (WIFSIGNALED(status)) {
      ++fig_.kills;
      if (said.find("D\n") == std::string::npos) ++fig_.insideCommand;
      length_ *= 1.05;
    } else {
      if (WEXITSTATUS(status) != 0) {
        ++fig_.failures;
        std::printf("run %d: the child ended with %d\n", fig_.runs, WEXITSTATUS(status));
      }
      length_ = 0.5 * length_ + 0.45 * took;  // the run ended first: aim nearer its length
    }
  }

  // The parent's start: the answers are taken and every record shows; the command under way
  // is finished.
  void Check() {
    ++fig_.checks;
    engine::CloseAllFileBlocks();
    engine::ShutdownNetIsam();
    engine::InitializeNetIsam(vc_.platform(), 0, engine::kProgramHeapSpec, 0);
    security_.seal.ForgetKeys();
    const int taken = testing::SignOnWith(vc_.platform(), {kAnswers}, security_);
    const Listing listed = testing::ListVault(vc_.platform(), security_);
    const security::SealState state = security_.seal.state;
    bool ok = taken == 0 && listed == expected_;
    if (ok &&
        (state == security::SealState::kSealing || state == security::SealState::kUnsealing)) {
      try {
        RunSealCommand(
            vc_.platform(),
            state == security::SealState::kSealing ? SealCommand::kSeal : SealCommand::kUnseal,
            security::SealPolicy::ForTests(), security_);
      } catch (...) {
        ok = false;
      }
      platform::TakeExitMessages();
      ok = ok && testing::ListVault(vc_.platform(), security_) == expected_;
    }
    security_.seal.ForgetKeys();
    if (!ok) {
      ++fig_.failures;
      std::printf("check %d: answers %s, %zu of %zu records shown as saved, state %d\n",
                  fig_.checks, taken == 0 ? "taken" : "refused", listed.size(), expected_.size(),
                  static_cast<int>(state));
    }
  }

  Options o_;
  platform::VirtualConsole& vc_;
  std::mt19937 rng_;
  Figures fig_;
  Listing expected_;
  security::SecurityState security_;
  double length_ = 20000;  // microseconds
};

}  // namespace
}  // namespace tres::shell

int main(int argc, char** argv) {
  using namespace tres;
  shell::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (a == "--kills") o.kills = static_cast<int>(v);
    if (a == "--records") o.records = static_cast<int>(v);
    if (a == "--seed") o.seed = static_cast<uint32_t>(v);
  }
  char dir[] = "/tmp/tres-seal-kill-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 2;
  platform::VirtualConsole vc;
  vc.SetFiles(&platform::PosixFiles());
  platform::ScopedPlatform use(&vc.platform());
  engine::InitializeNetIsam(vc.platform(), 0, engine::kProgramHeapSpec, 0);
  const bool ok = shell::Campaign(o, vc).Run();
  engine::CloseAllFileBlocks();
  engine::ShutdownNetIsam();
  if (chdir("/") == 0) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
