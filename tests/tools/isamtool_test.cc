// isamtool as other programs use it: exec answers one line per command, check reports damage
// with its exit code, dump shows the pages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "engine/netisam.h"

namespace {

// The first line of a script: the engine started with the program's page stack.
const std::string kInit = "init " + std::to_string(tres::engine::kProgramHeapSpec) + " 0\n";

// Each test works in its own directory, and the tool runs as a separate process for each Run call.
// So what one run leaves for the next passes through the files in dir_ alone, as it would between
// two real programs.
class IsamtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tres-isamtool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Runs isamtool with args in the test directory, stdin from input; returns stdout.
  std::string Run(const std::string& args, const std::string& input, int* exitCode) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child process reads it.
    std::ofstream(dir_ + "/in") << input;
    // The cd makes plain names such as AR land in dir_, and it comes first, so a relative
    // ISAMTOOL_PATH would be looked up from there. Each call overwrites the in and out files of
    // the one before.
    std::string cmd =
        "cd " + dir_ + " && " + ISAMTOOL_PATH + " " + args + " < in > out 2>/dev/null";
    // std::system returns a wait status, not an exit code, so it must be unpacked. -1 stands for a
    // shell that did not end by exiting.
    int rc = std::system(cmd.c_str());
    *exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream f(dir_ + "/out");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(IsamtoolTest, ExecAnswersEveryLine) {
  // One record and two keys go through the whole command set. Key 1 is unique, so the second CODE
  // is answered with status 10230. After clearkey the first nextkey finds the only entry and the
  // second runs off the end with 10250. "getrec 1 08" must be taken as a number and get as far as
  // the engine, which answers with a status.
  const char* script =
      "make AR 30 13 5:dup\n"
      "open 1 AR\n"
      "addrec 1 x00000000414243\n"
      "getrec 1 1\n"
      "addkey 1 1 1 CODE\n"
      "addkey 1 1 2 CODE\n"
      "addkey 1 2 1 x0A0B\n"
      "clearkey 1 1\n"
      "nextkey 1 1\n"
      "nextkey 1 1\n"
      "class\n"
      "keyexists 1 1 0 CODE\n"
      "keypos 1 1 100 1 CODE\n"
      "seekkey 1 2 -\n"
      "findentry 1 1 0 COD 1\n"
      "used 1\n"
      "getrec 1 08\n"
      "make B 30 257\n"
      "frobnicate\n"
      "lock 1\n"
      "unlock 1\n"
      "close 1\n"
      "close 1\n"
      "shutdown\n";
  int rc = 0;
  std::string out = Run("exec", kInit + script, &rc);
  // Neither a status nor an error line ends the script or changes the exit code: the lines after
  // the unknown command are still answered.
  EXPECT_EQ(rc, 0);
  // "status" lines carry the engine's number, "error" lines are the tool's own refusals. The
  // record is 30 bytes long and the script gave 7, so getrec shows 23 zero bytes after them, which
  // are the 46 zero digits.
  EXPECT_EQ(out,
            "ok 8\n"
            "ok\n"
            "ok\n"
            "ok 1\n"
            "ok x00000000414243" +
                std::string(46, '0') + "\n" +
                "ok\n"
                "status 10230\n"
                "ok\n"
                "ok\n"
                "ok 1 x434F4445\n"
                "status 10250\n"
                "ok 1\n"
                "ok 1\n"
                "ok 50\n"
                "ok 1 x0A0B\n"
                "ok 1 x434F4445\n"
                "ok 1\n"
                "status 10070\n"
                "error out of range: 257\n"
                "error unknown command frobnicate\n"
                "ok\n"
                "ok\n"
                "ok\n"
                "status 10445\n"
                "ok\n");
}

// Every bounded argument takes its bounds and refuses one beyond them, before the engine is
// called.
TEST_F(IsamtoolTest, ExecTakesEachArgumentsBoundsAndRefusesBeyondThem) {
  struct Case {
    const char* line;
    bool refused;
  };
  // An accepted value need not succeed. "getrec 1 2147483647" names a record that was not added,
  // and may answer with a status, but not with a range error. The limits are tried in pairs, such
  // as 65535 and 65536, so that a limit off by one shows.
  const Case cases[] = {
      {"keypos 1 1 65535 1 CODE", false},
      {"keypos 1 1 65536 1 CODE", true},
      {"keypos 1 1 0 1 CODE", false},
      {"keypos 1 1 -1 1 CODE", true},
      {"getrec 1 2147483647", false},
      {"getrec 1 2147483648", true},
      {"getrec 1 -2147483648", false},
      {"getrec 1 -2147483649", true},
      {"make B 30 255", false},
      {"make C 30 256", true},
      {"make D 30 0xFF", false},
      {"init 0 255", false},
      {"init 0 256", true},
      {"init 4294967295 0", false},
      {"init 4294967296 0", true},
      {"init -2147483648 0", false},
      {"init -2147483649 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int rc = 0;
    const std::string out =
        Run("exec", kInit + "make AR 30 4\nopen 1 AR\n" + c.line + "\nclose 1\n", &rc);
    std::istringstream lines(out);
    std::string answer;
    for (int i = 0; i < 4; ++i) std::getline(lines, answer);  // init, make, open, the case
    // With position 0, rfind can match only at the start of the answer, so this asks whether it
    // begins with the range error.
    EXPECT_EQ(answer.rfind("error out of range", 0) == 0, c.refused) << out;
  }
}

TEST_F(IsamtoolTest, CheckAndDump) {
  int rc = 0;
  Run("exec", "init 0 0\nmake AR 30 4\nopen 1 AR\naddrec 1 x00000000\naddkey 1 1 1 ABCD\nclose 1\n",
      &rc);
  EXPECT_EQ(Run("check AR", "", &rc), "ok\n");
  EXPECT_EQ(rc, 0);
  std::string dump = Run("dump AR", "", &rc);
  EXPECT_EQ(rc, 0);
  // The root page holds the one entry and has no child pages. ABCD appears as its bytes in hex,
  // 41424344.
  EXPECT_NE(dump.find("page 1 Count 1 P0 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("RefNr 1 Child 0 x41424344"), std::string::npos) << dump;
  // EntryCount 1 becomes 2.
  {
    // Opening for both reading and writing keeps the file's contents, so the pages behind the
    // header stay as the tool wrote them.
    std::fstream f(dir_ + "/AR.IX", std::ios::in | std::ios::out | std::ios::binary);
    char bytes[tres::engine::kKeyHeaderSize];
    f.read(bytes, sizeof bytes);
    auto* p = reinterpret_cast<uint8_t*>(bytes);
    tres::engine::KeyHeader h = tres::engine::KeyHeader::Decode(p);
    h.EntryCount = 2;
    h.Encode(p);
    // Goes back to overwrite the header in place. A file stream also needs a reposition between a
    // read and a write.
    f.seekp(0);
    f.write(bytes, sizeof bytes);
  }
  // The inner block has closed the stream by now, so the tool reads the changed header. Exit code
  // 1 means damage found; 2, below, is the answer for a file that is not there.
  std::string check = Run("check AR", "", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(check.find("EntryCount says 2"), std::string::npos) << check;
  EXPECT_NE(check.find("damaged"), std::string::npos);
  Run("check NONE", "", &rc);
  EXPECT_EQ(rc, 2);
}

// Trees that are sound in themselves but do not match the data file are damaged files.
TEST_F(IsamtoolTest, CheckHoldsEveryIndexEntryAgainstTheDataFile) {
  struct Case {
    const char* name;
    const char* script;  // after make and open
    std::vector<const char*> problems;
  };
  // The second case has two entries and two records, so comparing totals shows nothing: only
  // following each entry to its record finds record 1 named twice and record 2 not at all. In the
  // last case delrec frees slot 2 but leaves key B pointing at it.
  const Case cases[] = {
      {"an entry beyond the end of the data file",
       "addrec 1 x00000000\naddkey 1 1 1 A\naddkey 1 1 9 B\n",
       {"names RefNr 9 outside the data file's slots 1..1", "EntryCount 2, records in use 1"}},
      {"two entries of a unique key naming one record",
       "addrec 1 x00000000\naddrec 1 x00000000\naddkey 1 1 1 A\naddkey 1 1 1 B\n",
       {"1 records named by more than one entry of a unique key, first 1",
        "1 records in use without an entry, first 2"}},
      {"records in use and an empty index",
       "addrec 1 x00000000\naddrec 1 x00000000\naddrec 1 x00000000\n",
       {"EntryCount 0, records in use 3", "3 records in use without an entry, first 1"}},
      {"an entry naming a free slot",
       "addrec 1 x00000000\naddrec 1 x00000000\naddkey 1 1 1 A\naddkey 1 1 2 B\ndelrec 1 2\n",
       {"names RefNr 2, a free slot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rc = 0;
    Run("exec", std::string("init 0 0\nmake AR 30 4\nopen 1 AR\n") + c.script + "close 1\n", &rc);
    const std::string check = Run("check AR", "", &rc);
    EXPECT_EQ(rc, 1) << check;
    for (const char* p : c.problems) EXPECT_NE(check.find(p), std::string::npos) << check;
    EXPECT_NE(check.find("damaged"), std::string::npos) << check;
  }
}

// Files of the vault's layout: every key is held against the CodeKey of the record it names,
// so an index that names the right slots under the wrong keys is damaged.
TEST_F(IsamtoolTest, CheckHoldsVaultKeysAgainstTheirRecords) {
  // Code "AB", SeqNo 0: CodeKey "AB      00000".
  const std::string record = "x00000000024142";
  // In the record, 02 is the length of the code and 41 42 its letters. The sound key is those
  // letters, six blanks to fill 8 places, then five zeros: 13 bytes. The other key differs only in
  // its letters, XY.
  const struct {
    const char* name;
    const char* key;
    bool sound;
  } cases[] = {
      {"the record's own key", "x41422020202020203030303030", true},
      {"another record's key", "x58592020202020203030303030", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "/AR.DAT");
    int rc = 0;
    // Record length 239 with key length 13 gives the file the vault's layout. The files of 30 and
    // 4 in the tests above take keys that have nothing to do with their records.
    Run("exec",
        "init 0 0\nmake AR 239 13\nopen 1 AR\naddrec 1 " + record + "\naddkey 1 1 1 " + c.key +
            "\nclose 1\n",
        &rc);
    const std::string check = Run("check AR", "", &rc);
    EXPECT_EQ(rc, c.sound ? 0 : 1) << check;
    if (!c.sound) {
      EXPECT_NE(check.find("whose record has the key x41422020202020203030303030"),
                std::string::npos)
          << check;
    }
  }
}

TEST_F(IsamtoolTest, AKilledWriterLeavesTheMarkSet) {
  int rc = 0;
  std::string out = Run("exec",
                        kInit +
                            "make AR 30 4\nopen 1 AR\ncommitaftermark 1\n"
                            "addrec 1 -\nkill\nnever\n",
                        &rc);
  // Five answers for seven commands: nothing comes back for kill or the line after it, and the
  // answers given before it are not lost.
  EXPECT_EQ(out, "ok 8\nok\nok\nok\nok 1\n");
  out = Run("exec", kInit + "open 1 AR\nclass\n", &rc);
  // The first run never reached close, so the mark is still in the file when the next process
  // opens it. class then gives 4 for status 10010, where it gave 1 after the end of a key in the
  // first test.
  EXPECT_EQ(out, "ok 8\nstatus 10010\nok 4\n");
}

}  // namespace
