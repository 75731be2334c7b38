#include "shell/record_browser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "platform/fault_files.h"
#include "shell/list_text.h"
#include "support/access_files.h"
#include "support/shell_fixture.h"
#include "ui/colours.h"
#include "ui/message_line.h"

namespace tres::shell {
namespace {

using platform::AdapterClass;
using testing::ShellTest;

constexpr uint8_t kTextAttr = 0x5F;
constexpr uint8_t kColumnHeaderAttr = 0x5B;
constexpr uint8_t kKeysAttr = 0x5F;

std::string Repeat(uint8_t ch, int n) {
  return std::string(static_cast<size_t>(n), static_cast<char>(ch));
}

// The screen row of the highlighted record, 0 when none.
int HighlightedRow(platform::VirtualConsole& vc, int rows) {
  const uint8_t select = ui::MainListColours().select.Get(ui::Context(vc.platform()));
  for (int r = 4; r <= rows - 6; ++r) {
    if (vc.Attr(r, 10) == select) return r;
  }
  return 0;
}

struct LayoutCase {
  int rows;
  AdapterClass adapter;
  const char* f12;  // end of the third key line
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.rows << " rows, " << (c.adapter == AdapterClass::kColour ? "no line switch" : "EGA/VGA");
}

class ListLayoutTest : public ShellTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  ListLayoutTest() : ShellTest(GetParam().rows, GetParam().adapter) {}
};

// Every cell of the frame, the headers, the column header, the rows, the scroll bar and the
// key lines, with two records and with none.
TEST_P(ListLayoutTest, ExactCells) {
  const int h = GetParam().rows;
  Add("abc", "First entry", "secret one");
  Add("XY", std::string(60, 'D'), "secret two");
  bool checked = false;
  vc().OnWait([&] {
    checked = true;
    EXPECT_EQ(vc().RowText(1), Repeat(176, 80));
    // Top border with clock, title and key header.
    EXPECT_EQ(vc().Cell(2, 1).ch, 176);
    EXPECT_EQ(vc().Cell(2, 2).ch, 201);
    EXPECT_EQ(vc().Cell(2, 78).ch, 187);
    EXPECT_EQ(vc().Text(2, 79, 2), Repeat(176, 2));
    EXPECT_EQ(vc().Text(2, 3, 4), Repeat(205, 4));
    EXPECT_EQ(vc().Text(2, 7, 17), "01/15/26 09:30 am");
    EXPECT_EQ(vc().Attr(2, 7), kKeysAttr);
    EXPECT_EQ(vc().Attr(2, 23), kKeysAttr);
    EXPECT_EQ(vc().Text(2, 35, 11), " TRESORIUM ");
    EXPECT_EQ(vc().Text(2, 67, 11), " Key: Code ");
    // Column header.
    EXPECT_EQ(vc().Cell(3, 2).ch, 186);
    EXPECT_EQ(vc().Text(3, 3, 1), " ");
    EXPECT_EQ(vc().Text(3, 4, 74), ColumnHeaderText().substr(0, 74));
    EXPECT_EQ(vc().Attr(3, 5), kColumnHeaderAttr);
    EXPECT_EQ(vc().Cell(3, 78).ch, 186);
    // Rows: both records, the first highlighted, the rest of the page blank.
    EXPECT_EQ(vc().Text(4, 3, 75), ui::PadToWidth(RowText("abc", "First entry"), 75));
    EXPECT_EQ(vc().Text(5, 3, 75), ui::PadToWidth(RowText("XY", std::string(60, 'D')), 75));
    EXPECT_EQ(vc().Text(5, 15, 60), std::string(60, 'D'));
    EXPECT_EQ(HighlightedRow(vc(), h), 4);
    EXPECT_EQ(vc().Attr(5, 10), kTextAttr);
    for (int r = 6; r <= h - 6; ++r) EXPECT_EQ(vc().Text(r, 3, 75), Repeat(' ', 75)) << r;
    // Scroll bar on the right border: a track with one slider.
    int sliders = 0;
    for (int r = 4; r <= h - 6; ++r) {
      const uint8_t c = vc().Cell(r, 78).ch;
      EXPECT_TRUE(c == 176 || c == 178) << r;
      sliders += c == 178;
      EXPECT_EQ(vc().Cell(r, 2).ch, 186) << r;
    }
    EXPECT_EQ(sliders, 1);
    // Separator, key lines, bottom border.
    EXPECT_EQ(vc().Cell(h - 5, 2).ch, 199);
    EXPECT_EQ(vc().Text(h - 5, 3, 75), Repeat(196, 75));
    EXPECT_EQ(vc().Cell(h - 5, 78).ch, 182);
    const platform::Display& d = *vc().platform().display;
    for (int line = 1; line <= 3; ++line) {
      EXPECT_EQ(vc().Text(h - 5 + line, 3, 75),
                FunctionKeyBarLine(line, d.Adapter(), d.TallMode()));
      EXPECT_EQ(vc().Attr(h - 5 + line, 3), kKeysAttr);
      EXPECT_EQ(vc().Cell(h - 5 + line, 2).ch, 186);
      EXPECT_EQ(vc().Cell(h - 5 + line, 78).ch, 186);
    }
    EXPECT_EQ(vc().Text(h - 2, 67, 11), GetParam().f12);
    EXPECT_EQ(vc().Cell(h - 1, 2).ch, 200);
    EXPECT_EQ(vc().Text(h - 1, 3, 75), Repeat(205, 75));
    EXPECT_EQ(vc().Cell(h - 1, 78).ch, 188);
    EXPECT_EQ(vc().Text(h - 1, 79, 2), Repeat(176, 2));
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_TRUE(checked);
  EXPECT_EQ(vault().List()->Layout().PageRows(), h - 9);
}

TEST_P(ListLayoutTest, ExactCellsOfAnEmptyList) {
  const int h = GetParam().rows;
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(1), Repeat(176, 80));
    EXPECT_EQ(vc().Cell(2, 2).ch, 201);
    EXPECT_EQ(vc().Text(2, 3, 32), Repeat(205, 32));
    EXPECT_EQ(vc().Text(2, 35, 11), " TRESORIUM ");
    EXPECT_EQ(vc().Text(2, 67, 11), " Key: Code ");
    EXPECT_EQ(vc().Text(3, 4, 74), ColumnHeaderText().substr(0, 74));
    for (int r = 4; r <= h - 6; ++r) {
      EXPECT_EQ(vc().Text(r, 3, 75), Repeat(' ', 75)) << r;
      EXPECT_EQ(vc().Attr(r, 3), kTextAttr) << r;
    }
    EXPECT_EQ(vc().Cell(h - 5, 2).ch, 199);
    EXPECT_EQ(vc().Text(h - 2, 67, 11), GetParam().f12);
    EXPECT_EQ(vc().Text(h - 1, 3, 75), Repeat(205, 75));
    // The message line is the screen's last row.
    EXPECT_EQ(vc().RowText(h), ui::PadToWidth(" Nothing Found. Press any key...", 80));
    EXPECT_EQ(vc().Attr(h, 80), 0x1E);
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(h), ui::PadToWidth("No records exist. Add a record? [Y]", 80));
    vc().Type("N");
  });
  ASSERT_TRUE(RunLoop());
}

INSTANTIATE_TEST_SUITE_P(Heights, ListLayoutTest,
                         ::testing::Values(LayoutCase{25, AdapterClass::kVga, "<F12>50Line"},
                                           LayoutCase{50, AdapterClass::kVga, "<F12>25Line"},
                                           LayoutCase{43, AdapterClass::kEga, "<F12>25Line"},
                                           LayoutCase{25, AdapterClass::kEga, "<F12>43Line"},
                                           LayoutCase{25, AdapterClass::kColour, "           "}),
                         [](const auto& info) {
                           return std::to_string(info.param.rows) + "Rows" +
                                  (info.param.adapter == AdapterClass::kColour ? "NoSwitch"
                                   : info.param.adapter == AdapterClass::kEga  ? "Ega"
                                                                               : "");
                         });

class ListTest : public ShellTest {
 protected:
  struct Ended {
    int code = -1;
    std::string title, text;
  };
  // Runs the loop until a system error ends the program: the window's title and text rows
  // (after the keys already queued), and the exit code once Enter closed it.
  Ended RunUntilSystemError() {
    Ended ended;
    vc().OnWait([&] {
      ended.title = vc().RowText(10);
      ended.text = vc().RowText(11);
      vc().Keys("Enter");
    });
    try {
      RunLoop();
    } catch (const platform::ProgramExit& e) {
      ended.code = e.code;
    }
    return ended;
  }
};

TEST_F(ListTest, EmptyListShowsFrameAndNothingFound) {
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), " Nothing Found. Press any key...");
    EXPECT_EQ(vc().Attr(25, 1), 0x1E);
    // The list never waited for a key: no clock in the border yet.
    EXPECT_EQ(vc().Text(2, 3, 21), Repeat(205, 21));
    EXPECT_EQ(vc().Text(2, 35, 11), " TRESORIUM ");
    for (int r = 4; r <= 19; ++r) EXPECT_EQ(vc().Text(r, 3, 75), Repeat(' ', 75)) << r;
    EXPECT_EQ(vc().Text(21, 3, 75), FunctionKeyBarLine(1, AdapterClass::kVga, false));
    vc().Keys("Space");
  });
  vc().OnWait([&] {
    EXPECT_EQ(MessageText(), "No records exist. Add a record? [Y]");
    vc().Type("n");
  });
  ASSERT_TRUE(RunLoop());
  // The list's error beep and the notice's: 700 Hz, 100 ms.
  ASSERT_GE(vc().Beeps().size(), 2u);
  EXPECT_EQ(vc().Beeps()[0], (platform::VirtualConsole::BeepRecord{700, 100}));
}

// Movement keys, including the two-key sequences, and the scroll bar following the record.
TEST_F(ListTest, MovementKeysAndScrollBar) {
  for (int i = 0; i < 40; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "R%02d", i);
    Add(code, std::string("Record ") + code);
  }
  auto highlighted = [&] {
    const int r = HighlightedRow(vc(), 25);
    return r == 0 ? std::string() : Trimmed(r, 5, 8);
  };
  auto slider = [&] {
    for (int r = 4; r <= 19; ++r)
      if (vc().Cell(r, 78).ch == 178) return r;
    return 0;
  };
  struct Step {
    const char* keys;
    const char* code;
  };
  const std::vector<Step> steps = {
      {"Down Down Down", "R03"}, {"Ctrl-X", "R04"},        {"Up", "R03"},
      {"Ctrl-Q Ctrl-C", "R39"},  {"Ctrl-Q Ctrl-R", "R00"}, {"Ctrl-PgDn", "R39"},
      {"Ctrl-PgUp", "R00"},      {"Ctrl-E", "R00"},        {"Ctrl-C", ""},
  };
  int n = 0;
  for (const Step& s : steps) {
    vc().OnWait([&, s, n] {
      if (n > 0) {
        EXPECT_EQ(highlighted(), steps[n - 1].code) << steps[n - 1].keys;
      }
      vc().Keys(s.keys);
    });
    ++n;
  }
  vc().OnWait([&] {
    // PgDn (Ctrl-C) from the first page shows the second page.
    EXPECT_EQ(Trimmed(4, 5, 8).substr(0, 1), "R");
    EXPECT_NE(Trimmed(4, 5, 8), "R00");
    vc().Keys("Ctrl-PgDn");
  });
  vc().OnWait([&] {
    EXPECT_EQ(highlighted(), "R39");
    // The engine's position is an estimate: near the bottom of the track.
    EXPECT_GE(slider(), 17);
    vc().Keys("Ctrl-PgUp");
  });
  vc().OnWait([&] {
    EXPECT_EQ(slider(), 4);
    EXPECT_EQ(Trimmed(4, 5, 8), "R00");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

// Typing to find moves the highlight and shows the text in the bottom border.
TEST_F(ListTest, TypingFindsCodesAndShowsTheIndicator) {
  Add("ABC", "one");
  Add("ABD", "two");
  Add("BCD", "three");
  for (int i = 0; i < 30; ++i) Add("C" + std::to_string(i), "filler");
  Add("ZED", "last");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(24, 60, 18), Repeat(205, 18));
    vc().Type("ab");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(HighlightedRow(vc(), 25), 5, 8), "ABC");
    EXPECT_EQ(vc().Text(24, 68, 10), "\xB5KEY \"AB\"\xC6");
    EXPECT_EQ(vc().Cell(24, 78).ch, 188);
    vc().Type("x");
  });
  vc().OnWait([&] {
    // No code begins with ABX or X: the text is cleared, no beep, the highlight stays.
    EXPECT_EQ(Trimmed(HighlightedRow(vc(), 25), 5, 8), "ABC");
    EXPECT_EQ(vc().Text(24, 68, 10), "\xB5INCR KEY\xC6");
    EXPECT_TRUE(vc().Beeps().empty());
    vc().Type("z");
  });
  vc().OnWait([&] {
    // ZED is not on the first page: the page is rebuilt with it half-way down.
    const int r = HighlightedRow(vc(), 25);
    EXPECT_EQ(Trimmed(r, 5, 8), "ZED");
    EXPECT_GT(r, 4);
    vc().Type("q");
  });
  vc().OnWait([&] {
    // Nothing at or after ZQ: a beep, and the text stays Z.
    EXPECT_EQ(vc().Beeps().size(), 1u);
    EXPECT_EQ(vc().Text(24, 69, 9), "\xB5KEY \"Z\"\xC6");
    vc().Keys("Ctrl-Backspace");
  });
  vc().OnWait([&] {
    EXPECT_EQ(HighlightedRow(vc(), 25), 4);
    EXPECT_EQ(Trimmed(4, 5, 8), "ABC");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
}

// The list walks the index through the record file's retry loop: an index that does not
// answer (a conflict, class 2) brings the lock prompt instead of a list that shows itself
// locked, and the list is built once the index answers again.
TEST_F(ListTest, AnIndexThatDoesNotAnswerIsPromptedAndTheWalkGoesOn) {
  Add("AAA", "first");
  Add("BBB", "second");
  tres::testing::NamedFaultFiles files(platform::PosixFiles());
  vc().SetFiles(&files);
  ReopenFile();  // the index is read through the fault layer from its first page on
  files.Fail(tres::testing::NamedFaultFiles::Kind::kRead, ".IX", ENXIO);
  int prompts = 0;
  vc().OnWait([&] {
    ++prompts;
    EXPECT_EQ(vc().RowText(25),
              ui::PadToWidth(" AR.DAT  File Is Locked By Another User. Press ESC", 80));
    files.Disarm();
    vc().Keys("Enter");
  });
  vc().OnWait([&] {
    EXPECT_EQ(Trimmed(4, 5, 8), "AAA");
    EXPECT_EQ(Trimmed(5, 5, 8), "BBB");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(prompts, 1);
  vc().SetFiles(nullptr);
}

// Reads of one record slot of AR.DAT fail: by default as a region locked by another station
// would.
class LockedSlotFiles : public platform::FaultFileSystem {
 public:
  LockedSlotFiles() : platform::FaultFileSystem(platform::PosixFiles()) {}
  int64_t PRead(int fd, void* buf, size_t count, int64_t offset) override {
    if (locked > 0 && count == access::kVaultRecLen && offset == locked * access::kVaultRecLen) {
      return -error;
    }
    return platform::FaultFileSystem::PRead(fd, buf, count, offset);
  }
  int32_t locked = 0;
  int error = EAGAIN;
};

TEST_F(ListTest, LockedRecordShowsAsLockedAndCannotBeSelected) {
  Add("AAA", "first");
  const int32_t second = Add("BBB", "second");
  Add("CCC", "third");
  LockedSlotFiles files;
  files.locked = second;
  vc().SetFiles(&files);
  ReopenFile();  // the data file read through the layer (a mapping made before would not be)
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(5, 3, 19), " Record is Locked. ");
    EXPECT_EQ(Trimmed(6, 5, 8), "CCC");
    vc().Keys("Down Enter");
  });
  vc().OnWait([&] {
    // Enter re-reads the record: locked, so a beep and the list stays.
    EXPECT_EQ(vc().Beeps().size(), 1u);
    EXPECT_EQ(HighlightedRow(vc(), 25), 5);
    EXPECT_EQ(vc().Text(5, 3, 19), " Record is Locked. ");
    // F3 has no record number to read for a locked row: nothing is asked.
    vc().Keys("F3");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().RowText(12).find("TRESORIUM Delete"), std::string::npos);
    EXPECT_EQ(vc().Bells(), 0);
    files.locked = 0;
    vc().Keys("+");
  });
  vc().OnWait([&] {
    // The row is read again when the page is rebuilt.
    EXPECT_EQ(Trimmed(5, 5, 8), "BBB");
    EXPECT_EQ(Trimmed(5, 15, 20), "second");
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  vc().SetFiles(nullptr);
}

// A record that cannot be read while a page is built, or an index entry beyond the end of
// the data file, is a system error as on every other path of the record file: the window
// names the file, GetRec and the status, and the program ends with exit code 1.
TEST_F(ListTest, UnreadableRecordOrBrokenIndexIsASystemError) {
  struct Case {
    const char* name;
    int error;         // the read of the last record fails with it, or 0
    bool cutDataFile;  // the data file loses its last record (the index still has it)
    const char* status;
  };
  const Case cases[] = {
      {"read error", EIO, false, "10140"},
      {"index entry beyond the data file", 0, true, "10070"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    Add("AAA", "first");
    Add("BBB", "second");
    for (int i = 0; i < 20; ++i) Add("C" + std::to_string(10 + i), "filler");
    const int32_t last = Add("ZZZ", "last");
    LockedSlotFiles files;
    if (c.error != 0) {
      files.locked = last;
      files.error = c.error;
    }
    vc().SetFiles(&files);
    ReopenFile();  // the data file read through the layer (a mapping made before would not be)
    if (c.cutDataFile) std::filesystem::resize_file("AR.DAT", last * access::kVaultRecLen);
    vc().OnWait([&] {
      EXPECT_EQ(Trimmed(4, 5, 8), "AAA");
      vc().Keys("Ctrl-PgDn");
    });
    const Ended ended = RunUntilSystemError();
    vc().SetFiles(nullptr);
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.title.find(" System Error - Reading File "), std::string::npos) << ended.title;
    EXPECT_NE(ended.text.find(std::string("AR.DAT, GetRec,  Error: ") + c.status),
              std::string::npos)
        << ended.text;
  }
}

// An index entry that names a slot no record holds (the slot freed, caught in a free chain
// that loops back onto it, or a slot number of 0 or below) is damage found while the first page
// is built: the Reading File window, exit code 1, and the files stay marked, so the next start
// rebuilds the index from the data file, which lists the records it holds and nothing else.
TEST_F(ListTest, IndexEntryNamingNoRecordIsASystemErrorAndTheNextStartRebuilds) {
  enum class Damage { kFreed, kLoop, kSlotZero, kSlotNegative };
  struct Case {
    const char* name;
    Damage damage;
    const char* status;
  };
  for (const Case c : {Case{"slot freed", Damage::kFreed, "10010"},
                       Case{"free chain looping onto it", Damage::kLoop, "10010"},
                       Case{"slot 0", Damage::kSlotZero, "10135"},
                       Case{"slot -3", Damage::kSlotNegative, "10135"}}) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    Add("AAA", "first");
    const int32_t second = Add("BBB", "second");
    Add("CCC", "third");
    const bool freesSlot = c.damage == Damage::kFreed || c.damage == Damage::kLoop;
    if (!freesSlot) {
      // An entry between AAA and BBB, so that the first page meets it.
      engine::AddKey(file().Block, 1, c.damage == Damage::kSlotZero ? 0 : -3,
                     access::CodeKey("AAB", 0));
      ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
    }
    // Damaged while closed, as another program or the disk would leave it.
    CloseFile();
    std::string dat = *FileBytes("AR.DAT");
    if (freesSlot) {
      auto* bytes = reinterpret_cast<uint8_t*>(dat.data());
      engine::DataHeader header = engine::DataHeader::Decode(bytes);
      header.FirstFree = second;
      header.NumberFree = 1;
      header.Encode(bytes);
      engine::SetSlotLink(bytes + second * access::kVaultRecLen,
                          c.damage == Damage::kLoop ? second : -1);
      std::ofstream("AR.DAT", std::ios::binary | std::ios::trunc) << dat;
    }
    OpenFile();

    const Ended ended = RunUntilSystemError();
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.title.find(" System Error - Reading File "), std::string::npos) << ended.title;
    EXPECT_NE(ended.text.find(std::string("AR.DAT, GetRec,  Error: ") + c.status),
              std::string::npos)
        << ended.text;
    dat = *FileBytes("AR.DAT");
    EXPECT_EQ(engine::DataHeader::Decode(reinterpret_cast<const uint8_t*>(dat.data())).UpdateMark,
              1);

    // The next start: rebuilt, the records in use listed.
    StartAgain();
    const std::vector<std::string> listed = freesSlot
                                                ? std::vector<std::string>{"AAA", "CCC"}
                                                : std::vector<std::string>{"AAA", "BBB", "CCC"};
    EXPECT_EQ(file().FileUsedRecs(), static_cast<int32_t>(listed.size()));
    vc().OnWait([&] {
      for (size_t i = 0; i <= listed.size(); ++i)
        EXPECT_EQ(Trimmed(4 + static_cast<int>(i), 5, 8), i < listed.size() ? listed[i] : "");
      vc().Keys("Esc");
    });
    ASSERT_TRUE(RunLoop());
  }
}

TEST(ListTextTest, RowsAndReportLines) {
  EXPECT_EQ(RowText("abc", "desc"), "  abc       desc" + std::string(56, ' ') + "  ");
  EXPECT_EQ(RowText("abcdefghij", std::string(70, 'x')),
            "  abcdefgh  " + std::string(60, 'x') + "  ");
  EXPECT_EQ(RowText("", "").size(), 74u);
  EXPECT_EQ(ColumnHeaderText(), ui::PadToWidth(" Code      Data Description", 75));
  const std::string report = ReportRowText("abc", std::string(60, 'd'), "data");
  EXPECT_EQ(report.size(), 122u);
  // With the report's three leading blanks: code at column 6, description at 16, data at 72.
  const std::string line = "   " + report;
  EXPECT_EQ(line.substr(5, 3), "abc");
  EXPECT_EQ(line.substr(15, 54), std::string(54, 'd'));
  EXPECT_EQ(line.substr(71, 4), "data");
  const std::string heading = ReportHeaderText();
  EXPECT_EQ(heading.size(), 120u);
  EXPECT_EQ(heading.substr(5, 4), "Code");
  EXPECT_EQ(heading.substr(15, 16), "Data Description");
  EXPECT_EQ(heading.substr(71, 9), "Arca Data");
}

// The report's rows decode the texts straight into the line: byte for byte the row of the
// clear texts at every length around the scrambler's 8- and 16-byte steps and the 54 columns,
// an over-long length byte taken as the field's 60, codes of 8 and more; the record's bytes
// are not changed, and each row goes after what the line held.
TEST_F(ListTest, ReportRowsAreTheClearTextsAtEveryLength) {
  struct Case {
    std::string code;
    size_t description, data;
  };
  const std::vector<Case> cases = {
      {"A0", 0, 0},     {"A1", 1, 7},     {"A2", 8, 9},   {"A3", 15, 16},
      {"A4", 17, 23},   {"A5", 24, 25},   {"A6", 31, 32}, {"A7", 53, 54},
      {"A8", 54, 55},   {"A9", 60, 60},   {"B0", 33, 0},  {"B1234567", 2, 2},
      {"C1234567", 60, 48},
  };
  auto text = [](char first, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += static_cast<char>(first + i % 26);
    return t;
  };
  for (const Case& c : cases) Add(c.code, text('a', c.description), text('A', c.data));
  // A length byte beyond the field: the 60 characters the record has room for.
  const int32_t overLong = Add("D", text('a', 60), text('A', 60));
  file().RefNr = overLong;
  ASSERT_TRUE(file().GetRec(file().Rec.Bytes()));
  file().Rec.Bytes()[access::vault_offset::kDescription] = 0xFF;
  file().Rec.Bytes()[access::vault_offset::kData] = 61;
  ASSERT_TRUE(file().PutRec(file().Rec.Bytes()));

  RecordBrowser& list = BuildList();
  std::vector<std::string> lines;
  access::VaultRecord rec;
  file().ClearKey(1);
  while (file().NextRecord(1, rec.Bytes())) {
    const access::VaultRecord asRead = rec;
    std::string line = "   ";
    list.AppendReportRow(rec, file().RefNr, line);
    EXPECT_TRUE(rec == asRead) << line;
    lines.push_back(line);
  }
  std::vector<std::string> expected;
  for (const Case& c : cases)
    expected.push_back("   " +
                       ReportRowText(c.code, text('a', c.description), text('A', c.data)));
  expected.push_back("   " + ReportRowText("D", text('a', 60), text('A', 60)));
  EXPECT_EQ(lines, expected);
  std::string locked = "x";
  list.AppendReportRow(rec, -1, locked);
  EXPECT_EQ(locked, "x" + std::string(kLockedRowText));
}

TEST(ListTextTest, ClockLine) {
  struct Case {
    platform::LocalDateTime t;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{2026, 1, 15, 9, 30, 0}, "01/15/26 09:30 am"},
      {{2026, 12, 31, 0, 5, 59}, "12/31/26 12:05 am"},
      {{2000, 7, 4, 12, 0, 0}, "07/04/00 12:00 pm"},
      {{1999, 2, 28, 23, 59, 0}, "02/28/99 11:59 pm"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClockLineText(c.t), c.text);
}

}  // namespace
}  // namespace tres::shell
