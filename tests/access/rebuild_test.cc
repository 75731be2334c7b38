#include "access/rebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "engine/inspect.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/fault_files.h"
#include "support/access_fixture.h"

namespace tres::access {
namespace {

using tres::testing::NamedFaultFiles;
using Kind = NamedFaultFiles::Kind;
using testing::AccessTest;
namespace st = engine::status;

struct ProgressCall {
  int keyNr;
  int32_t read, written;
  bool operator==(const ProgressCall&) const = default;
};

class RebuildTest : public AccessTest {
 protected:
  // AR made directly through the engine, with the given records (no keys entered): the state
  // the rebuild starts from does not depend on the index.
  static void MakeAr(const std::vector<VaultRecord>& records) {
    const engine::KeyDescription key{13, false};
    engine::MakeFileBlock("AR", 239, 1, std::span(&key, 1));
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, "AR");
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    for (const auto& r : records) {
      engine::RefNr ref = 0;
      engine::AddRec(fb, ref, r.Bytes());
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    }
    engine::CloseFileBlock(fb);
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  }

  static KeyDescriptorTable Table() {
    KeyDescriptorTable t{};
    t[0] = {13, false};
    return t;
  }

  // RebuildFileBlock("AR") with the CodeKey callback; the progress calls are recorded, and
  // `onProgress` may act on each (and fail it).
  std::vector<ProgressCall> Run(std::function<void(const ProgressCall&)> onProgress = nullptr) {
    std::vector<ProgressCall> calls;
    engine::RebuildProgress = [&](int keyNr, int32_t read, int32_t written, const void*, int32_t) {
      calls.push_back({keyNr, read, written});
      if (onProgress) onProgress(calls.back());
    };
    RebuildFileBlock(platform::FilesOf(machine()), "AR", 239, 1, Table(),
                     [](const uint8_t* rec, int) { return CodeKey(rec); });
    engine::RebuildProgress = nullptr;
    return calls;
  }

  // Keys of AR through the engine: (key, RefNr) in order.
  static std::vector<std::pair<std::string, int32_t>> IndexOf(engine::FileBlockHandle fb) {
    std::vector<std::pair<std::string, int32_t>> out;
    engine::ClearKey(fb, 1);
    engine::RefNr ref = 0;
    std::string key;
    for (;;) {
      engine::NextKey(fb, 1, ref, key);
      if (!engine::NetIsamOK) break;
      out.emplace_back(key, ref);
    }
    return out;
  }
};

// Two unique keys, both with a duplicate. The records go to the new file in key-1 order (ax,
// az, by, cy): az, the second "a" read, is set aside before anything is written, so the new
// file holds ax, by, cy as 1 to 3; key 2 then removes cy (the second "y") and erases its key-1
// entry. The report holds both blocks in that order, and the written counts stay at the keys
// entered.
TEST_F(RebuildTest, DuplicatesOfSeveralKeysAreRemovedKeyByKey) {
  KeyDescriptorTable table{};
  table[0] = {1, false};
  table[1] = {1, false};
  {
    engine::MakeFileBlock("AR", 30, 2, std::span(table.data(), 2));
    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, "AR");
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    for (const char* keys : {"ax", "by", "az", "cy"}) {
      std::vector<uint8_t> rec(30, 0);
      rec[4] = static_cast<uint8_t>(keys[0]);
      rec[5] = static_cast<uint8_t>(keys[1]);
      engine::RefNr ref = 0;
      engine::AddRec(fb, ref, rec.data());
    }
    engine::CloseFileBlock(fb);
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  }
  std::vector<ProgressCall> calls;
  engine::RebuildProgress = [&](int keyNr, int32_t read, int32_t written, const void*, int32_t) {
    calls.push_back({keyNr, read, written});
  };
  RebuildFileBlock(platform::FilesOf(machine()), "AR", 30, 2, table,
                   [](const uint8_t* rec, int keyNr) {
                     return std::string(1, static_cast<char>(rec[3 + keyNr]));
                   });
  engine::RebuildProgress = nullptr;
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_EQ(std::vector<ProgressCall>(calls.begin() + 4, calls.end()),
            (std::vector<ProgressCall>{
                {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 1}, {2, 2, 2}, {2, 3, 2}}));
  const std::string msg = *FileBytes("AR.MSG");
  const size_t first = msg.find("Key a\r\nwith Number 1 duplicate!");
  const size_t second = msg.find("Key y\r\nwith Number 2 duplicate!");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  engine::FileBlockHandle fb{};
  engine::OpenFileBlock(fb, "AR");
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_EQ(engine::UsedRecs(fb), 2);
  for (int k = 1; k <= 2; ++k) {
    engine::ClearKey(fb, k);
    std::vector<engine::RefNr> refs;
    engine::RefNr ref = 0;
    std::string key;
    for (engine::NextKey(fb, k, ref, key); engine::NetIsamOK; engine::NextKey(fb, k, ref, key))
      refs.push_back(ref);
    EXPECT_EQ(refs, (std::vector<engine::RefNr>{1, 2})) << "key " << k;
  }
  engine::CloseFileBlock(fb);
  EXPECT_EQ(engine::VerifyFileBlock(platform::FilesOf(machine()), "AR").outcome,
            engine::VerifyResult::kSound);
}

TEST_F(RebuildTest, PackDropsFreeSlotsAndRenumbersDensely) {
  {
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    for (const char* code : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(Add(*f, code));
    for (const char* key : {"B       00000", "D       00000"}) {
      f->ClearKey(1);
      while (f->NextKey(1) && f->CurKey != key) {
      }
      ASSERT_TRUE(f->ReadRecord());
      ASSERT_TRUE(f->DeleteRecord());
    }
    f->Done();
  }
  const auto calls = Run();
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_EQ(
      calls,
      (std::vector<ProgressCall>{
          {0, 1, 1}, {0, 2, 1}, {0, 3, 2}, {0, 4, 2}, {0, 5, 3}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}}));
  EXPECT_FALSE(Exists("AR.SAV"));
  EXPECT_FALSE(Exists("AR.MSG"));
  EXPECT_EQ(std::filesystem::file_size("AR.DAT"), 4u * 239);

  engine::FileBlockHandle fb{};
  engine::OpenFileBlock(fb, "AR");
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_EQ(engine::UsedRecs(fb), 3);
  EXPECT_EQ(engine::FreeRecs(fb), 0);
  EXPECT_EQ(IndexOf(fb), (std::vector<std::pair<std::string, int32_t>>{
                             {"A       00000", 1}, {"C       00000", 2}, {"E       00000", 3}}));
  engine::CloseFileBlock(fb);
}

// The new data file takes the records in key order, whatever order the old file (or an
// import) had them in, so that the list and the report read it front to back: slot i holds
// the i-th key's record, with every byte as read (then transformed, where a transform is
// given; an import's records are taken as handed in).
struct KeyOrderCase {
  const char* name;
  std::vector<const char*> old, given;
  bool transform;
  std::vector<const char*> expected;
};

TEST_F(RebuildTest, TheNewDataFileHoldsTheRecordsInKeyOrder) {
  const KeyOrderCase cases[] = {
      {"added out of order", {"m", "c", "x", "a", "q"}, {}, false, {"a", "c", "m", "q", "x"}},
      {"in order but one",
       {"a", "b", "c", "z", "d", "e"},
       {},
       false,
       {"a", "b", "c", "d", "e", "z"}},
      {"an import's records among the file's",
       {"m", "c"},
       {"z", "b", "d"},
       false,
       {"b", "c", "d", "m", "z"}},
      {"transformed on the way", {"q", "b", "k"}, {"a"}, true, {"a", "b", "k", "q"}},
  };
  for (const KeyOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"AR.DAT", "AR.IX"}) std::filesystem::remove(name);
    std::vector<VaultRecord> old;
    for (const char* code : c.old) old.push_back(Record(code, 0, "old"));
    MakeAr(old);
    std::vector<uint8_t> given;
    for (const char* code : c.given) {
      const VaultRecord r = Record(code, 0, "given");
      given.insert(given.end(), r.Bytes(), r.Bytes() + 239);
    }
    RebuildTransform transform;
    if (c.transform) transform = [](uint8_t* rec) { rec[200] ^= 0x5A; };
    RebuildFileBlock(
        platform::FilesOf(machine()), "AR", 239, 1, Table(),
        [](const uint8_t* rec, int) { return CodeKey(rec); }, transform, given);
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;

    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, "AR");
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    EXPECT_EQ(engine::FreeRecs(fb), 0);
    const auto index = IndexOf(fb);
    ASSERT_EQ(index.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(c.expected[i]);
      EXPECT_EQ(index[i].second, static_cast<int32_t>(i + 1));
      VaultRecord stored;
      engine::GetRec(fb, static_cast<engine::RefNr>(i + 1), stored.Bytes());
      const bool wasGiven = std::find_if(c.given.begin(), c.given.end(), [&](const char* g) {
                              return std::string(g) == c.expected[i];
                            }) != c.given.end();
      VaultRecord expected = Record(c.expected[i], 0, wasGiven ? "given" : "old");
      if (c.transform && !wasGiven) expected.Bytes()[200] ^= 0x5A;
      EXPECT_EQ(stored, expected);
    }
    engine::CloseFileBlock(fb);
  }
}

TEST_F(RebuildTest, PackThroughTheRecordFileReopensAndRestoresTheBottomRows) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Add(*f, "a"));
  ASSERT_TRUE(Add(*f, "b"));
  vc().Screen().WriteText(24, 1, "function keys", 0x5F);
  const std::string before = vc().Dump();
  std::vector<uint8_t> work(239, 0xAA);
  ASSERT_TRUE(f->Rebuild(work.data()));
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_EQ(work, std::vector<uint8_t>(239, 0));
  EXPECT_EQ(Keys(*f), (std::vector<std::string>{"A       00000", "B       00000"}));
  EXPECT_TRUE(engine::RebuildProgress);
}

// A link planted under the report's name never makes the rebuild write another file.
TEST_F(RebuildTest, LinkPlantedAsTheDuplicateReportIsNotFollowed) {
  MakeAr({Record("dup", 0, "one"), Record("DUP", 0, "two")});
  {
    std::ofstream victim("victim");
    victim << "precious";
  }
  ASSERT_EQ(symlink("victim", "AR.MSG"), 0);
  Run();
  std::ifstream in("victim");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious");
  std::filesystem::remove("AR.MSG");
}

TEST_F(RebuildTest, EmptyFileStaysEmpty) {
  MakeAr({});
  const auto calls = Run();
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(std::filesystem::file_size("AR.DAT"), 239u);
  EXPECT_FALSE(Exists("AR.SAV"));
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FileUsedRecs(), 0);
  EXPECT_TRUE(Keys(*f).empty());
}

// The dump of a removed record reaches the disk, name and contents, before the old files that
// held the record go: a power loss right after the rebuild keeps the report whole.
TEST_F(RebuildTest, TheDuplicateReportIsDurableBeforeTheOldFilesGo) {
  MakeAr({Record("dup", 0, "one"), Record("DUP", 0, "two")});
  platform::FaultFileSystem disk(files());
  disk.PassSyncs(false);
  vc().SetFiles(&disk);
  disk.TrackDurability(true);
  Run();
  EXPECT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  const auto report = FileBytes("AR.MSG");
  disk.PowerLossNow();
  disk.Restore();
  vc().SetFiles(&files());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(FileBytes("AR.MSG"), report);
}

TEST_F(RebuildTest, DuplicateKeysGoToTheReportFileByteForByte) {
  // Scrambled fields may hold any byte, line ends and zeros included.
  const VaultRecord first = Record("dup", 0, std::string("\r\n\0x", 4), "one");
  const VaultRecord second = Record("DUP", 0, "two", std::string("\x1A\r\0", 3));
  const VaultRecord third = Record("Dup", 0, "three");
  MakeAr({first, Record("x"), second, third});
  const auto calls = Run();
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  // Key phase: the removed records never reached the new file (it has no free slot).
  EXPECT_EQ(std::vector<ProgressCall>(calls.end() - 3, calls.end()),
            (std::vector<ProgressCall>{{0, 4, 4}, {1, 1, 1}, {1, 2, 2}}));

  auto block = [](const VaultRecord& r) {
    return "Key DUP     00000\r\nwith Number 1 duplicate!\r\nDump follows\r\n" +
           std::string(reinterpret_cast<const char*>(r.Bytes()), 239) + "\r\n";
  };
  EXPECT_EQ(FileBytes("AR.MSG"), block(second) + block(third));
  struct stat sb;
  ASSERT_EQ(stat("AR.MSG", &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  // The first in file order keeps its key; the others are gone from the data file too.
  engine::FileBlockHandle fb{};
  engine::OpenFileBlock(fb, "AR");
  ASSERT_TRUE(engine::NetIsamOK);
  EXPECT_EQ(engine::UsedRecs(fb), 2);
  EXPECT_EQ(engine::FreeRecs(fb), 0);
  EXPECT_EQ(IndexOf(fb), (std::vector<std::pair<std::string, int32_t>>{{"DUP     00000", 1},
                                                                       {"X       00000", 2}}));
  VaultRecord kept;
  engine::GetRec(fb, 1, kept.Bytes());
  EXPECT_EQ(kept, first);
  engine::CloseFileBlock(fb);
}

TEST_F(RebuildTest, TruncatedLastSlotIsDroppedAsEndOfFile) {
  MakeAr({Record("a"), Record("b"), Record("c")});
  std::filesystem::resize_file("AR.DAT", 4 * 239 - 10);
  const auto calls = Run();
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  EXPECT_EQ(calls.back(), (ProgressCall{1, 2, 2}));
  EXPECT_EQ(std::filesystem::file_size("AR.DAT"), 3u * 239);
}

// Adds through a writable mapping grow the data file ahead of them, so that the adds after
// the first are stores instead of write calls. The room is never a slot: a read of the slot
// behind the last record is short, a kill leaves it behind the records and the rebuild
// neither counts nor keeps it, a clean close cuts it off; a free slot at the end stays one.
TEST_F(RebuildTest, RoomGrownAheadOfTheAddsIsNoSlot) {
  vc().SetFiles(&platform::PosixFiles());  // the fixture's layer has no mappings
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    MakeAr({Record("a"), Record("b")});
    engine::FileBlockHandle fb{};
    engine::OpenFileBlock(fb, "AR");
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    std::vector<uint8_t> buf(239);
    engine::GetRec(fb, 1, buf.data());  // maps the data file, as the list does
    constexpr int kAdds = 600;          // more than two rooms of 274 slots
    for (int i = 0; i < kAdds; ++i) {
      engine::RefNr ref = 0;
      engine::AddRec(fb, ref, Record("r" + std::to_string(i)).Bytes());
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    }
    engine::DeleteRec(fb, kAdds + 2);  // the last record: its slot stays, free
    EXPECT_GT(std::filesystem::file_size("AR.DAT"), (kAdds + 3u) * 239);
    engine::GetRec(fb, kAdds + 2, buf.data());
    EXPECT_TRUE(engine::NetIsamOK);
    engine::GetRec(fb, kAdds + 3, buf.data());
    EXPECT_EQ(engine::NetIsamStatus, st::kShortRead);
    if (killed) {
      engine::AbandonAllFileBlocks();
      const auto calls = Run();
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
      // Every slot read once, the free one included, and none of the room.
      const auto copied = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const ProgressCall& c) { return c.keyNr == 0; });
      ASSERT_NE(copied, calls.rend());
      EXPECT_EQ(*copied, (ProgressCall{0, kAdds + 2, kAdds + 1}));
      EXPECT_EQ(calls.back(), (ProgressCall{1, kAdds + 1, kAdds + 1}));
      EXPECT_EQ(std::filesystem::file_size("AR.DAT"), (kAdds + 2u) * 239);
    } else {
      engine::CloseFileBlock(fb);
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
      EXPECT_EQ(std::filesystem::file_size("AR.DAT"), (kAdds + 3u) * 239);
    }
    engine::OpenFileBlock(fb, "AR");
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    EXPECT_EQ(engine::UsedRecs(fb), kAdds + 1);
    EXPECT_EQ(IndexOf(fb).size(), killed ? kAdds + 1u : 0u);  // no keys were entered
    engine::CloseFileBlock(fb);
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  }
  vc().SetFiles(&files());
}

// An earlier release moved the data file to AR.SAV at the start of a rebuild and then made
// AR.DAT afresh. Interrupted, it left AR.SAV alone, or beside a part of its copy, or beside an
// empty AR.DAT that the user went on adding to. The next start takes every record back in,
// each once, and AR.SAV goes.
struct Leftover {
  const char* name;
  std::vector<const char*> dat;  // codes in AR.DAT, or none: no AR.DAT
  bool marked;                   // AR.DAT left with its UpdateMark set
  std::vector<std::string> keys;
};

TEST_F(RebuildTest, SaveFileOfAnInterruptedRebuildIsTakenBackInAtTheNextStart) {
  const Leftover cases[] = {
      {"AR.SAV alone", {}, false, {"A       00000", "B       00000", "C       00000"}},
      {"AR.SAV and a part of its copy",
       {"a", "b"},
       true,
       {"A       00000", "B       00000", "C       00000"}},
      {"AR.SAV and an empty copy added to",
       {"z"},
       false,
       {"A       00000", "B       00000", "C       00000", "Z       00000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"AR.DAT", "AR.IX", "AR.SAV", "AR.MSG"}) std::filesystem::remove(name);
    MakeAr({Record("a"), Record("b"), Record("c")});
    std::filesystem::rename("AR.DAT", "AR.SAV");
    std::filesystem::remove("AR.IX");
    if (!c.dat.empty()) {
      std::vector<VaultRecord> records;
      for (const char* code : c.dat) records.push_back(Record(code));
      MakeAr(records);
      if (c.marked) WriteBytesAt("AR.DAT", 20, "\1");
    }
    auto f = ArcaFile::Create(machine());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Keys(*f), c.keys);
    EXPECT_EQ(f->FileUsedRecs(), static_cast<int32_t>(c.keys.size()));
    EXPECT_FALSE(Exists("AR.SAV"));
    EXPECT_FALSE(Exists("AR.MSG"));
    f->Done();
  }
}

TEST_F(RebuildTest, RefusalsBeforeAnythingIsTouched) {
  RebuildFileBlock(platform::FilesOf(machine()), "AR", 65536, 1, Table(),
                   [](const uint8_t*, int) { return std::string(); });
  EXPECT_EQ(engine::NetIsamStatus, st::kRebuildRecLenTooLarge);
  Run();  // no AR.DAT and no AR.SAV
  EXPECT_EQ(engine::NetIsamStatus, st::kRebuildDuplicates);
  EXPECT_FALSE(Exists("AR.DAT"));
}

// A fault anywhere in the rebuild, copy or key phase: the rebuild reports it, the new files
// built beside the old ones are gone, and AR.DAT and AR.IX are as they were, UpdateMark
// included: a Pack of a pair closed cleanly gives it back clean (a disk too full for the new
// copy must not make every later start rebuild, and fail), a rebuild of a marked pair leaves it
// marked, so the next start rebuilds from everything that was there.
struct RebuildFault {
  const char* name;
  std::vector<VaultRecord> records;
  std::function<bool(const ProgressCall&)> armAt;  // nullptr: armed before the rebuild
  std::function<void(NamedFaultFiles&)> arm;
  uint16_t status;
  std::vector<std::string> keysAfterRestart;
  bool failsEveryDataWrite = false;  // the old AR.DAT's mark cannot be cleared again either
};

TEST_F(RebuildTest, AFaultAnywhereLeavesTheOldFilesAsTheyWereMarkIncluded) {
  const auto abcd = std::vector<VaultRecord>{Record("a"), Record("b"), Record("c"), Record("d")};
  const std::vector<std::string> abcdKeys{"A       00000", "B       00000", "C       00000",
                                          "D       00000"};
  auto atCopied = [](int n) {
    return [n](const ProgressCall& c) { return c.keyNr == 0 && c.read == n; };
  };
  const RebuildFault faults[] = {
      {"write of the new data file", abcd, atCopied(2),
       [](NamedFaultFiles& fs) { fs.Fail(Kind::kWrite, ".DAT", EIO); }, 10140, abcdKeys, true},
      {"disk full in the new data file", abcd, atCopied(2),
       [](NamedFaultFiles& fs) { fs.Fail(Kind::kWrite, ".DAT", ENOSPC); }, 10075, abcdKeys, true},
      {"unreadable third slot of the old data file", abcd, nullptr,
       [](NamedFaultFiles& fs) { fs.FailAt(Kind::kRead, ".DAT", EIO, 3 * 239 + 100); }, 10140,
       abcdKeys},
      {"progress display refusing", abcd, atCopied(2),
       [](NamedFaultFiles&) { engine::NetIsamOK = false; }, st::kRebuildStopped, abcdKeys},
      {"write of the new index", abcd, atCopied(4),
       [](NamedFaultFiles& fs) { fs.Fail(Kind::kWrite, ".IX", EIO); }, 10140, abcdKeys},
      // The duplicate is reported, never written to the new data file; its header is.
      {"data-file write after the report of a duplicate",
       {Record("a"), Record("b"), Record("A")},
       nullptr,
       [](NamedFaultFiles& fs) {
         fs.Watch(Kind::kWrite, ".MSG", [&fs] { fs.Fail(Kind::kWrite, ".DAT", EIO); });
       },
       10140,
       {"A       00000", "B       00000"}},
      {"report of a duplicate",
       {Record("a"), Record("A")},
       nullptr,
       [](NamedFaultFiles& fs) { fs.Fail(Kind::kWrite, ".MSG", ENOSPC); },
       9500 + 101,
       {"A       00000"}},
  };
  // Every fault twice: on a pair closed cleanly (a Pack), then on a marked one (a start).
  for (size_t run = 0; run < 2 * std::size(faults); ++run) {
    const RebuildFault& fault = faults[run % std::size(faults)];
    const bool markedBefore = run >= std::size(faults);
    SCOPED_TRACE(std::string(fault.name) + (markedBefore ? ", marked before" : ", clean before"));
    for (const char* name : {"AR.DAT", "AR.IX", "AR.SAV", "AR.MSG"}) std::filesystem::remove(name);
    MakeAr(fault.records);
    Run();  // a sound pair to start from (a duplicate stays for the rebuild below)
    ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    if (fault.records.size() != fault.keysAfterRestart.size()) MakeAr(fault.records);
    std::filesystem::remove("AR.MSG");
    // A data file with a duplicate beside an index without it is no clean pair: only a start
    // that finds it marked rebuilds it.
    if (markedBefore || fault.records.size() != fault.keysAfterRestart.size())
      WriteBytesAt("AR.DAT", engine::kUpdateMarkOffset, "\1");
    auto data = FileBytes("AR.DAT");
    if (fault.failsEveryDataWrite) (*data)[engine::kUpdateMarkOffset] = 1;
    const auto index = FileBytes("AR.IX");
    if (!fault.armAt) fault.arm(files());
    Run([&](const ProgressCall& c) {
      if (fault.armAt && fault.armAt(c)) fault.arm(files());
    });
    files().Disarm();
    EXPECT_FALSE(engine::NetIsamOK);
    EXPECT_EQ(engine::NetIsamStatus, fault.status);
    EXPECT_EQ(engine::OpenFileBlockCount(), 0);
    EXPECT_EQ(FileBytes("AR.DAT"), data);
    EXPECT_EQ(FileBytes("AR.IX"), index);
    EXPECT_FALSE(Exists("AR$.DAT"));
    EXPECT_FALSE(Exists("AR$.IX"));

    auto f = ArcaFile::Create(machine());  // rebuilt at open when marked, else opened as it is
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Keys(*f), fault.keysAfterRestart);
    f->Done();
    EXPECT_EQ(engine::VerifyFileBlock(platform::FilesOf(machine()), "AR", false, true).outcome,
              engine::VerifyResult::kSound);
  }
}

}  // namespace
}  // namespace tres::access
