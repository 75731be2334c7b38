// The help window: a topic index (a pick list of topic titles) and a topic text window with
// cross references, over a parsed help file.
//
// Both windows share the given interior rectangle; one is shown at a time. Topic text: the
// topic's lines, scrolled; cross references are shown as their titles in the set's extra
// colour, the chosen one in the select colour. When the text goes on below or above the
// window, the more marker ("\x19 .. More " / "\x18 .. More ", arrow first) is written at the
// right end of the bottom / top frame line.
//
// Keys (HelpCommands): in the text Up/Down/PgUp/PgDn scroll, Tab/Shift-Tab choose the
// next/previous cross reference, Enter follows the chosen one; F1 shows the index, Alt-F1
// goes back to the topic shown before (the window keeps the history); in the index the list
// keys move and Enter picks. Following a reference or picking from the index ends Process
// with kTopicChosen (ChosenTopic() tells which); the caller then calls ShowTopic or refuses.
// Esc ends Process with kQuit; codes >= 200 end it too.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/commands.h"
#include "ui/pick_list.h"
#include "ui/window.h"

namespace tres::ui {

// A parsed help file (CP437 texts).
struct HelpLink {
  std::size_t column = 0;  // 0-based position of the shown title within its line
  std::string title;
  uint16_t topic = 0;
};
struct HelpLine {
  std::string text;  // cross references replaced by their titles
  std::vector<HelpLink> links;
};
struct HelpTopic {
  uint16_t number = 0;
  std::string title;
  std::vector<HelpLine> lines;
};
struct HelpDocument {
  std::vector<HelpTopic> topics;  // in file order: the index
  const HelpTopic* Find(uint16_t number) const;
};

class HelpWindow {
 public:
  HelpWindow(const Context& ctx, HelpDocument doc, int left, int top, int right, int bottom,
             const ColourSet& colours);
  ~HelpWindow();

  // The two windows, for headers and scroll bars.
  Window& IndexWindow();
  Window& TopicWindow();
  void SetMoreMarker(std::string text) { more_ = std::move(text); }

  bool HasTopic(uint16_t n) const { return doc_.Find(n) != nullptr; }
  // Shows a topic (0: the index) and makes it the current one; false when there is no such
  // topic (nothing changes).
  bool ShowTopic(uint16_t n);
  uint16_t CurrentTopic() const { return current_; }
  uint16_t ChosenTopic() const { return chosen_; }
  CommandProcessor& Commands() { return commands_; }

  int Process();
  // Erases whichever window is shown.
  void Erase();

  // The first text line shown and the chosen link (-1 none) of the topic window.
  int TextTop() const { return textTop_; }
  int ChosenLink() const { return link_; }

 private:
  class TextWindow;
  void DrawTopic();
  void DrawMore(Window& w, bool above, bool below);
  void ChooseVisibleLink();
  struct LinkPos {
    int line;
    size_t index;
  };
  std::vector<LinkPos> Links() const;

  HelpDocument doc_;
  std::unique_ptr<PickList> index_;
  std::unique_ptr<TextWindow> text_;
  CommandProcessor commands_;
  std::string more_ = " .. More ";
  std::vector<uint16_t> history_;
  uint16_t current_ = 0;
  uint16_t chosen_ = 0;
  bool showingIndex_ = true;
  int textTop_ = 0;
  int link_ = -1;
};

}  // namespace tres::ui
