#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "security/help.h"

namespace tres::security {
namespace {

TEST(HelpFileParser, ReadsTopicsTitlesTextAndCrossReferences) {
  // The sample packs the tolerated oddities together: a byte order mark, a comment, a CRLF ending,
  // blanks around a title, a doubled brace for a literal one and blank lines at the end of a
  // topic.
  const auto file = ParseHelpFile(
      "\xEF\xBB\xBF# shipped help\n"
      "\n"
      "@topic 0 Index\n"
      "See {Signing on|200} and {Setup|810}.\r\n"
      "@topic 200   Signing on  \n"
      "Answer the questions \xE2\x80\x94 \xC3\xBC, {{literal}.\n"
      "\n"
      "\n");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->topics.size(), 2u);
  const auto& index = file->topics[0];
  EXPECT_EQ(index.number, 0);
  EXPECT_EQ(index.title, "Index");
  ASSERT_EQ(index.lines.size(), 1u);
  EXPECT_EQ(index.lines[0].text, "See Signing on and Setup.");
  ASSERT_EQ(index.lines[0].links.size(), 2u);
  // Columns count from 0 in the finished text, after braces, bar and number are gone: "See " puts
  // the first link at 4, and its 10 characters plus " and " put the second at 19.
  EXPECT_EQ(index.lines[0].links[0].column, 4u);
  EXPECT_EQ(index.lines[0].links[0].title, "Signing on");
  EXPECT_EQ(index.lines[0].links[0].topic, 200);
  EXPECT_EQ(index.lines[0].links[1].column, 19u);
  EXPECT_EQ(index.lines[0].links[1].topic, 810);
  const auto* signOn = file->Find(200);
  ASSERT_NE(signOn, nullptr);
  EXPECT_EQ(signOn->title, "Signing on");
  ASSERT_EQ(signOn->lines.size(), 1u);  // trailing blank lines dropped
  // UTF-8 becomes CP437: the dash has no CP437 form ('?'), u-umlaut is 0x81.
  EXPECT_EQ(signOn->lines[0].text, "Answer the questions ? \x81, {literal}.");
  EXPECT_EQ(file->Find(850), nullptr);
}

TEST(HelpFileParser, RefusesFilesThatDoNotParse) {
  const struct {
    const char* why;
    const char* text;
  } cases[] = {
      {"empty file", ""},
      {"comments only", "# nothing\n\n"},
      {"text before the first topic", "hello\n@topic 1 One\n"},
      {"no title", "@topic 1\n"},
      {"blank title", "@topic 1    \n"},
      {"number not decimal", "@topic x1 One\n"},
      {"number too large", "@topic 65536 One\n"},
      {"repeated number", "@topic 1 One\n@topic 1 Again\n"},
      {"unclosed reference", "@topic 1 One\nsee {Two|2\n"},
      {"reference without number", "@topic 1 One\nsee {Two}\n"},
      {"reference without title", "@topic 1 One\nsee {|2}\n"},
      {"reference with bad number", "@topic 1 One\nsee {Two|2a}\n"},
      {"invalid UTF-8", "@topic 1 One\n\xC3(\n"},
      {"truncated UTF-8", "@topic 1 One\n\xE2\x80"},
      {"overlong UTF-8", "@topic 1 One\n\xC0\xAF\n"},
  };
  // One bad spot refuses the whole text, even when a good topic stands before it, as in the cases
  // that open with "@topic 1 One".
  for (const auto& c : cases) EXPECT_FALSE(ParseHelpFile(c.text)) << c.why;
}

TEST(HelpFileParser, ArbitraryInputNeverBreaksItsInvariants) {
  // Texts stitched from the format's own pieces and stray bytes: whatever parses has unique
  // topics and links that point into their line's text.
  const char* pieces[] = {"@topic ", "1",        "65535",    "70000", " ", "T",
                          "\n",      "\r\n",     "{",        "{{",    "|", "}",
                          "#",       "\xC3\xBC", "\xE2\x80", "\xFF",  "x"};
  std::mt19937 rng(17);
  int parsed = 0;
  for (int n = 0; n < 3000; ++n) {
    // Odd rounds start inside a valid topic, so the random pieces exercise the line parser; even
    // rounds must form a topic line by chance or consist of nothing that parses.
    std::string text = n % 2 ? "@topic 5 Five\n" : "";
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    const auto file = ParseHelpFile(text);
    if (!file) continue;
    ++parsed;
    std::set<uint16_t> numbers;
    for (const auto& t : file->topics) {
      EXPECT_TRUE(numbers.insert(t.number).second);
      EXPECT_FALSE(t.title.empty());
      for (const auto& line : t.lines)
        for (const auto& link : line.links) {
          // This has to be an ASSERT: substr throws when the column lies past the end of the text,
          // so the test must stop before the next line.
          ASSERT_LE(link.column + link.title.size(), line.text.size());
          EXPECT_EQ(line.text.substr(link.column, link.title.size()), link.title);
        }
    }
  }
  // Rounds that do not parse are skipped, so without this count a parser that refused everything
  // would pass.
  EXPECT_GT(parsed, 100);
}

TEST(HelpFileParser, ShippedHelpFileCoversEveryTopicTheScreensUse) {
  // The shipped file sits two directories above this test's source.
  std::string path = __FILE__;
  path = path.substr(0, path.rfind("tests/")) + "help/ArcHelp.HLP";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const auto file = ParseHelpFile(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(file) << "help/ArcHelp.HLP does not parse";
  // Topic 0 is the index made of the titles; every other topic a screen asks for has text.
  EXPECT_GE(file->topics.size(), 12u);
  for (uint16_t n : {200, 300, 510, 520, 530, 810, 820, 830, 840, 850, 900, 1030, 1031})
    EXPECT_NE(file->Find(n), nullptr) << "topic " << n;
  for (const auto& t : file->topics) {
    EXPECT_FALSE(t.lines.empty()) << "topic " << t.number << " has no text";
    for (const auto& line : t.lines) {
      EXPECT_LE(line.text.size(), 60u) << "topic " << t.number << ": " << line.text;
      for (const auto& link : line.links)
        EXPECT_NE(file->Find(link.topic), nullptr) << "link to missing topic " << link.topic;
    }
  }
}

std::string SourceFile(const std::string& relative) {
  std::string path = __FILE__;
  path = path.substr(0, path.rfind("tests/")) + relative;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The manual page and the help say what the program does: every environment setting the
// program reads is in the manual's ENVIRONMENT section, its KEYS name type-to-find, '+' and
// the viewer's keys, and the help does not claim the settings file is needed to read the
// records (AR.DAT alone is enough).
TEST(HelpFileParser, ManualPageAndHelpAgreeWithTheProgram) {
  const std::string manual = SourceFile("help/tresorium.1");
  const std::string main = SourceFile("src/main.cc");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(main.empty());
  const size_t environment = manual.find(".SH ENVIRONMENT");
  ASSERT_NE(environment, std::string::npos);
  for (size_t at = main.find("getenv(\""); at != std::string::npos;
       at = main.find("getenv(\"", at + 1)) {
    const size_t from = at + 8;
    const std::string name = main.substr(from, main.find('"', from) - from);
    EXPECT_NE(manual.find(name, environment), std::string::npos) << name;
  }
  const size_t keys = manual.find(".SH KEYS");
  const std::string keysSection = manual.substr(keys, manual.find(".SH", keys + 1) - keys);
  for (const char* text : {"type to find", ".B +", "Alt-P", "Alt-H", "Ctrl-Q F", "Ctrl-Z"})
    EXPECT_NE(keysSection.find(text), std::string::npos) << text;
  const std::string help = SourceFile("help/ArcHelp.HLP");
  EXPECT_EQ(help.find("ArcaCF.DAT and AR.DAT\nand this program can read"), std::string::npos);
  EXPECT_NE(help.find("AR.DAT alone can read"), std::string::npos);
}

}  // namespace
}  // namespace tres::security
