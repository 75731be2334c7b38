// A child process adds and deletes records through ArcaFile and is killed with SIGKILL at a
// random moment; the parent then opens the file the way the program starts (which rebuilds
// the index when the UpdateMark was left set) and checks that every record whose AddRecord had
// returned is there exactly once, that no record whose DeleteRecord had returned came back,
// and that the index matches the data file. The runs follow one another on the same files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "support/access_fixture.h"
#include "support/child_pipe.h"

namespace tres::access {
namespace {

using testing::AccessTest;

// Child → parent protocol, one line per event: "A code" before an add, "a code" after it
// returned true, "D code" before a delete, "d code" after it returned true, "R" once the file
// is open.
void Say(int fd, char what, const std::string& code) {
  std::string line = std::string(1, what) + " " + code + "\n";
  if (write(fd, line.data(), line.size()) < 0) _exit(3);
}

[[noreturn]] void ChildWorkload(platform::Platform& machine, int fd, uint32_t seed,
                                uint32_t firstNumber) {
  alarm(20);  // never outlives a parent that went wrong
  auto f = ArcaFile::Create(machine);
  if (!f) _exit(2);
  std::vector<std::pair<std::string, int32_t>> records;  // code, RefNr
  f->ClearKey(1);
  while (f->NextRecord(1, f->RecBuf)) records.emplace_back(f->Rec.Code(), f->RefNr);
  if (write(fd, "R\n", 2) != 2) _exit(3);
  std::mt19937 rng(seed);
  uint32_t number = firstNumber;
  for (;;) {
    const bool add = records.size() < 20 || (records.size() < 2000 && rng() % 10 < 6);
    if (add) {
      char code[9];
      std::snprintf(code, sizeof code, "%08x", number++);
      Say(fd, 'A', code);
      f->Rec.Clear();
      f->Rec.SetCode(code);
      f->Rec.SetDescription(std::string(1 + rng() % 54, static_cast<char>(rng())));
      f->RefNr = 0;
      if (!f->AddRecord()) _exit(4);
      records.emplace_back(code, f->RefNr);
      Say(fd, 'a', code);
    } else {
      const size_t i = rng() % records.size();
      Say(fd, 'D', records[i].first);
      f->RefNr = records[i].second;
      if (!f->ReadRecord() || !f->DeleteRecord()) _exit(5);
      Say(fd, 'd', records[i].first);
      records[i] = records.back();
      records.pop_back();
    }
  }
}

class CrashTest : public AccessTest {};

TEST_F(CrashTest, EveryCompletedAddSurvivesASigkillExactlyOnce) {
  std::mt19937 rng(20261222);
  std::set<std::string> present;  // acknowledged and not deleted since
  std::string pendingCode;        // the add or delete in progress at the last kill
  int runs = 0, killsMidOperation = 0, rebuilds = 0;
  long acknowledgedAdds = 0, acknowledgedDeletes = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };

  while (runs < 60 && (runs < 12 || elapsed() < std::chrono::seconds(4))) {
    // Recovery, as at program start.
    {
      const auto dat = FileBytes("AR.DAT");
      if (dat && dat->size() > engine::kUpdateMarkOffset && (*dat)[engine::kUpdateMarkOffset] == 1)
        ++rebuilds;
      auto f = ArcaFile::Create(machine());
      ASSERT_NE(f, nullptr) << "run " << runs;
      std::multiset<std::string> codes;
      f->ClearKey(1);
      while (f->NextRecord(1, f->RecBuf)) {
        ASSERT_EQ(CodeKey(f->Rec), f->CurKey) << "index entry points at another record";
        codes.insert(f->Rec.Code());
      }
      ASSERT_EQ(static_cast<int32_t>(codes.size()), f->FileUsedRecs());
      for (const auto& c : present) ASSERT_EQ(codes.count(c), 1u) << "lost or doubled: " << c;
      for (const auto& c : codes) {
        ASSERT_TRUE(present.count(c) == 1 || c == pendingCode) << "came back or unknown: " << c;
      }
      present = std::set<std::string>(codes.begin(), codes.end());
      ASSERT_EQ(present.size(), codes.size()) << "a record is there twice";
      f->Done();
    }
#ifdef TRES_ISAMTOOL
    ASSERT_EQ(std::system(TRES_ISAMTOOL " check AR > isamtool.out 2>&1"), 0)
        << FileBytes("isamtool.out").value_or("");
#endif

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      ChildWorkload(machine(), pipeFds[1], rng(), static_cast<uint32_t>(runs) << 20);
    }
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

    // Read what the child says until the moment chosen to kill it.
    std::string said;
    auto drain = [&](int timeoutMs) {
      return tres::testing::DrainPipe(pipeFds[0], said, timeoutMs);
    };
    // The child's start may rebuild, and its commits wait for the disk: on a loaded machine
    // that can take seconds.
    const auto startLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.find("R\n") == std::string::npos && std::chrono::steady_clock::now() < startLimit)
      if (!drain(1000) && waitpid(pid, nullptr, WNOHANG) == pid) break;  // ended by itself
    ASSERT_NE(said.find("R\n"), std::string::npos) << "child did not start";
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 20000);
    while (std::chrono::steady_clock::now() < killAt) drain(1);
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "child ended by itself with " << WEXITSTATUS(wstatus);
    fcntl(pipeFds[0], F_SETFL, 0);
    while (drain(-1)) {
    }
    close(pipeFds[0]);
    ++runs;

    // Acknowledged operations change what must be there; the one in progress may have
    // happened or not, and the recovery above accepts both.
    char pending = 0;
    pendingCode.clear();
    size_t pos = 0;
    while (true) {
      const size_t end = said.find('\n', pos);
      if (end == std::string::npos) break;
      const std::string line = said.substr(pos, end - pos);
      pos = end + 1;
      if (line.size() < 3) continue;
      const std::string code = line.substr(2);
      switch (line[0]) {
        case 'A':
        case 'D':
          pending = line[0];
          pendingCode = code;
          break;
        case 'a':
          present.insert(code);
          ++acknowledgedAdds;
          pending = 0;
          pendingCode.clear();
          break;
        case 'd':
          present.erase(code);
          ++acknowledgedDeletes;
          pending = 0;
          pendingCode.clear();
          break;
      }
      if (pending == 'D') present.erase(code);  // may be gone or not
    }
    if (pending != 0) ++killsMidOperation;
  }

  // The last kill, recovered once more.
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  for (const auto& c : present) {
    VaultRecord r;
    r.SetCode(c);
    EXPECT_TRUE(f->FileKeyExists(1, CodeKey(r))) << c;
  }
  const int32_t records = f->FileUsedRecs();
  std::printf(
      "crash test: %d runs, %d SIGKILLs, %d in the middle of an add or delete, %d "
      "rebuilds at start, %ld adds and %ld deletes acknowledged, %d records at the end\n",
      runs, runs, killsMidOperation, rebuilds, acknowledgedAdds, acknowledgedDeletes, records);
  RecordProperty("runs", runs);
  RecordProperty("records", records);
  EXPECT_GE(runs, 12);
  EXPECT_GT(killsMidOperation, 0);
}

}  // namespace
}  // namespace tres::access
