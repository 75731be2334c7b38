/*
 * Runs a help reader in which an index list and a topic text share one rectangle, with
 * showingIndex_ deciding which of them the commands act on. ShowTopic makes the switch, records
 * history and resets the scroll position. Process turns scroll and link commands into new values
 * of textTop_ and link_, then DrawTopic repaints entirely from that state. Links are numbered
 * afresh from the current topic each time, so link_ means something only together with current_.
 */
#include "ui/help_window.h"

#include <algorithm>

namespace tres::ui {

// Linear search: with duplicate numbers the first topic in file order wins. The pointer leads into
// topics and holds only while that vector is unchanged.
const HelpTopic* HelpDocument::Find(uint16_t number) const {
  for (const HelpTopic& t : topics) {
    if (t.number == number) return &t;
  }
  return nullptr;
}

// The topic text window: its contents are drawn by the help window.
class HelpWindow::TextWindow : public Window {
 public:
  TextWindow(HelpWindow* owner, const Context& ctx, int left, int top, int right, int bottom,
             const ColourSet& c)
      : Window(ctx, left, top, right, bottom, c), owner_(owner) {}

 protected:
  void DrawContents() override { owner_->DrawTopic(); }

 private:
  // Not owned. HelpWindow owns this window and can be neither copied nor moved (unique_ptr
  // members, declared destructor), so the pointer stays valid.
  HelpWindow* owner_;
};

namespace {
// One row per topic in document order, so a row number is also an index into doc_.topics. Process
// relies on this in both directions.
std::vector<std::string> Titles(const HelpDocument& doc) {
  std::vector<std::string> out;
  for (const HelpTopic& t : doc.topics) out.push_back(" " + t.title);
  return out;
}
}  // namespace

// doc_ is declared before index_ and so is initialised first; Titles must read doc_, because the
// parameter doc has been moved from by then.
HelpWindow::HelpWindow(const Context& ctx, HelpDocument doc, int left, int top, int right,
                       int bottom, const ColourSet& colours)
    : doc_(std::move(doc)),
      index_(std::make_unique<PickList>(ctx, left, top, right, bottom, colours, Titles(doc_))),
      text_(std::make_unique<TextWindow>(this, ctx, left, top, right, bottom, colours)),
      commands_(CommandProcessor::HelpCommands(ctx)) {}

// The body runs before the members are destroyed, so both windows still exist when they are
// erased.
HelpWindow::~HelpWindow() {
  Erase();
}

Window& HelpWindow::IndexWindow() {
  return *index_;
}
Window& HelpWindow::TopicWindow() {
  return *text_;
}

void HelpWindow::Erase() {
  // The window drawn last lies on top: erase it first so the screen beneath comes back.
  if (showingIndex_) {
    index_->Erase();
    text_->Erase();
  } else {
    text_->Erase();
    index_->Erase();
  }
}

std::vector<HelpWindow::LinkPos> HelpWindow::Links() const {
  std::vector<LinkPos> out;
  const HelpTopic* t = doc_.Find(current_);
  if (t == nullptr) return out;
  for (size_t l = 0; l < t->lines.size(); ++l) {
    for (size_t i = 0; i < t->lines[l].links.size(); ++i) out.push_back({static_cast<int>(l), i});
  }
  return out;
}

void HelpWindow::ChooseVisibleLink() {
  const std::vector<LinkPos> links = Links();
  const int h = text_->Height();
  if (link_ >= 0 && link_ < static_cast<int>(links.size())) {
    const int line = links[static_cast<size_t>(link_)].line;
    if (line >= textTop_ && line < textTop_ + h) return;
  }
  link_ = -1;
  for (size_t i = 0; i < links.size(); ++i) {
    if (links[i].line >= textTop_ && links[i].line < textTop_ + h) {
      link_ = static_cast<int>(i);
      return;
    }
  }
}

void HelpWindow::DrawMore(Window& w, bool above, bool below) {
  if (!w.IsDrawn() || !w.HasFrame()) return;
  // The fresh frame wipes a marker left from the previous scroll position, which may no longer
  // apply.
  w.DrawFrame();
  const int frameWidth = w.FrameRight() - w.FrameLeft() + 1;
  const uint8_t attr = w.Colours().header.Get(w.Ctx());
  const std::string up = "\x18" + more_;
  const std::string down = "\x19" + more_;
  // The default marker is 10 characters with its arrow; on a frame 40 wide it starts at 40 - 1 -
  // 10 = 29, short of the corner.
  if (above) w.WriteFrameText(0, frameWidth - 1 - static_cast<int>(up.size()), up, attr);
  if (below) {
    w.WriteFrameText(w.FrameBottom() - w.FrameTop(), frameWidth - 1 - static_cast<int>(down.size()),
                     down, attr);
  }
}

void HelpWindow::DrawTopic() {
  const HelpTopic* t = doc_.Find(current_);
  const int h = text_->Height(), w = text_->Width();
  const int lines = t == nullptr ? 0 : static_cast<int>(t->lines.size());
  const std::vector<LinkPos> links = Links();
  for (int i = 0; i < h; ++i) {
    const int line = textTop_ + i;
    std::string shown = line < lines ? t->lines[static_cast<size_t>(line)].text : std::string();
    // Cuts long lines and pads short ones, so the row overwrites whatever an earlier scroll
    // position left there.
    shown.resize(static_cast<size_t>(w), ' ');
    text_->WriteText(i + 1, 1, shown, text_->Colours().text.Get(text_->Ctx()));
    // Also covers an unknown topic: lines is then 0, so t is never dereferenced below.
    if (line >= lines) continue;
    const HelpLine& hl = t->lines[static_cast<size_t>(line)];
    for (size_t k = 0; k < hl.links.size(); ++k) {
      bool chosen = false;
      if (link_ >= 0 && link_ < static_cast<int>(links.size())) {
        // Both line and index must match, since one line can hold several links.
        chosen = links[static_cast<size_t>(link_)].line == line &&
                 links[static_cast<size_t>(link_)].index == k;
      }
      const uint8_t a = chosen ? text_->Colours().select.Get(text_->Ctx())
                               : text_->Colours().extra.Get(text_->Ctx());
      text_->WriteText(i + 1, static_cast<int>(hl.links[k].column) + 1, hl.links[k].title, a);
    }
  }
  text_->SetVerticalScroll(textTop_, std::max(0, lines - h));
  DrawMore(*text_, textTop_ > 0, textTop_ + h < lines);
}

bool HelpWindow::ShowTopic(uint16_t n) {
  // Refused before any state changes, so the caller can keep the present topic on screen.
  if (n != 0 && doc_.Find(n) == nullptr) return false;
  // With nothing drawn yet, or after Erase, there is no topic to return to and no entry is made.
  // Beyond 64 entries the oldest is dropped.
  if (index_->IsDrawn() || text_->IsDrawn()) history_.push_back(current_);
  if (history_.size() > 64) history_.erase(history_.begin());
  current_ = n;
  if (n == 0) {
    text_->Erase();
    showingIndex_ = true;
    index_->Draw();
    DrawMore(*index_, index_->FirstShown() > 0,
             index_->FirstShown() + index_->Height() < index_->ItemCount());
    return true;
  }
  index_->Erase();
  showingIndex_ = false;
  // Scroll and link must be settled before Draw, which paints through DrawTopic and reads both.
  textTop_ = 0;
  link_ = -1;
  ChooseVisibleLink();
  text_->Draw();
  return true;
}

int HelpWindow::Process() {
  if (showingIndex_ && !index_->IsDrawn()) ShowTopic(current_);
  if (!showingIndex_ && !text_->IsDrawn()) text_->Draw();
  for (;;) {
    const int c = commands_.GetCommand().command;
    if (c == cmd::kQuit || c >= cmd::kUser) return c;
    if (c == cmd::kIndex) {
      // ShowTopic(0) overwrites current_, so the number is kept to put the list's highlight on the
      // topic just left.
      const uint16_t from = current_;
      ShowTopic(0);
      for (int i = 0; i < static_cast<int>(doc_.topics.size()); ++i) {
        if (doc_.topics[static_cast<size_t>(i)].number == from) index_->SetChoice(i);
      }
      continue;
    }
    if (c == cmd::kBackTopic) {
      if (history_.empty()) continue;
      // With history 0, 5 and topic 7 shown: 5 is taken off, ShowTopic(5) adds 7, and the pop
      // below removes it, leaving 0.
      const uint16_t n = history_.back();
      history_.pop_back();
      ShowTopic(n);
      if (!history_.empty()) history_.pop_back();  // going back is not itself history
      continue;
    }
    if (showingIndex_) {
      if (c == cmd::kSelect && index_->ItemCount() > 0) {
        chosen_ = doc_.topics[static_cast<size_t>(index_->Choice())].number;
        return cmd::kTopicChosen;
      }
      if (index_->Handle(c)) {
        DrawMore(*index_, index_->FirstShown() > 0,
                 index_->FirstShown() + index_->Height() < index_->ItemCount());
      }
      continue;
    }
    const HelpTopic* t = doc_.Find(current_);
    const int lines = t == nullptr ? 0 : static_cast<int>(t->lines.size());
    const int h = text_->Height();
    // The last top line that still fills the window: 30 lines at height 20 give 10, while 12 lines
    // give 0 and no scrolling.
    const int maxTop = std::max(0, lines - h);
    const std::vector<LinkPos> links = Links();
    const int nLinks = static_cast<int>(links.size());
    switch (c) {
      case cmd::kUp:
        textTop_ = std::max(0, textTop_ - 1);
        break;
      case cmd::kDown:
        textTop_ = std::min(maxTop, textTop_ + 1);
        break;
      case cmd::kPageUp:
        textTop_ = std::max(0, textTop_ - h);
        break;
      case cmd::kPageDown:
        textTop_ = std::min(maxTop, textTop_ + h);
        break;
      case cmd::kFirst:
      case cmd::kHome:
        textTop_ = 0;
        break;
      case cmd::kLast:
      case cmd::kEnd:
        textTop_ = maxTop;
        break;
      case cmd::kNextLink:
      case cmd::kPrevLink:
        if (nLinks > 0) {
          // Wraps both ways. With 3 links, next goes from 2 to 0 and from -1 to 0; previous goes
          // from 0 or -1 to 2.
          link_ = c == cmd::kNextLink ? (link_ + 1) % nLinks : (link_ <= 0 ? nLinks : link_) - 1;
          const int line = links[static_cast<size_t>(link_)].line;
          if (line < textTop_) textTop_ = line;
          if (line >= textTop_ + h) textTop_ = std::min(maxTop, line - h + 1);
        }
        break;
      case cmd::kSelect:
        if (link_ >= 0 && link_ < nLinks) {
          const LinkPos& lp = links[static_cast<size_t>(link_)];
          // t cannot be null here: a link_ below nLinks means Links() found the topic.
          chosen_ = t->lines[static_cast<size_t>(lp.line)].links[lp.index].topic;
          return cmd::kTopicChosen;
        }
        continue;
      default:
        continue;
    }
    // Scrolling may have moved the chosen link out of view. The link commands have already chosen
    // one and scrolled to it.
    if (c != cmd::kNextLink && c != cmd::kPrevLink) ChooseVisibleLink();
    DrawTopic();
  }
}

}  // namespace tres::ui
