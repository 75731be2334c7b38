// Help access: the one help routine, ShowHelp, and the help file it reads.
//
// ArcHelp.HLP (read-only, optional: the one in the current directory, the data directory,
// when there is one there, else the installed copy named by SetInstalledHelpFile) is UTF-8
// text:
//
//   # lines before the first topic that start with '#' are comments; blank lines are ignored
//   @topic 200 Signing on
//   The lines after an @topic line, up to the next one, are the topic's text.
//   {Title|N} inside a text is a cross reference to topic N, shown as Title;
//   {{ stands for a literal '{'.
//
// "@topic N Title": N is a decimal topic number 0..65535, unique in the file, and Title the
// name shown in the topic index (the titles, in file order, form the index). Trailing blank
// lines of a topic are dropped. A file that breaks any of these rules (text before the first
// topic, a bad number, a repeated number, no title, an unclosed or malformed cross reference,
// invalid UTF-8, no topic at all) does not parse and counts as unreadable.
//
// Topic 0 is the topic index itself (the titles in file order); it needs no text in the file.
// Topic numbers the screens use: 0 the topic index (main list), 200 sign-on, 300 questions
// editor, 510/520/530 record entry fields, 810-850 setup fields, 900 document viewer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "ui/help_window.h"

namespace tres::security {

inline constexpr char kHelpFileName[] = "ArcHelp.HLP";
// A help file larger than this (help texts take a few kilobytes) counts as unreadable and is
// not read at all: a huge or sparse file under the name would hold the program at F1.
inline constexpr int64_t kMaxHelpFileBytes = 1 << 20;

// The parsed file is the help window's document.
using HelpFile = ui::HelpDocument;

// nullopt when the text does not parse (rules above).
std::optional<HelpFile> ParseHelpFile(std::string_view utf8);
// Reads and parses the file through the file layer; nullopt when missing, unreadable, larger
// than kMaxHelpFileBytes or not parseable, and with oursAlone also when it is (or a link there
// leads to) a file of another user or one that others may write: what it says is shown as
// the program's own help.
std::optional<HelpFile> LoadHelpFile(platform::FileSystem& fs,
                                     const std::string& name = kHelpFileName,
                                     bool oursAlone = false);

// Where a run's help comes from (part of the security layer's state for the run): the data
// directory's ArcHelp.HLP, else the installed help file (share/tresorium/ArcHelp.HLP of the
// installation), read when the data directory has none that can be read. Empty: none.
struct HelpSource {
  std::string installed;
  // What both are read through: the machine's files (the main sequence sets them); none: the
  // process's own (POSIX) files.
  platform::FileSystem* files = nullptr;
};

// The help file ShowHelp reads: the data directory's when it is the user's alone (as every file
// the program uses there), else the installed one; nullopt when neither can be read.
std::optional<HelpFile> LoadShownHelpFile(const HelpSource& source);

// Shows help for a topic (0 opens the topic index) in the help window over the context's
// screen. Missing or unreadable help file: nothing happens. A topic other than 0 that the file
// lacks: "No Help Available for Topic Number N ." waiting for a key on the message line.
void ShowHelp(const ui::Context& ctx, const HelpSource& source, uint16_t topic);

// "No Help Available for Topic Number " + N + " " (ShowMessageWait adds the full stop).
std::string MissingTopicText(uint16_t topic);

}  // namespace tres::security
