#include "security/help.h"

#include <charconv>
#include <set>

#include "platform/cell_screen.h"
#include "platform/files.h"
#include "ui/message_line.h"

namespace tres::security {

using ui::HelpLine;
using ui::HelpLink;
using ui::HelpTopic;

namespace {

// Accepts one to five digits with nothing before or after them; leading zeros count towards the
// five. 70000 is short enough but fails the 0xFFFF test. out is written only on success.
bool ParseNumber(std::string_view s, uint16_t& out) {
  if (s.empty() || s.size() > 5) return false;
  unsigned value = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || p != s.data() + s.size() || value > 0xFFFF) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

// One line of topic text (CP437) with its {Title|N} cross references.
std::optional<HelpLine> ParseTextLine(std::string_view s) {
  // Example: "See {Signing on|200}." becomes the text "See Signing on." with one link to topic 200
  // at column 4. The column is an index into the finished text, so it has to be taken before the
  // title is appended.
  HelpLine line;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '{') {
      line.text.push_back(s[i++]);
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '{') {
      line.text.push_back('{');
      i += 2;
      continue;
    }
    const std::size_t close = s.find('}', i);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = s.substr(i + 1, close - i - 1);
    // The last bar separates title and number, so a title may itself contain bars: {A|B|7} is the
    // title "A|B" and topic 7.
    const std::size_t bar = inner.rfind('|');
    if (bar == std::string_view::npos || bar == 0 || inner.find('{') != std::string_view::npos)
      return std::nullopt;
    HelpLink link;
    if (!ParseNumber(inner.substr(bar + 1), link.topic)) return std::nullopt;
    link.title = std::string(inner.substr(0, bar));
    link.column = line.text.size();
    line.text += link.title;
    line.links.push_back(std::move(link));
    i = close + 1;
  }
  return line;
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::optional<HelpFile> ParseHelpFile(std::string_view utf8) {
  // A byte order mark would otherwise become part of the first line and keep it from being seen as
  // a comment or a topic.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  HelpFile file;
  std::set<uint16_t> seen;
  constexpr std::string_view kTopic = "@topic ";
  while (!utf8.empty()) {
    const std::size_t nl = utf8.find('\n');
    std::string_view raw = utf8.substr(0, nl);
    utf8.remove_prefix(nl == std::string_view::npos ? utf8.size() : nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    auto decoded = platform::Utf8ToCp437Strict(raw);
    if (!decoded) return std::nullopt;
    // This view points into decoded, so whatever outlives the loop pass must be copied into
    // strings, as the topic title is.
    const std::string_view s = *decoded;

    if (s.substr(0, kTopic.size()) == kTopic) {
      std::string_view rest = s.substr(kTopic.size());
      // For "@topic 200 Signing on" the blank is at index 3, giving number 200 and the rest as
      // title. A second blank after "@topic" leaves the number empty, which is refused.
      const std::size_t sp = rest.find(' ');
      if (sp == std::string_view::npos) return std::nullopt;
      HelpTopic topic;
      if (!ParseNumber(rest.substr(0, sp), topic.number)) return std::nullopt;
      std::string_view title = rest.substr(sp + 1);
      const std::size_t first = title.find_first_not_of(' ');
      if (first == std::string_view::npos) return std::nullopt;
      title = title.substr(first, title.find_last_not_of(' ') - first + 1);
      if (!seen.insert(topic.number).second) return std::nullopt;
      topic.title = std::string(title);
      file.topics.push_back(std::move(topic));
      continue;
    }
    if (file.topics.empty()) {
      // The blank test comes first because front() needs a string that is not empty.
      if (IsBlank(s) || s.front() == '#') continue;
      return std::nullopt;
    }
    auto line = ParseTextLine(s);
    if (!line) return std::nullopt;
    file.topics.back().lines.push_back(std::move(*line));
  }
  if (file.topics.empty()) return std::nullopt;
  // This waits until the end since a blank line is known to be trailing only when no text follows
  // it; blank lines between texts stay. A line that holds a link is kept even if its title is
  // blank.
  for (auto& t : file.topics)
    while (!t.lines.empty() && IsBlank(t.lines.back().text) && t.lines.back().links.empty())
      t.lines.pop_back();
  return file;
}

std::string MissingTopicText(uint16_t topic) {
  return "No Help Available for Topic Number " + std::to_string(topic) + " ";
}

}  // namespace tres::security

namespace tres::security {

std::optional<HelpFile> LoadHelpFile(platform::FileSystem& fs, const std::string& name,
                                     bool oursAlone) {
  int err = 0;
  const std::string text = platform::ReadWholeFile(fs, name, &err, kMaxHelpFileBytes, oursAlone);
  if (err != 0) return std::nullopt;
  return ParseHelpFile(text);
}

}  // namespace tres::security

namespace tres::security {

namespace {

constexpr char kHelpKeys[] = " <F1>Index   <Alt-F1>Back   <ESC>Exit ";

// The notice over whatever the help window or the screen shows; the message line comes back.
void MissingTopicNotice(const ui::Context& ctx, uint16_t topic) {
  const ui::SavedRegion saved = ui::SaveLastRow(ctx);
  ui::ShowMessageWait(ctx, MissingTopicText(topic));
  ui::RestoreLastRow(saved);
}

}  // namespace

std::optional<HelpFile> LoadShownHelpFile(const HelpSource& source) {
  platform::FileSystem& fs = source.files != nullptr ? *source.files : platform::PosixFiles();
  std::optional<HelpFile> file = LoadHelpFile(fs, kHelpFileName, true);
  if (!file && !source.installed.empty()) file = LoadHelpFile(fs, source.installed);
  return file;
}

void ShowHelp(const ui::Context& ctx, const HelpSource& source, uint16_t topic) {
  auto file = LoadShownHelpFile(source);
  if (!file) return;
  if (topic != 0 && file->Find(topic) == nullptr) {
    MissingTopicNotice(ctx, topic);
    return;
  }
  ui::HelpWindow help(ctx, std::move(*file), 10, 7, 70, 17, ui::HelpColours());
  ui::Window& index = help.IndexWindow();
  index.AddHeader("HELP", ui::HeaderPos::kTopLeft);
  index.AddHeader(" Topic Index ", ui::HeaderPos::kTopCentre);
  index.AddHeader(kHelpKeys, ui::HeaderPos::kBottomCentre);
  index.AddVerticalScrollBar();
  ui::Window& text = help.TopicWindow();
  text.AddHeader("HELP", ui::HeaderPos::kTopLeft);
  text.AddHeader(kHelpKeys, ui::HeaderPos::kBottomCentre);
  text.AddVerticalScrollBar();
  help.SetMoreMarker(" .. More ");

  help.ShowTopic(topic);
  for (;;) {
    const int command = help.Process();
    if (command == ui::cmd::kQuit || command == ui::cmd::kError) break;
    if (command != ui::cmd::kTopicChosen) continue;
    const uint16_t chosen = help.ChosenTopic();
    if (chosen != 0 && !help.HasTopic(chosen))
      MissingTopicNotice(ctx, chosen);
    else
      help.ShowTopic(chosen);
  }
  help.Erase();
}

}  // namespace tres::security
