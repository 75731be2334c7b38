// --seal and --unseal on a vault with records, and what a sealed vault shows: the list rows,
// a damaged record in the list, at Enter and F3, in the report; the refusals.
#include "shell/seal_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "security/seal.h"
#include "shell/list_text.h"
#include "shell/record_texts.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

using security::SealState;

class SealCommandTest : public testing::ShellTest {
 protected:
  SealCommandTest() {
    security::ConfigRecord& c = security().settings;
    c.KeySeed = testing::kTestSeed;
    const uint32_t k1 = keys().key1, k2 = keys().key2;
    c.Question1 = security::Scramble("Colour?", k1);
    c.Answer1 = security::Scramble(security::Scramble("Alpha", k1), k2);
    c.Answer2 = security::Scramble(security::Scramble("Bravo", k1), k2);
    c.Answer3 = security::Scramble(security::Scramble("Charlie", k1), k2);
    WriteConfig(security::EncodeConfig(c));
    security::LoadConfig(machineFiles(), security().settings);
    settingsBefore_ = *FileBytes(security::kConfigFileName);
    Add("AAA", "first description", "first data");
    Add("BBB", "second description", "second data");
    Add("CCC", "third description", "third data");
    scrambled_ = RawRecords();
  }

  static void WriteConfig(const security::ConfigBytes& b) {
    std::ofstream(security::kConfigFileName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Every record's 239 bytes in key order.
  std::vector<std::string> RawRecords() {
    std::vector<std::string> out;
    access::VaultRecord rec;
    file().ClearKey(1);
    while (file().NextRecord(1, rec.Bytes()))
      out.emplace_back(reinterpret_cast<const char*>(rec.Bytes()), access::kVaultRecLen);
    return out;
  }

  // The command as main runs it after the sign-on; the line it leaves for standard output.
  std::string Run(SealCommand command) {
    CloseFile();
    platform::TakeExitMessages();
    RunSealCommand(vc().platform(), command, security::SealPolicy::ForTests(), security());
    std::string line;
    for (const auto& [toStderr, text] : platform::TakeExitMessages()) line += text;
    OpenFile();
    return line;
  }

  security::ConfigBytes Settings() {
    const std::string bytes = *FileBytes(security::kConfigFileName);
    security::ConfigBytes raw{};
    std::copy_n(bytes.begin(), raw.size(), raw.begin());
    return raw;
  }

  std::string settingsBefore_;
  std::vector<std::string> scrambled_;
};

TEST_F(SealCommandTest, SealingSealsEveryRecordAndKeepsNoAnswerAndUnsealingGivesThemBack) {
  // A second name for the settings file as it was: the file that held the answers keeps none
  // once it is replaced (its freed blocks would otherwise still hold them).
  ASSERT_EQ(link(security::kConfigFileName, "before.lnk"), 0);
  EXPECT_EQ(Run(SealCommand::kSeal), "3 records sealed");
  EXPECT_EQ(FileBytes("before.lnk")->substr(187, 183), std::string(183, '\0'));
  std::remove("before.lnk");
  const security::ConfigBytes sealed = Settings();
  EXPECT_EQ(security::StateOf(sealed), SealState::kSealed);
  EXPECT_EQ(std::string(sealed.begin() + 187, sealed.begin() + 370), std::string(183, '\0'));
  // The questions and the other settings as they were.
  EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 187), settingsBefore_.substr(0, 187));
  EXPECT_EQ(std::string(sealed.begin() + 370, sealed.begin() + 493),
            settingsBefore_.substr(370, 123));

  const std::vector<std::string> raw = RawRecords();
  ASSERT_EQ(raw.size(), 3u);
  const char* descriptions[] = {"first description", "second description", "third description"};
  for (size_t i = 0; i < raw.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(raw[i][139], 1);
    EXPECT_EQ(raw[i].substr(0, 13), scrambled_[i].substr(0, 13));      // code in clear
    EXPECT_EQ(raw[i].substr(135, 4), scrambled_[i].substr(135, 4));    // SeqNo in clear
    EXPECT_NE(raw[i].substr(13, 122), scrambled_[i].substr(13, 122));  // texts sealed
    EXPECT_EQ(raw[i].find(descriptions[i]), std::string::npos);
    access::VaultRecord rec;
    std::copy(raw[i].begin(), raw[i].end(), rec.Bytes());
    ASSERT_TRUE(OpenRecordTexts(rec, security()));
    EXPECT_EQ(rec.Description(), descriptions[i]);
  }
  // The list shows them as always.
  RecordBrowser& list = BuildList();
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "AAA");
    EXPECT_EQ(Trimmed(5, 15, 40), "second description");
    vc().Keys("Esc");
  });
  (void)list;
  ASSERT_TRUE(RunLoop());

  // Refused now: sealed already.
  security::LoadConfig(machineFiles(), security().settings);
  platform::TakeExitMessages();
  try {
    RefuseSealCommandIfDone(SealCommand::kSeal, security().settings);
    ADD_FAILURE() << "not refused";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  const auto refusal = platform::TakeExitMessages();
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].second, "tresorium: " + AlreadySealed());

  EXPECT_EQ(Run(SealCommand::kUnseal), "3 records unsealed");
  EXPECT_EQ(RawRecords(), scrambled_);  // byte for byte the scrambled records of before
  const security::ConfigBytes unsealed = Settings();
  EXPECT_EQ(security::StateOf(unsealed), SealState::kNone);
  EXPECT_EQ(std::string(unsealed.begin(), unsealed.end()), settingsBefore_);
  security::LoadConfig(machineFiles(), security().settings);
  try {
    RefuseSealCommandIfDone(SealCommand::kUnseal, security().settings);
    ADD_FAILURE() << "not refused";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(platform::TakeExitMessages().at(0).second, "tresorium: " + NotSealed());
}

TEST_F(SealCommandTest, ADamagedRecordIsShownAsDamagedAndNothingElseIsAffected) {
  ASSERT_EQ(Run(SealCommand::kSeal), "3 records sealed");
  CloseFile();
  {
    // A byte of the second record's sealed texts flipped on disk (slot 2).
    std::fstream f("AR.DAT", std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(2 * 239 + 40);
    const char c = static_cast<char>(f.get());
    f.seekp(2 * 239 + 40);
    f.put(static_cast<char>(c ^ 0x10));
    // And the third record put back in its scrambled form, as someone who knows the
    // scrambler could plant it: a sealed vault does not take it.
    f.seekp(3 * 239);
    f.write(scrambled_[2].data(), 239);
  }
  OpenFile();
  BuildList();
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 15, 40), "first description");
    EXPECT_EQ(Trimmed(5, 3, 40), " Record is Damaged.");
    EXPECT_EQ(Trimmed(6, 3, 40), " Record is Damaged.");
    vc().Keys("Down Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Record is Damaged. Press any key...");
    vc().Keys("x F3");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), "Record is Damaged. Delete this record? [N]");
    vc().Keys("n Alt-C");
  });
  vc().OnWait([&] {  // nothing of a damaged record goes to the clipboard either
    EXPECT_EQ(MessageText(), " Record is Damaged. Press any key...");
    vc().Keys("x");
  });
  vc().OnWait([&] { vc().Keys("Esc"); });
  ASSERT_TRUE(RunLoop());
  // The report prints the row instead of the texts of both, the sealed record's texts in
  // clear; each row appended to what the line holds.
  std::vector<std::string> lines;
  access::VaultRecord rec;
  file().ClearKey(1);
  while (file().NextRecord(1, rec.Bytes())) {
    std::string line = "   ";
    vault().List()->AppendReportRow(rec, file().RefNr, line);
    lines.push_back(line);
  }
  const std::string damaged = "   " + std::string(kDamagedRowText);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "   " + ReportRowText("AAA", "first description", "first data"), damaged,
                       damaged}));

  EXPECT_EQ(Run(SealCommand::kUnseal), "3 records unsealed (1 damaged, left as they were)");
  const std::vector<std::string> raw = RawRecords();
  EXPECT_EQ(raw[0], scrambled_[0]);
  EXPECT_EQ(raw[2], scrambled_[2]);  // scrambled already: kept
  EXPECT_EQ(raw[1][139], 1);         // carried as it was
}

// The list keeps the rows of sealed records it opened (opening costs far more than a scrambled
// row), found again by the record's whole bytes: a record changed under the open list in any
// of its sealed parts is opened again at the next look and shown damaged, never as the text it
// had.
TEST_F(SealCommandTest, ARecordChangedWhileTheListShowsItIsShownDamagedAtTheNextLook) {
  ASSERT_EQ(Run(SealCommand::kSeal), "3 records sealed");
  const struct {
    const char* part;
    int offset;  // in the record
  } cases[] = {{"Data", 20}, {"Description", 80}, {"nonce", 150}, {"tag", 170}, {"SeqNo", 136}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    BuildList();
    vc().OnWait([&] {
      EXPECT_EQ(Trimmed(5, 15, 40), "second description");
      std::fstream f("AR.DAT", std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(2 * 239 + c.offset);
      const char was = static_cast<char>(f.get());
      f.seekp(2 * 239 + c.offset);
      f.put(static_cast<char>(was ^ 0x01));
      f.flush();
      vc().Keys("+");  // the page read again
    });
    vc().OnWait([&] {
      EXPECT_EQ(Trimmed(4, 15, 40), "first description");
      EXPECT_EQ(Trimmed(5, 3, 40), " Record is Damaged.");
      std::fstream f("AR.DAT", std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(2 * 239 + c.offset);
      const char was = static_cast<char>(f.get());
      f.seekp(2 * 239 + c.offset);
      f.put(static_cast<char>(was ^ 0x01));  // and back as it was
      f.flush();
      vc().Keys("+");
    });
    vc().OnWait([&] {
      EXPECT_EQ(Trimmed(5, 15, 40), "second description");
      vc().Keys("Esc");
    });
    ASSERT_TRUE(RunLoop());
  }
}

}  // namespace
}  // namespace tres::shell
