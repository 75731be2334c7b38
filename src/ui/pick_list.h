// The pick list: a framed window listing items one per interior row, scrolled, with a
// highlighted choice. Movement as in every list (Up, Down, PgUp, PgDn, first, last); Enter
// ends Process with kSelect, Esc with kQuit, codes >= 200 end it too. The vertical scroll bar,
// when added, follows the choice.
#pragma once
#include <string>
#include <vector>

#include "ui/commands.h"
#include "ui/window.h"

namespace tres::ui {

class PickList : public Window {
 public:
  PickList(const Context& ctx, int left, int top, int right, int bottom, const ColourSet& colours,
           std::vector<std::string> items);

  CommandProcessor& Commands() { return commands_; }
  void SetItems(std::vector<std::string> items);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  // 0-based index of the highlighted item (0 when the list is empty).
  int Choice() const { return choice_; }
  void SetChoice(int i);
  int FirstShown() const { return first_; }
  void SetHelpNumber(uint16_t n) { helpNr_ = n; }

  int Process();
  void DrawItems();
  // Carries out a movement command (kUp, kDown, kPageUp, kPageDown, kFirst, kLast, kHome,
  // kEnd) and redraws; false for any other command.
  bool Handle(int command);

 protected:
  void DrawContents() override;

 private:
  void Move(int to);

  std::vector<std::string> items_;
  CommandProcessor commands_;
  int choice_ = 0;
  int first_ = 0;
  uint16_t helpNr_ = 0;
};

}  // namespace tres::ui
