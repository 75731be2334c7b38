#include "access/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "access/rebuild.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "platform/progress.h"
#include "platform/virtual_console.h"
#include "support/access_fixture.h"
#include "ui/message_line.h"

namespace tres::access {
namespace {

using Kind = tres::testing::NamedFaultFiles::Kind;
using testing::AccessTest;

class RecordFileTest : public AccessTest {
 protected:
  // The UpdateMark byte of AR.DAT as it is on disk.
  int UpdateMarkOnDisk() {
    const auto dat = FileBytes("AR.DAT");
    return dat && dat->size() > engine::kUpdateMarkOffset ? (*dat)[engine::kUpdateMarkOffset] : -1;
  }
  // The record with the given key: its RefNr, or 0.
  static int32_t RefOf(ArcaFile& f, const std::string& key) {
    f.ClearKey(1);
    while (f.NextKey(1)) {
      if (f.CurKey == key) return f.RefNr;
    }
    return 0;
  }
  std::string MessageLine() { return vc().Screen().RowText(25); }
};

TEST_F(RecordFileTest, FirstStartCreatesDataAndIndexFiles) {
  ASSERT_FALSE(Exists("AR.DAT"));
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(f->DataFileName(), "AR.DAT");
  EXPECT_EQ(f->BlockName(), "AR");
  EXPECT_EQ(f->RecLen(), 239);
  EXPECT_EQ(f->RecBuf, f->Rec.Bytes());
  EXPECT_EQ(f->FileUsedRecs(), 0);
  f->Done();
  EXPECT_FALSE(f->IsOpen());

  const auto dat = FileBytes("AR.DAT");
  ASSERT_TRUE(dat.has_value());
  EXPECT_EQ(dat->size(), 239u);  // the header slot only
  const auto header = engine::DataHeader::Decode(reinterpret_cast<const uint8_t*>(dat->data()));
  EXPECT_EQ(header.RecLen, 239);
  EXPECT_EQ(header.NumKeys, 1);
  EXPECT_EQ(header.UpdateMark, 0);  // closed cleanly
  const auto ix = FileBytes("AR.IX");
  ASSERT_TRUE(ix.has_value());
  const auto ixHeader = engine::KeyHeader::Decode(reinterpret_cast<const uint8_t*>(ix->data()));
  EXPECT_EQ(ixHeader.PageLen, 6 + 62 * (13 + 9));  // PageLen of a 13-character key
  EXPECT_EQ(ixHeader.AllowDups, 0);                // no duplicates

  // The next start opens what the first one made.
  auto again = ArcaFile::Create(machine());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsOpen());
}

TEST_F(RecordFileTest, DataFileOfAnotherRecordLengthIsRefusedUntouched) {
  // Every record call moves the header's record length through the 239-byte buffer.
  const engine::KeyDescription key{13, false};
  engine::MakeFileBlock("AR", 5000, 1, std::span(&key, 1));
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  const auto dat = FileBytes("AR.DAT"), ix = FileBytes("AR.IX");
  const SystemErrorSeen seen = SystemErrorOf([&] { ArcaFile::Create(machine()); });
  EXPECT_EQ(seen.code, 1);
  EXPECT_NE(seen.title.find(" System Error - Opening File "), std::string::npos) << seen.title;
  EXPECT_NE(seen.text.find("AR.DAT, Open RecLen = 5000,  Error: 10010"), std::string::npos)
      << seen.text;
  EXPECT_EQ(FileBytes("AR.DAT"), dat);
  EXPECT_EQ(FileBytes("AR.IX"), ix);
  EXPECT_FALSE(Exists("AR.SAV"));
}

TEST_F(RecordFileTest, SeqNoIsTheLowestFreeNumberOfTheUpperCasedCode) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  ASSERT_TRUE(Add(*f, "ABC"));
  ASSERT_TRUE(Add(*f, "Abc"));
  ASSERT_TRUE(Add(*f, "b"));
  EXPECT_EQ(Keys(*f), (std::vector<std::string>{"ABC     00000", "ABC     00001", "ABC     00002",
                                                "B       00000"}));
  // Deleting SeqNo 0 frees that number for the next record of the code.
  f->RefNr = RefOf(*f, "ABC     00000");
  ASSERT_TRUE(f->ReadRecord());
  ASSERT_TRUE(f->DeleteRecord());
  ASSERT_TRUE(Add(*f, "aBc"));
  EXPECT_EQ(f->Rec.SeqNo(), 0);
  EXPECT_EQ(f->Rec.Code(), "aBc");  // stored as typed; only the key is upper case
  EXPECT_EQ(Keys(*f), (std::vector<std::string>{"ABC     00000", "ABC     00001", "ABC     00002",
                                                "B       00000"}));
  EXPECT_EQ(f->FileUsedRecs(), 4);
}

TEST_F(RecordFileTest, AddOfAnExistingKeyWritesNothing) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  const int writes = files().Calls(Kind::kWrite, ".DAT");
  f->Rec = Record("ABC", 0, "other");
  f->RefNr = 0;
  EXPECT_TRUE(f->KeysExist(f->RecBuf));
  EXPECT_FALSE(f->AddRecord());
  EXPECT_EQ(files().Calls(Kind::kWrite, ".DAT"), writes);
  EXPECT_EQ(f->FileUsedRecs(), 1);
}

TEST_F(RecordFileTest, SeqNoBeyondFiveDigitsIsRefusedWithAMessage) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  f->Rec = Record("abc", 100000);
  f->RefNr = 0;
  std::string shown;
  vc().OnWait([&] {
    shown = MessageLine();
    vc().Keys("Enter");
  });
  EXPECT_FALSE(f->AddRecord());
  EXPECT_EQ(
      shown,
      ui::PadToWidth(" Too Many Records With This Code - Record Not Added. Press any key...", 80));
  EXPECT_EQ(f->FileUsedRecs(), 0);
  EXPECT_TRUE(Keys(*f).empty());
}

TEST_F(RecordFileTest, ModifyWritesOnlyWhatChanged) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc", "one"));
  ASSERT_TRUE(Add(*f, "xyz", "two"));
  f->Done();
  f = ArcaFile::Create(machine());  // a clean open: UpdateMark 0 on disk
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(UpdateMarkOnDisk(), 0);

  // No change: nothing at all is written.
  f->RefNr = RefOf(*f, "ABC     00000");
  ASSERT_TRUE(f->ReadRecord());
  const int datWrites = files().Calls(Kind::kWrite, ".DAT");
  EXPECT_TRUE(f->ModifyRecord());
  EXPECT_EQ(files().Calls(Kind::kWrite, ".DAT"), datWrites);

  // Scrambled fields only: the record is written, no key is touched, so the UpdateMark (set
  // by the first key or chain change) stays 0.
  f->Rec.SetDescription(std::string("\x01\x00\xFE", 3));
  f->Rec.SetData("\x7F");
  EXPECT_FALSE(f->ModifyWouldDuplicate());
  EXPECT_TRUE(f->ModifyRecord());
  EXPECT_GT(files().Calls(Kind::kWrite, ".DAT"), datWrites);
  EXPECT_EQ(UpdateMarkOnDisk(), 0);
  VaultRecord stored;
  ASSERT_TRUE(f->GetRec(stored.Bytes()));
  EXPECT_EQ(stored, f->Rec);

  // A code that another record's key already has: refused before anything is written.
  f->Rec.SetCode("XYZ");
  EXPECT_TRUE(f->ModifyWouldDuplicate());
  EXPECT_EQ(UpdateMarkOnDisk(), 0);

  // A free code: the key moves with the record. The UpdateMark is on disk before the record
  // changes: a program killed between the record and its key leaves files that are rebuilt.
  f->Rec.SetCode("new");
  EXPECT_FALSE(f->ModifyWouldDuplicate());
  std::vector<int> marks;  // the mark on disk before each write of the data file
  files().Watch(Kind::kWrite, ".DAT", [&] { marks.push_back(UpdateMarkOnDisk()); });
  EXPECT_TRUE(f->ModifyRecord());
  files().Disarm();
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[0], 0);  // the mark itself
  EXPECT_EQ(marks[1], 1);  // the record
  EXPECT_EQ(UpdateMarkOnDisk(), 1);
  EXPECT_EQ(Keys(*f), (std::vector<std::string>{"NEW     00000", "XYZ     00000"}));
}

TEST_F(RecordFileTest, DeleteErasesTheKeyOfTheStoredVersion) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  ASSERT_TRUE(Add(*f, "def"));
  f->RefNr = RefOf(*f, "ABC     00000");
  ASSERT_TRUE(f->ReadRecord());
  f->Rec.SetCode("def");  // changed in the buffer, but not stored
  ASSERT_TRUE(f->DeleteRecord());
  EXPECT_EQ(Keys(*f), (std::vector<std::string>{"DEF     00000"}));
  EXPECT_EQ(f->FileUsedRecs(), 1);
  EXPECT_EQ(f->FileFreeRecs(), 1);
}

TEST_F(RecordFileTest, NextKeyPastTheEndAnswersFalseSilently) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  const std::string messageLine = MessageLine();
  ASSERT_TRUE(f->ClearKey(1));
  EXPECT_TRUE(f->NextRecord(1, f->RecBuf));
  EXPECT_EQ(f->Rec.Code(), "abc");
  EXPECT_FALSE(f->NextRecord(1, f->RecBuf));
  EXPECT_EQ(f->LastError(), engine::status::kNoNextKey);
  EXPECT_EQ(MessageLine(), messageLine);
  EXPECT_TRUE(vc().Beeps().empty());
  EXPECT_EQ(vc().Bells(), 0);
}

TEST_F(RecordFileTest, UncleanPreviousEndRebuildsWithProgressThenOpens) {
  {
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    for (const char* code : {"c", "a", "b"}) ASSERT_TRUE(Add(*f, code));
    f->Done();
  }
  // As a crash leaves it: the UpdateMark set, the index stale.
  std::string dat = *FileBytes("AR.DAT");
  dat[engine::kUpdateMarkOffset] = 1;
  WriteBytes("AR.DAT", dat);
  vc().Screen().WriteText(24, 1, "row 24 stays", 0x5F);
  vc().Screen().WriteText(25, 1, "row 25 stays", 0x5F);
  const std::string before = vc().Dump();

  // What the message line shows while the records are copied into the new data file: the
  // display is put up when the key number changes and then at its refresh rate, not for
  // every record (the virtual clock stands still meanwhile).
  std::vector<std::string> shown;
  files().Watch(Kind::kWrite, ".DAT", [&] { shown.push_back(MessageLine()); });
  auto f = ArcaFile::Create(machine());
  files().Disarm();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_FALSE(f->Rebuilding());
  auto wasShown = [&shown](int keyNr, int32_t read, int32_t written) {
    return std::find(shown.begin(), shown.end(),
                     ui::PadToWidth(RebuildProgressText(keyNr, read, written), 80)) != shown.end();
  };
  EXPECT_TRUE(wasShown(0, 1, 1));
  EXPECT_FALSE(wasShown(0, 2, 2));
  EXPECT_EQ(Keys(*f),
            (std::vector<std::string>{"A       00000", "B       00000", "C       00000"}));
  EXPECT_EQ(vc().Dump(), before);  // the two bottom rows were put back
  // The progress display stays installed; it writes the message line once the refresh is due.
  ASSERT_TRUE(engine::RebuildProgress);
  engine::RebuildProgress(1, 3, 2, f->RecBuf, 239);
  EXPECT_NE(MessageLine(), ui::PadToWidth(RebuildProgressText(1, 3, 2), 80));
  vc().AdvanceMs(platform::kProgressRefreshMs);
  engine::RebuildProgress(1, 3, 2, f->RecBuf, 239);
  EXPECT_EQ(MessageLine(), ui::PadToWidth(RebuildProgressText(1, 3, 2), 80));
  f->Done();

  // A missing index is rebuilt the same way.
  std::filesystem::remove("AR.IX");
  f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Keys(*f).size(), 3u);
  f->Done();

  // So is a leftover log that cannot be rolled back (a record of tag 0 is no log record):
  // the open refuses it with 10180, and the rebuild keeps every record.
  WriteBytes("AR.DIA", std::string(5, '\0'));
  f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(Keys(*f).size(), 3u);
}

// A crash between a pack's swap of the names and the removal of the old file leaves that old
// file as AR$.DAT or AR$.IX beside a sound, clean pair; it still holds the records the pack
// dropped. The next start removes it and opens the pair as it is.
TEST_F(RecordFileTest, OldFilesLeftBesideACleanPairGoAtTheNextStart) {
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "AR$.DAT and AR$.IX" : "AR$.DAT");
    for (const char* name : {"AR.DAT", "AR.IX", "AR$.DAT", "AR$.IX"}) std::filesystem::remove(name);
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    for (const char* code : {"a", "b"}) ASSERT_TRUE(Add(*f, code));
    f->Done();
    WriteBytes("AR$.DAT", *FileBytes("AR.DAT"));
    if (both) WriteBytes("AR$.IX", *FileBytes("AR.IX"));
    f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsOpen());
    EXPECT_FALSE(std::filesystem::exists("AR$.DAT"));
    EXPECT_FALSE(std::filesystem::exists("AR$.IX"));
    EXPECT_EQ(Keys(*f), (std::vector<std::string>{"A       00000", "B       00000"}));
    f->Done();
  }
}

TEST_F(RecordFileTest, FileThatStillCannotBeOpenedAfterItsRebuildIsASystemError) {
  {
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Add(*f, "a"));
    f->Done();
  }
  std::filesystem::remove("AR.IX");  // rebuilt at the next start
  // Once the last key is entered, the next read of AR.DAT is the reopen: the index is gone
  // again by then, so the reopen finds the file as damaged as before.
  const std::string lastProgress = ui::PadToWidth(RebuildProgressText(1, 1, 1), 80);
  files().Watch(Kind::kRead, ".DAT", [&] {
    if (MessageLine() == lastProgress) std::filesystem::remove("AR.IX");
  });
  // Not a quiet end that looks like a normal one: the window, then exit code 1.
  const SystemErrorSeen seen = SystemErrorOf([&] { ArcaFile::Create(machine()); });
  EXPECT_EQ(seen.code, 1);
  EXPECT_NE(seen.title.find(" System Error - Opening File "), std::string::npos) << seen.title;
  EXPECT_NE(seen.text.find("AR.DAT, Open,  Error: 10010"), std::string::npos) << seen.text;
}

TEST(RebuildProgressTextTest, ColumnsOfTwoSixAndSix) {
  EXPECT_EQ(RebuildProgressText(0, 5, 3),
            "Working on key --> 0    records read --> 5        written --> 3     ");
  EXPECT_EQ(RebuildProgressText(12, 123456, 1234567),
            "Working on key --> 12   records read --> 123456   written --> 123456");
  EXPECT_EQ(RebuildProgressText(123, 0, 0).substr(19, 5), "12   ");
}

// --- lock conflicts ---------------------------------------------------------------------------

constexpr const char* kLockPrompt = " AR.DAT  File Is Locked By Another User. Press ESC";

TEST_F(RecordFileTest, ConflictIsRetriedTenTimesThenPromptedAgainUntilEsc) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  const int reads = files().Calls(Kind::kRead, ".DAT");
  const uint64_t delayed = vc().DelayedMs();
  files().Fail(Kind::kRead, ".DAT", ENXIO);  // drive not ready: class 2

  int prompts = 0;
  vc().OnWait([&] {
    ++prompts;
    EXPECT_EQ(files().Calls(Kind::kRead, ".DAT") - reads, 11);  // the call and 10 retries
    EXPECT_EQ(vc().DelayedMs() - delayed, 100u);                // 10 ms before each retry
    EXPECT_EQ(MessageLine(), ui::PadToWidth(kLockPrompt, 80));
    EXPECT_EQ(vc().Attr(25, 2), 0x1E);
    vc().Keys("x");  // any key but Esc: another round
  });
  vc().OnWait([&] {
    ++prompts;
    EXPECT_EQ(files().Calls(Kind::kRead, ".DAT") - reads, 22);
    EXPECT_EQ(vc().DelayedMs() - delayed, 200u);
    vc().Keys("Esc");
  });
  EXPECT_FALSE(f->GetRec(f->RecBuf));
  EXPECT_TRUE(f->GaveUp());
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(f->LastError(), engine::status::kDriveNotReady);
  EXPECT_EQ(MessageLine(), ui::PadToWidth(kLockPrompt, 80));  // stays after the answer
}

// The file works on the machine it is made on and nowhere else: with another console installed
// (its own files, clock, keyboard and sound), the records, the index and a pack's new files,
// the waits before the retries, the answer to the lock prompt and the system error's bell and
// Enter all go to the file's machine, and nothing to the installed one.
TEST_F(RecordFileTest, EverythingGoesThroughTheMachineTheFileIsMadeOn) {
  platform::FaultFileSystem installedFiles(platform::PosixFiles());
  platform::VirtualConsole installed;
  installed.SetFiles(&installedFiles);
  const platform::ScopedPlatform use(&installed.platform());

  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  ASSERT_TRUE(f->Rebuild(f->RecBuf));
  EXPECT_EQ(Keys(*f), std::vector<std::string>{"ABC     00000"});

  const uint64_t delayed = vc().DelayedMs();
  files().Fail(Kind::kRead, ".DAT", ENXIO);
  vc().OnWait([&] { vc().Keys("Esc"); });
  EXPECT_FALSE(f->GetRec(f->RecBuf));
  EXPECT_TRUE(f->GaveUp());
  EXPECT_EQ(vc().DelayedMs() - delayed, 100u);
  files().Disarm();

  vc().OnWait([&] { vc().Keys("Enter"); });
  EXPECT_EQ(ExitCodeOf([&] { f->ReportError(system_error::kReadingFile, "GetRec"); }), 1);
  EXPECT_EQ(vc().Bells(), 1);

  for (int op = 0; op < static_cast<int>(platform::FileOp::kCount); ++op)
    EXPECT_EQ(installedFiles.Calls(static_cast<platform::FileOp>(op)), 0) << "file op " << op;
  EXPECT_EQ(installed.DelayedMs(), 0u);
  EXPECT_EQ(installed.Bells(), 0);
}

TEST_F(RecordFileTest, ConflictThatClearsAfterThePromptSucceeds) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  const int32_t ref = f->RefNr;
  f->Rec.Clear();
  files().Fail(Kind::kRead, ".DAT", ENXIO);
  vc().OnWait([&] {
    files().Disarm();
    vc().Keys("Enter");
  });
  EXPECT_TRUE(f->GetRec(f->RecBuf));
  EXPECT_FALSE(f->GaveUp());
  EXPECT_EQ(f->RefNr, ref);
  EXPECT_EQ(f->Rec.Code(), "abc");
  EXPECT_EQ(f->RetryCount(), 0);
}

// The main list's walk over a key: each browse call goes through the retry loop (a conflict
// prompted, retried or given up on without a report), answers found or the end of the index,
// and raises any other failure in the list's words. Each run starts on a reopened file, so
// that the first call reads the index from the disk.
TEST_F(RecordFileTest, BrowseWalksAKeyThroughTheRetryLoop) {
  using Browse = RecordFile::Browse;
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  for (const char* code : {"abc", "def", "ghi"}) ASSERT_TRUE(Add(*f, code));
  auto reopen = [&] {
    f->Done();
    f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
  };
  engine::RefNr ref = 0;
  std::string key;

  reopen();
  files().Fail(Kind::kRead, ".IX", ENXIO);  // drive not ready: class 2
  int prompts = 0;
  vc().OnWait([&] {
    ++prompts;
    files().Disarm();
    vc().Keys("Enter");
  });
  EXPECT_EQ(f->BrowseEdge(1, 1, ref, key), Browse::kFound);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(key, "ABC     00000");
  const engine::RefNr first = ref;
  EXPECT_EQ(f->BrowseStep(1, 1, ref, key), Browse::kFound);
  EXPECT_EQ(key, "DEF     00000");
  const engine::RefNr second = ref;
  EXPECT_EQ(f->BrowseStep(1, 1, ref, key), Browse::kFound);
  EXPECT_EQ(key, "GHI     00000");
  EXPECT_EQ(f->BrowseStep(1, 1, ref, key), Browse::kEnd);
  EXPECT_EQ(f->BrowseEdge(1, -1, ref, key), Browse::kFound);
  EXPECT_EQ(key, "GHI     00000");
  EXPECT_EQ(f->BrowseStep(1, -1, ref, key), Browse::kFound);
  EXPECT_EQ(ref, second);
  EXPECT_EQ(f->BrowseStep(1, -1, ref, key), Browse::kFound);
  EXPECT_EQ(f->BrowseStep(1, -1, ref, key), Browse::kEnd);
  key = "E";
  EXPECT_EQ(f->BrowseSeek(1, ref, key), Browse::kFound);
  EXPECT_EQ(key, "GHI     00000");
  EXPECT_EQ(f->BrowseEdge(1, 1, ref, key), Browse::kFound);  // from anywhere
  EXPECT_EQ(ref, first);
  key = "Z";
  EXPECT_EQ(f->BrowseSeek(1, ref, key), Browse::kEnd);
  // An entry that is gone gives its neighbour in the direction asked.
  ref = first;
  key = "ABC     00001";
  EXPECT_EQ(f->BrowseFind(1, -1, ref, key), Browse::kFound);
  EXPECT_EQ(key, "ABC     00000");
  ref = 0;
  key = "Z";
  EXPECT_EQ(f->BrowseFind(1, 1, ref, key), Browse::kEnd);
  EXPECT_EQ(vc().Bells(), 0);

  reopen();
  files().Fail(Kind::kRead, ".IX", ENXIO);
  vc().OnWait([&] { vc().Keys("Esc"); });
  EXPECT_EQ(f->BrowseEdge(1, 1, ref, key), Browse::kGaveUp);
  EXPECT_TRUE(f->GaveUp());
  files().Disarm();

  reopen();
  files().Fail(Kind::kRead, ".IX", EIO);  // a general failure: 10140, class 4
  const SystemErrorSeen seen = SystemErrorOf([&] { f->BrowseEdge(1, -1, ref, key); });
  EXPECT_NE(seen.title.find(" System Error - Reading File "), std::string::npos) << seen.title;
  EXPECT_NE(seen.text.find("  AR.DAT, PrevKey KeyNr = 1,  Error: 10140  "), std::string::npos)
      << seen.text;
}

// Giving up at the data-file step of a record operation leaves data file and index as they
// were, and the lock released.
struct GiveUpCase {
  const char* name;
  std::function<bool(ArcaFile&)> operation;
};

TEST_F(RecordFileTest, GivingUpLeavesNothingHalfWritten) {
  const GiveUpCase cases[] = {
      {"add",
       [](ArcaFile& f) {
         f.Rec = Record("new");
         f.RefNr = 0;
         return f.AddRecord();
       }},
      {"modify",
       [](ArcaFile& f) {
         f.RefNr = RefOf(f, "ABC     00000");
         if (!f.ReadRecord()) return true;
         f.Rec.SetCode("changed");
         return f.ModifyRecord();
       }},
      {"delete",
       [](ArcaFile& f) {
         f.RefNr = RefOf(f, "ABC     00000");
         if (!f.ReadRecord()) return true;
         return f.DeleteRecord();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("AR.DAT");
    std::filesystem::remove("AR.IX");
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Add(*f, "abc", "kept"));
    const std::vector<std::string> keys = Keys(*f);

    files().Fail(Kind::kWrite, ".DAT", ENXIO);
    vc().OnWait([&] { vc().Keys("Esc"); });
    EXPECT_FALSE(c.operation(*f));
    EXPECT_TRUE(f->GaveUp());
    files().Disarm();

    EXPECT_EQ(Keys(*f), keys);
    EXPECT_EQ(f->FileUsedRecs(), 1);
    f->RefNr = RefOf(*f, "ABC     00000");
    ASSERT_TRUE(f->ReadRecord());
    EXPECT_EQ(f->Rec.Code(), "abc");
    EXPECT_EQ(f->Rec.Description(), "kept");
    f->Done();
    // And so it stays on disk.
    f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Keys(*f), keys);
    EXPECT_EQ(f->FileUsedRecs(), 1);
    f->Done();
  }
}

// --- engine failures ----------------------------------------------------------------------------

TEST_F(RecordFileTest, ReadFailureEndsWithTheReadingFileWindow) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  files().Fail(Kind::kRead, ".DAT", EIO);  // a general failure: 10140, class 4
  const SystemErrorSeen seen = SystemErrorOf([&] { f->GetRec(f->RecBuf); });
  EXPECT_EQ(seen.code, 1);
  EXPECT_NE(seen.title.find(" System Error - Reading File "), std::string::npos) << seen.title;
  EXPECT_NE(seen.text.find("  AR.DAT, GetRec,  Error: 10140  "), std::string::npos) << seen.text;
  EXPECT_FALSE(f->IsOpen());  // the shutdown closed its FileBlock
}

// A read that finds the index damaged would fail the same way at every start, though the data
// file is sound: the shutdown keeps the UpdateMark, and the next start rebuilds the index from
// the data file with every record. A read failure of the disk says nothing about the files:
// the mark stays clear and the next start opens them as they are.
TEST_F(RecordFileTest, ReadThatFindsTheIndexDamagedIsRebuiltAtTheNextStart) {
  struct Case {
    const char* name;
    // Damages the closed AR.IX (its first tree page, the only one) or arms a fault.
    std::function<void(engine::PageView&)> damage;
    int readError;  // errno of every AR.DAT read once the file is open again, or 0
    const char* text;
    int markAfter;
    bool freeSecond = false;  // slot 2 (record b) freed in the data file, its key left
  };
  const Case cases[] = {
      {"page that holds no entries", [](engine::PageView& p) { p.SetCount(0); }, 0,
       "AR.DAT, NextKey KeyNr = 1,  Error: 10010", 1},
      {"page that holds more than it can", [](engine::PageView& p) { p.SetCount(99); }, 0,
       "AR.DAT, NextKey KeyNr = 1,  Error: 10010", 1},
      {"entry beyond the data file",
       [](engine::PageView& p) { engine::entry::SetRefNr(p.Entry(1), 77); }, 0,
       "AR.DAT, GetRec,  Error: 10070", 1},
      {"entry naming slot 0", [](engine::PageView& p) { engine::entry::SetRefNr(p.Entry(1), 0); },
       0, "AR.DAT, GetRec,  Error: 10135", 1},
      {"entry naming slot -2", [](engine::PageView& p) { engine::entry::SetRefNr(p.Entry(1), -2); },
       0, "AR.DAT, GetRec,  Error: 10135", 1},
      {"entry naming a free slot", nullptr, 0, "AR.DAT, GetRec,  Error: 10010", 1, true},
      {"disk that fails a read", nullptr, EIO, "AR.DAT, GetRec,  Error: 10140", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"AR.DAT", "AR.IX"}) std::filesystem::remove(name);
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    for (const char* code : {"a", "b", "c"}) ASSERT_TRUE(Add(*f, code));
    if (c.freeSecond) {
      engine::DeleteRec(f->Block, 2);
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    }
    f->Done();
    if (c.damage) {
      std::string ix = *FileBytes("AR.IX");
      const int32_t row = engine::PageLenFor(kCodeKeyLen);
      ASSERT_GE(ix.size(), static_cast<size_t>(2 * row));
      engine::PageView page(reinterpret_cast<uint8_t*>(ix.data()) + row, kCodeKeyLen);
      c.damage(page);
      WriteBytes("AR.IX", ix);
    }
    f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsOpen());
    if (c.readError != 0) files().Fail(Kind::kRead, ".DAT", c.readError);
    const SystemErrorSeen seen = SystemErrorOf([&] {
      f->ClearKey(1);
      while (f->NextKey(1)) f->GetRec(f->RecBuf);
    });
    EXPECT_EQ(seen.code, 1);
    EXPECT_NE(seen.title.find(" System Error - Reading File "), std::string::npos) << seen.title;
    EXPECT_NE(seen.text.find(c.text), std::string::npos) << seen.text;
    Restart();
    EXPECT_EQ(UpdateMarkOnDisk(), c.markAfter);

    const SystemErrorSeen next = SystemErrorOf([&] { f = ArcaFile::Create(machine()); });
    ASSERT_EQ(next.code, -1) << next.text;
    ASSERT_NE(f, nullptr);
    const std::vector<std::string> all = {"A       00000", "B       00000", "C       00000"};
    const std::vector<std::string> withoutB = {"A       00000", "C       00000"};
    EXPECT_EQ(Keys(*f), c.freeSecond ? withoutB : all);
    f->Done();
    EXPECT_EQ(UpdateMarkOnDisk(), 0);
  }
}

TEST_F(RecordFileTest, FailingAddKeyIsASystemErrorAndTheRecordSurvivesTheNextStart) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "abc"));
  f->Done();
  f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);

  // The index cannot be written any more; the data file can.
  files().Fail(Kind::kWrite, ".IX", EIO);
  std::string text;
  vc().OnWait([&] {
    text = vc().RowText(11);
    vc().Keys("Enter");
  });
  f->Rec = Record("new");
  f->RefNr = 0;
  // Enough records that the new key needs index pages written.
  int code = -1;
  for (int i = 0; i < 200 && code == -1; ++i) {
    code = ExitCodeOf([&] {
      f->Rec = Record("k" + std::to_string(i));
      f->RefNr = 0;
      ASSERT_TRUE(f->AddRecord());
    });
  }
  ASSERT_EQ(code, 1);
  EXPECT_NE(text.find("AR.DAT, FileAddKey KeyNr 1,  Error: 10140"), std::string::npos) << text;
  const std::string failedCode = f->Rec.Code();

  // The system-error shutdown closed the files without clearing the mark.
  Restart();
  EXPECT_EQ(UpdateMarkOnDisk(), 1);

  const SystemErrorSeen seen = SystemErrorOf([&] { f = ArcaFile::Create(machine()); });
  ASSERT_EQ(seen.code, -1) << seen.text;  // rebuilds: the record whose key failed has it now
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> keys = Keys(*f);
  EXPECT_EQ(static_cast<int32_t>(keys.size()), f->FileUsedRecs());
  EXPECT_NE(std::find(keys.begin(), keys.end(), CodeKey(failedCode, 0)), keys.end());
}

}  // namespace
}  // namespace tres::access
