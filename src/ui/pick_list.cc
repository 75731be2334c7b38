/*
 * Shows a scrolled list in a window and turns commands into a new choice. Process reads a command,
 * Handle turns it into a target index, Move brings that index and the first shown item into range,
 * and DrawItems repaints every row. Move itself does not draw, so its callers do.
 */
#include "ui/pick_list.h"

#include <algorithm>

namespace tres::ui {

PickList::PickList(const Context& ctx, int left, int top, int right, int bottom,
                   const ColourSet& colours, std::vector<std::string> items)
    : Window(ctx, left, top, right, bottom, colours),
      items_(std::move(items)),
      commands_(CommandProcessor::MovementCommands(ctx)) {}

void PickList::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  choice_ = 0;
  first_ = 0;
  if (IsDrawn()) DrawItems();
}

void PickList::SetChoice(int i) {
  Move(i);
  if (IsDrawn()) DrawItems();
}

// With 25 items, 10 rows and first_ 0, Move(12) gives first_ 3, so items 3 to 12 show. Targets
// beyond either end are clamped, which lets Handle add or subtract a page unchecked. An empty list
// gives 0 for both.
void PickList::Move(int to) {
  const int n = ItemCount();
  choice_ = n == 0 ? 0 : std::clamp(to, 0, n - 1);
  if (choice_ < first_) first_ = choice_;
  if (choice_ >= first_ + Height()) first_ = choice_ - Height() + 1;
  first_ = std::clamp(first_, 0, std::max(0, n - Height()));
}

void PickList::DrawItems() {
  if (!IsDrawn()) return;
  for (int i = 0; i < Height(); ++i) {
    const int idx = first_ + i;
    std::string t = idx < ItemCount() ? items_[static_cast<size_t>(idx)] : std::string();
    t.resize(static_cast<size_t>(Width()), ' ');
    // In an empty list choice_ is 0 too; the second test keeps a blank row from being highlighted.
    const bool chosen = idx == choice_ && idx < ItemCount();
    WriteText(i + 1, 1, t, chosen ? Colours().select.Get(Ctx()) : Colours().text.Get(Ctx()));
  }
  SetVerticalScroll(choice_, std::max(0, ItemCount() - 1));
  GotoXY(choice_ - first_ + 1, 1);
}

void PickList::DrawContents() {
  DrawItems();
}

bool PickList::Handle(int c) {
  switch (c) {
    case cmd::kUp:
      Move(choice_ - 1);
      break;
    case cmd::kDown:
      Move(choice_ + 1);
      break;
    case cmd::kPageUp:
      Move(choice_ - Height());
      break;
    case cmd::kPageDown:
      Move(choice_ + Height());
      break;
    case cmd::kFirst:
    case cmd::kHome:
      Move(0);
      break;
    case cmd::kLast:
    case cmd::kEnd:
      Move(ItemCount() - 1);
      break;
    default:
      return false;
  }
  DrawItems();
  return true;
}

int PickList::Process() {
  if (!IsDrawn()) {
    Draw();
  } else {
    DrawItems();
  }
  for (;;) {
    const int c = commands_.GetCommand().command;
    if (c == cmd::kSelect || c == cmd::kQuit || c >= cmd::kUser) {
      SetLastCommand(c);
      return c;
    }
    if (c == cmd::kHelp) {
      commands_.CallHelp(helpNr_);
      continue;
    }
    Handle(c);
  }
}

}  // namespace tres::ui
