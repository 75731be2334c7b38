// Export, import and backup of the command line, run on the vault of the shell fixture: the
// CSV's quoting, the import's refusals, SeqNos of duplicate codes, the export file's creation,
// the backup's refusals and its check, and an import killed at random instants (all or
// nothing).
#include "shell/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine/inspect.h"
#include "platform/cell_screen.h"
#include "security/seal.h"
#include "shell/backup.h"
#include "shell/csv.h"
#include "support/child_pipe.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

using testing::ShellTest;

TEST(Csv, FieldsAreQuotedOnlyWhereTheyMustBe) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {" padded", "\" padded\""},
      {"padded ", "\"padded \""},
      {"in side", "in side"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    // What is written reads back as the same text.
    const CsvReadResult back = ReadCsv(CsvLine({c.text, "x"}));
    ASSERT_FALSE(back.error) << c.text;
    ASSERT_EQ(back.records.size(), 1u) << c.text;
    EXPECT_EQ(back.records[0].fields, (std::vector<std::string>{c.text, "x"})) << c.text;
  }
}

TEST(Csv, RecordsKeepTheLineTheyStartOn) {
  const CsvReadResult r = ReadCsv(
      "\xEF\xBB\xBF"
      "a,b\n\"multi\nline\",c\r\nlast,d");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0].fields[0], "a");  // the byte-order mark is no part of the text
  EXPECT_EQ(r.records[1].line, 2);
  EXPECT_EQ(r.records[1].fields[0], "multi\nline");
  EXPECT_EQ(r.records[2].line, 4);
}

TEST(Import, LinesThatDoNotFitStopTheWholeFile) {
  const std::string own = "code,description,data\r\nok,fine,secret\r\n";
  const std::string manager = "Title,Username,Password,URL,Notes\nok,me,pw,,\n";
  struct Case {
    std::string text;
    const char* refusal;
  } cases[] = {
      {"", "line 1: no header line"},
      {"name,secret\nx,y\n", "line 1: the header names neither"},
      {own + "toolongcode,d,p\r\n", "line 3: the code has 11 characters: the field holds 8"},
      {own + "c," + std::string(55, 'd') + ",p\r\n",
       "line 3: the description has 55 characters: the field holds 54"},
      {own + "c,d," + std::string(55, 'p') + "\r\n",
       "line 3: the data has 55 characters: the field holds 54"},
      {own + "c,d,\xE2\x82\xAC"
             "5\r\n",
       "line 3: U+20AC \xE2\x82\xAC cannot be stored"},
      {own + "c,d,\xF0\x9F\x94\x91\r\n", "line 3: U+1F511"},
      {own + "c,\"two\nlines\",p\r\n", "line 3: U+000A"},
      {own + "c,d,\xC3\r\n", "line 3: the text is not UTF-8"},
      {own + ",d,p\r\n", "line 3: the code is empty"},
      {own + "c,d\r\n", "line 3: 2 fields where the header has 3"},
      {own + "c,d,p,q\r\n", "line 3: 4 fields where the header has 3"},
      {own + "c,d\"x,p\r\n", "line 3: a quote inside an unquoted field"},
      {own + "c,\"d\"x,p\r\n", "line 3: text after a closing quote"},
      {own + "ok,a,b\r\nc,\"open,p\r\n", "line 4: the file ends inside a quoted field"},
      {manager + "Title longer,me,pw,,\n", "line 3: the code (Title) has 12 characters"},
      {manager + "t," + std::string(40, 'u') + ",pw," + std::string(20, 'w') + ",\n",
       "line 3: the description (Username and URL) has 61 characters"},
      {manager + ",me,pw,,\n", "line 3: the Title (the code) is empty"},
  };
  for (const Case& c : cases) {
    const ImportPlan plan = PlanImport(c.text);
    ASSERT_TRUE(plan.refusal) << c.text;
    EXPECT_EQ(plan.refusal->rfind(c.refusal, 0), 0u) << *plan.refusal << "\nfor: " << c.text;
    EXPECT_TRUE(plan.records.empty());
  }
}

TEST(Import, PasswordManagerColumnsMapOntoTheRecord) {
  const ImportPlan plan = PlanImport(
      "url,Notes,password,TITLE,username\r\n"
      "https://x.example,,s3cr\xC3\xA9t,bank,alice\r\n"
      ",a note,pw,mail,\r\n"
      "https://y.example,,pw2,web,\r\n");
  ASSERT_FALSE(plan.refusal) << *plan.refusal;
  ASSERT_EQ(plan.records.size(), 3u);
  EXPECT_EQ(plan.records[0].code, "bank");
  EXPECT_EQ(plan.records[0].description, "alice https://x.example");
  EXPECT_EQ(plan.records[0].data, "s3cr\x82t");  // é in code page 437
  EXPECT_EQ(plan.records[1].description, "");
  EXPECT_EQ(plan.records[2].description, "https://y.example");
  EXPECT_EQ(plan.notesLeftOut, 1);
}

class TransferTest : public ShellTest {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(TransferTest, ExportWritesEveryRecordAsCsvIntoANewPrivateFile) {
  Add("bank", "my account, main", "pw \"quoted\"");
  Add("mail", "\x82t\xE9", "");  // é, and theta in code page 437
  std::string report;
  ASSERT_TRUE(ExportRecords(file(), security(), "out.csv", &report)) << report;
  EXPECT_EQ(report, ExportedLine(2, "out.csv"));
  EXPECT_NE(report.find("in clear"), std::string::npos);
  EXPECT_EQ(Read("out.csv"),
            "code,description,data\r\n"
            "bank,\"my account, main\",\"pw \"\"quoted\"\"\"\r\n"
            "mail,\xC3\xA9t\xCE\x98,\r\n");
  struct stat st {};
  ASSERT_EQ(lstat("out.csv", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Never over an existing file, nor through a link.
  EXPECT_FALSE(ExportRecords(file(), security(), "out.csv", &report));
  EXPECT_NE(report.find("never writes over a file"), std::string::npos) << report;
  ASSERT_EQ(symlink("elsewhere.csv", "link.csv"), 0);
  EXPECT_FALSE(ExportRecords(file(), security(), "link.csv", &report));
  EXPECT_FALSE(std::filesystem::exists("elsewhere.csv"));
}

TEST_F(TransferTest, ImportAddsEveryRecordWithTheNextFreeSeqNo) {
  Add("abc", "first", "one");
  Write("in.csv",
        "code,description,data\r\n"
        "ABC,second,two\r\n"
        "abc,third,\"th,ree\"\r\n"
        "new,,\r\n");
  std::string report;
  ASSERT_TRUE(ImportRecords(file(), security(), "in.csv", &report)) << report;
  EXPECT_EQ(report, "3 records imported from in.csv.");
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].seqNo, 0);
  EXPECT_EQ(recs[0].description, "first");
  EXPECT_EQ(recs[1].code, "ABC");
  EXPECT_EQ(recs[1].seqNo, 1);
  EXPECT_EQ(recs[2].seqNo, 2);
  EXPECT_EQ(recs[2].data, "th,ree");
  EXPECT_EQ(recs[3].code, "new");
  // Stored scrambled, as an add stores it.
  EXPECT_NE(recs[1].rawData, "two");
}

TEST_F(TransferTest, ARefusedImportAddsNothing) {
  Add("keep", "d", "p");
  Write("in.csv", "code,description,data\r\nfine,d,p\r\nfine2,d,\xE2\x82\xAC\r\n");
  std::string report;
  EXPECT_FALSE(ImportRecords(file(), security(), "in.csv", &report));
  EXPECT_EQ(report, "in.csv line 3: U+20AC \xE2\x82\xAC cannot be stored; nothing was imported");
  ASSERT_EQ(Records().size(), 1u);
}

TEST_F(TransferTest, ExportThenImportGivesTheSameTexts) {
  Add("a", "with, comma", "with \"quote\"");
  Add("b", "\x01\x18 glyphs \xB0\xDB", "  blanks  ");
  std::string report;
  ASSERT_TRUE(ExportRecords(file(), security(), "x.csv", &report)) << report;
  const auto before = Records();
  StartAfresh();
  ASSERT_TRUE(ImportRecords(file(), security(), "x.csv", &report)) << report;
  const auto after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].code, before[i].code);
    EXPECT_EQ(after[i].description, before[i].description);
    EXPECT_EQ(after[i].data, before[i].data);
  }
}

TEST_F(TransferTest, BackupIsACheckedCopyInAPrivateDirectory) {
  Add("a", "d", "p");
  Add("b", "d", "p");
  CloseFile();
  {
    const security::ConfigBytes b = security::EncodeConfig(security().settings);
    Write("ArcaCF.DAT", std::string(b.begin(), b.end()));
  }
  std::string report;
  ASSERT_TRUE(BackupVault(machineFiles(), "bk", &report)) << report;
  EXPECT_NE(report.find("checked"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat("bk", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"ArcaCF.DAT", "AR.DAT", "AR.IX"})
    EXPECT_EQ(Read(std::string("bk/") + name), Read(name)) << name;
  // A directory that holds a vault already is not written over.
  const std::string copied = Read("bk/AR.DAT");
  EXPECT_FALSE(BackupVault(machineFiles(), "bk", &report));
  EXPECT_NE(report.find("holds a vault already"), std::string::npos) << report;
  EXPECT_EQ(Read("bk/AR.DAT"), copied);
  // Nor one that others may read.
  ASSERT_EQ(mkdir("open", 0755), 0);
  ASSERT_EQ(chmod("open", 0755), 0);
  EXPECT_FALSE(BackupVault(machineFiles(), "open", &report));
  EXPECT_NE(report.find("mode 0700"), std::string::npos) << report;
  // A copy that does not pass the check is said to be one.
  std::filesystem::remove_all("bk");
  std::string dat = Read("AR.DAT");
  dat[dat.size() - 239] = 7;  // the last record's free link: neither in use nor free
  Write("AR.DAT", dat);
  EXPECT_FALSE(BackupVault(machineFiles(), "bk", &report));
  EXPECT_NE(report.find("fails the check"), std::string::npos) << report;
}

// In a sealed vault the imported records are sealed like every record written, and the export
// opens them; a record whose seal fails is named and left out, and the run says so.
TEST_F(TransferTest, SealedVaultImportsSealedAndExportsWhatOpens) {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  security().seal.keys = security::VaultKeys::WithRecordKeyForTests(key);
  security().seal.state = security::SealState::kSealed;
  Write("in.csv", "code,description,data\r\nabc,first,one\r\nabc,second,two\r\n");
  std::string report;
  ASSERT_TRUE(ImportRecords(file(), security(), "in.csv", &report)) << report;
  access::VaultRecord rec;
  std::vector<int32_t> refs;
  file().ClearKey(1);
  while (file().NextRecord(1, rec.Bytes())) {
    EXPECT_EQ(security::RecordVersion(rec.Bytes()), security::kSealedRecord);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.Bytes()), access::kVaultRecLen)
                  .find("second"),
              std::string::npos);
    refs.push_back(file().RefNr);
  }
  ASSERT_EQ(refs.size(), 2u);
  ASSERT_TRUE(ExportRecords(file(), security(), "x.csv", &report)) << report;
  EXPECT_EQ(Read("x.csv"), "code,description,data\r\nabc,first,one\r\nabc,second,two\r\n");
  // The second record's seal broken: the export has the first and names the second.
  file().RefNr = refs[1];
  ASSERT_TRUE(file().GetRec(rec.Bytes()));
  rec.Bytes()[access::vault_offset::kData + 1] ^= 1;
  ASSERT_TRUE(file().PutRec(rec.Bytes()));
  EXPECT_FALSE(ExportRecords(file(), security(), "y.csv", &report));
  EXPECT_NE(report.find("Not in it: 1 damaged record (abc/1)."), std::string::npos) << report;
  EXPECT_EQ(Read("y.csv"), "code,description,data\r\nabc,first,one\r\n");
}

// The child imports a file of many records and is killed at a random instant; the next open
// (as at a start) must hold the old records alone or every one of the imported ones too.
TEST_F(TransferTest, AnImportKilledAnywhereAddsAllOrNothing) {
  constexpr int kOld = 40, kNew = 3000;
  for (int i = 0; i < kOld; ++i) Add("old" + std::to_string(i), "d", "p");
  CloseFile();
  std::string csv = "code,description,data\r\n";
  for (int i = 0; i < kNew; ++i) csv += "n" + std::to_string(i) + ",imported,secret\r\n";
  Write("in.csv", csv);
  const std::string baseDat = Read("AR.DAT"), baseIx = Read("AR.IX");

  // One import that runs to its end gives the time the kills spread over.
  auto runChild = [&](std::optional<std::chrono::microseconds> killAfter) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      alarm(30);
      auto f = access::ArcaFile::Create(machine());
      if (!f) _exit(2);
      if (write(fds[1], "R\n", 2) != 2) _exit(3);
      std::string report;
      const bool ok = ImportRecords(*f, security(), "in.csv", &report);
      f->Done();
      _exit(ok ? 0 : 4);
    }
    close(fds[1]);
    std::string said;
    while (said.find("R\n") == std::string::npos && tres::testing::DrainPipe(fds[0], said, 5000)) {
    }
    const auto began = std::chrono::steady_clock::now();
    if (killAfter) {
      while (std::chrono::steady_clock::now() - began < *killAfter) {
      }
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    return std::make_pair(std::chrono::steady_clock::now() - began, status);
  };
  auto [whole, status] = runChild(std::nullopt);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole);

  std::mt19937 rng(2027);
  int none = 0, all = 0, killed = 0;
  for (int run = 0; run < 30; ++run) {
    for (const char* name : {"AR$.DAT", "AR$.IX", "AR.MSG"}) std::remove(name);
    Write("AR.DAT", baseDat);
    Write("AR.IX", baseIx);
    // The first ten kills spread over the first third of a whole import's time (the first
    // at once), so that some land before the switch-over however the machine's load bends
    // the timing; the rest anywhere up to twice that time.
    const auto at = run < 10 ? std::chrono::microseconds(span.count() * run / 30)
                             : std::chrono::microseconds(rng() % (span.count() * 2 + 1));
    const auto [took, how] = runChild(at);
    OpenFile();
    const auto recs = Records();
    CloseFile();
    const engine::VerifyResult check =
        engine::VerifyFileBlock(machineFiles(), "AR", false, true, access::VaultKeyOf);
    ASSERT_EQ(check.outcome, engine::VerifyResult::kSound)
        << "run " << run << ": " << (check.problems.empty() ? "" : check.problems.front());
    std::set<std::string> imported;
    for (const auto& r : recs)
      if (r.code[0] == 'n') imported.insert(r.code);
    ASSERT_EQ(recs.size() - imported.size(), static_cast<size_t>(kOld)) << "run " << run;
    ASSERT_TRUE(imported.empty() || imported.size() == static_cast<size_t>(kNew))
        << "run " << run << ": " << imported.size() << " of the imported records";
    (imported.empty() ? none : all)++;
    if (WIFSIGNALED(how)) ++killed;
    (void)took;
  }
  std::printf("import kills: 30 runs over %lld us, %d killed, %d with none imported, %d with all\n",
              static_cast<long long>(span.count()), killed, none, all);
  EXPECT_GT(none, 0);
}

}  // namespace
}  // namespace tres::shell
