// The pick list and the one-line editor.
#include <gtest/gtest.h>

#include "support/ui_fixture.h"
#include "ui/line_editor.h"
#include "ui/pick_list.h"

namespace tres::ui {
namespace {

class WidgetsTest : public testing::UiTest {};

TEST_F(WidgetsTest, PickListScrollsAndPicks) {
  std::vector<std::string> items;
  for (int i = 0; i < 10; ++i) items.push_back("item " + std::to_string(i));
  PickList p(ctx, 11, 5, 30, 8, EntryColours(), items);  // 4 rows
  p.AddVerticalScrollBar();
  struct Case {
    const char* keys;
    int choice, first;
    int result;
  };
  for (const Case& c : {Case{"Down Down Enter", 2, 0, cmd::kSelect},
                        Case{"Down Down Down Down Enter", 6, 3, cmd::kSelect},
                        Case{"PgDn PgDn PgDn Esc", 9, 6, cmd::kQuit},
                        Case{"Ctrl-PgUp Up Enter", 0, 0, cmd::kSelect},
                        Case{"End PgUp Enter", 5, 5, cmd::kSelect}}) {
    EXPECT_EQ((vc.Keys(c.keys), p.Process()), c.result) << c.keys;
    EXPECT_EQ(p.Choice(), c.choice) << c.keys;
    EXPECT_EQ(p.FirstShown(), c.first) << c.keys;
    EXPECT_EQ(vc.Text(5 + c.choice - c.first, 11, 6), "item " + std::to_string(c.choice));
    EXPECT_EQ(vc.Attr(5 + c.choice - c.first, 11), EntryColours().select.colour);
  }
  EXPECT_EQ(vc.Cell(6, 31).ch, 178);  // choice 5 of 0..9 on a 4-row bar: 5 * 3 / 9 = 1
}

TEST_F(WidgetsTest, LineEditorPromptFieldAndKeys) {
  LineEditSpec layout;
  layout.row = 1;
  layout.col = 1;
  layout.prompt = " Search for: ";
  layout.width = 10;
  layout.maxLen = 20;
  layout.promptAttr = 0x1B;
  layout.fieldAttr = 0x1E;
  std::string text = "old";
  vc.Screen().SetCursorShape(platform::CursorShape::kHidden);
  vc.Type("abc");
  vc.OnWait([&] {
    EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kNormal);
    EXPECT_EQ(vc.Text(1, 1, 23), " Search for: oldabc    ");
    EXPECT_EQ(vc.Attr(1, 1), 0x1B);
    EXPECT_EQ(vc.Attr(1, 14), 0x1E);
    EXPECT_EQ(vc.Screen().CursorCol(), 20);
    vc.Keys("Home Del Enter");
  });
  EXPECT_TRUE(EditLine(ctx, layout, text));
  EXPECT_EQ(text, "ldabc");
  EXPECT_EQ(vc.Screen().GetCursorShape(), platform::CursorShape::kHidden);

  layout.flags = line_edit::kReplaceFirst | line_edit::kUpper;
  vc.Type("ub");
  vc.Keys("Enter");
  EXPECT_TRUE(EditLine(ctx, layout, text));
  EXPECT_EQ(text, "UB");

  vc.Type("zzz");
  vc.Keys("Esc");
  EXPECT_FALSE(EditLine(ctx, layout, text));
  EXPECT_EQ(text, "UB");

  // Longer than the field: scrolls; longer than maxLen: refused with a beep.
  layout.flags = 0;
  layout.maxLen = 12;
  std::string t;
  vc.Type("abcdefghijklmn");
  vc.Keys("Enter");
  vc.ClearSound();
  EXPECT_TRUE(EditLine(ctx, layout, t));
  EXPECT_EQ(t, "abcdefghijkl");
  EXPECT_EQ(vc.Beeps().size(), 2u);
  EXPECT_EQ(vc.Text(1, 14, 10), "cdefghijkl");
}

}  // namespace
}  // namespace tres::ui
