// Target "help_file": a help file of any content is parsed; what parses is shown in the help
// window on the virtual console, scrolled, and its cross references and index followed.
//
// Input: flags (bit 0 a 50-line screen, bit 1 ask for a topic the file lacks), the topic
// to open (0 the index, n the n-th topic of the file), a key script (count, then one byte
// per key), and the file as the rest.
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "platform/virtual_console.h"
#include "security/help.h"

namespace tres::fuzz {

namespace {

// Bits of the flags byte.
constexpr int kTallScreen = 1;
constexpr int kMissingTopic = 2;

// What the parser promises about a file it accepted.
void CheckParsed(const security::HelpFile& file) {
  if (file.topics.empty()) Fail("a help file without topics parsed");
  for (const auto& topic : file.topics) {
    if (file.Find(topic.number) != &topic) Fail("a topic number is not unique");
    for (const auto& line : topic.lines)
      for (const auto& link : line.links)
        if (link.column > line.text.size() ||
            line.text.compare(link.column, link.title.size(), link.title) != 0)
          Fail("a cross reference is not where its line shows its title");
  }
}

}  // namespace

int HelpFileOne(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t topicChoice = in.Byte();
  Session session((flags & kTallScreen) ? 50 : 25);
  TypeScript(session.vc(), in, 64);
  const std::string text = in.Rest();

  const auto parsed = security::ParseHelpFile(text);
  if (!parsed) return 0;
  CheckParsed(*parsed);
  uint16_t topic = 0;
  if (flags & kMissingTopic) {
    topic = 1;
    while (parsed->Find(topic) != nullptr) ++topic;
  } else if (topicChoice != 0) {
    topic = parsed->topics[(topicChoice - 1u) % parsed->topics.size()].number;
  }
  WriteFileOrDie(security::kHelpFileName, text);
  try {
    security::ShowHelp(ui::Context(session.vc().platform()), security::HelpSource{}, topic);
  } catch (const platform::NoMoreKeys&) {
  }
  return 0;
}

std::vector<std::string> HelpFileSeeds() {
  std::vector<std::string> seeds;
  // Key bytes index kScriptKeys: 0 Down, 2 PgDn, 5 End, 6 Tab, 7 Shift-Tab, 8 Enter, 9 F1,
  // 10 Alt-F1, 16 Esc.
  const std::string walk("\x02\x02\x05\x06\x06\x08\x0A\x09\x00\x00\x08\x07\x08\x10", 14);
  std::string longLine = "Long: ";
  for (int i = 0; i < 12; ++i)
    longLine += "{Link " + std::to_string(i) + "|" + std::to_string(200 + i % 3) + "} ";
  std::string manyLines;
  for (int i = 0; i < 40; ++i) manyLines += "line " + std::to_string(i) + " {Next|300}\n";
  const std::string files[] = {
      "@topic 1 Contents\nSee {Signing on|200} or {Nowhere|850}.\n@topic 200 Signing on\n"
      "Answer the three questions.\n@topic 810 Show Pswd\nY or N.\n",
      "# comment\n\n@topic 0 Index\n@topic 200 Sign on\r\n" + longLine + "\r\n@topic 300 Q\n" +
          manyLines + "\n\n",
      "\xEF\xBB\xBF@topic 65535 Last\n{{literal} \xE2\x96\x91\xE2\x94\x82 box {A|1}{B|65535}\n"
      "@topic 1 First\n\t tabs \x01 and  blanks\n",
  };
  for (const std::string& f : files) {
    for (uint8_t topic : {0, 1, 2, 3}) {
      ByteWriter w;
      w.Byte(topic == 3 ? 3 : 0).Byte(topic).Byte(static_cast<uint8_t>(walk.size())).Raw(walk);
      seeds.push_back(w.Raw(f).Take());
    }
  }
  return seeds;
}

}  // namespace tres::fuzz
