#include "ui/help_window.h"

#include <gtest/gtest.h>

#include "support/ui_fixture.h"

namespace tres::ui {
namespace {

HelpLine Plain(std::string t) {
  return {std::move(t), {}};
}

// Topic 200 has 15 lines (more than the 11 rows of the window) and a cross reference to 300
// on its last line; topic 300 refers to 200 and to the missing 999.
HelpDocument Doc() {
  HelpDocument d;
  HelpTopic a{200, "Signing on", {}};
  for (int i = 1; i <= 14; ++i) a.lines.push_back(Plain("sign-on line " + std::to_string(i)));
  a.lines.push_back({"See Questions.", {{4, "Questions", 300}}});
  HelpTopic b{
      300,
      "Questions",
      {{"Back to Signing on, or Nowhere.", {{8, "Signing on", 200}, {23, "Nowhere", 999}}}}};
  HelpTopic c{510, "Short description", {Plain("The code.")}};
  d.topics = {a, b, c};
  return d;
}

// The help window of the program: interior columns 10..70, rows 7..17.
class HelpTest : public testing::UiTest {
 protected:
  HelpTest() : h(ctx, Doc(), 10, 7, 70, 17, HelpColours()) {
    h.TopicWindow().AddHeader("HELP", HeaderPos::kTopLeft);
    h.TopicWindow().AddHeader(" <F1>Index   <Alt-F1>Back   <ESC>Exit ", HeaderPos::kBottomCentre);
    h.IndexWindow().AddHeader(" Topic Index ", HeaderPos::kTopCentre);
    h.TopicWindow().AddVerticalScrollBar();
  }
  HelpWindow h;
};

TEST_F(HelpTest, TopicTextWithMoreMarkerAndScrolling) {
  Pattern();
  const std::string before = vc.Dump();
  ASSERT_TRUE(h.ShowTopic(200));
  EXPECT_EQ(vc.Text(7, 10, 15), "sign-on line 1 ");
  EXPECT_EQ(vc.Text(6, 10, 4), "HELP");
  // Text goes on below: the marker at the right end of the bottom frame line.
  EXPECT_EQ(vc.Text(18, 61, 10), "\x19 .. More ");
  EXPECT_EQ(vc.Text(6, 61, 10), std::string(10, '\xC4'));
  EXPECT_EQ(vc.Cell(7, 71).ch, 178);
  vc.Keys("PgDn");
  vc.OnWait([&] {
    EXPECT_EQ(h.TextTop(), 4);
    EXPECT_EQ(vc.Text(7, 10, 15), "sign-on line 5 ");
    EXPECT_EQ(vc.Text(6, 61, 10), "\x18 .. More ");
    EXPECT_EQ(vc.Text(18, 61, 10), std::string(10, '\xC4'));
    // The cross reference in the extra colour, chosen: select colour.
    EXPECT_EQ(vc.Text(17, 14, 9), "Questions");
    EXPECT_EQ(vc.Attr(17, 14), HelpColours().select.colour);
    EXPECT_EQ(vc.Attr(17, 10), HelpColours().text.colour);
    vc.Keys("Enter");
  });
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  EXPECT_EQ(h.ChosenTopic(), 300);
  EXPECT_EQ(h.CurrentTopic(), 200);  // the caller decides
  h.Erase();
  EXPECT_EQ(vc.Dump(), before);
}

TEST_F(HelpTest, CrossReferencesIndexAndBack) {
  ASSERT_TRUE(h.ShowTopic(300));
  EXPECT_EQ(h.ChosenLink(), 0);
  vc.Keys("Tab Enter");
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  EXPECT_EQ(h.ChosenTopic(), 999);
  EXPECT_FALSE(h.HasTopic(999));
  EXPECT_FALSE(h.ShowTopic(999));
  EXPECT_EQ(h.CurrentTopic(), 300);

  vc.Keys("Shift-Tab Shift-Tab Enter");  // wraps back to the first reference
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  EXPECT_EQ(h.ChosenTopic(), 999);
  vc.Keys("Tab Enter");
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  ASSERT_TRUE(h.ShowTopic(h.ChosenTopic()));
  EXPECT_EQ(h.CurrentTopic(), 200);

  // F1: the topic index, at the topic shown; Down and Enter pick the next title.
  vc.Keys("F1");
  vc.OnWait([&] {
    EXPECT_EQ(h.CurrentTopic(), 0);
    EXPECT_EQ(vc.Text(7, 10, 11), " Signing on");
    EXPECT_EQ(vc.Attr(7, 10), HelpColours().select.colour);
    EXPECT_EQ(vc.Text(6, 34, 13), " Topic Index ");
    vc.Keys("Down Down Enter");
  });
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  EXPECT_EQ(h.ChosenTopic(), 510);
  ASSERT_TRUE(h.ShowTopic(510));
  EXPECT_EQ(vc.Text(7, 10, 9), "The code.");

  // Alt-F1 goes back through the history: the index, 200, 300.
  vc.Keys("Alt-F1");
  vc.OnWait([&] {
    EXPECT_EQ(h.CurrentTopic(), 0);
    vc.Keys("Alt-F1");
  });
  vc.OnWait([&] {
    EXPECT_EQ(h.CurrentTopic(), 200);
    vc.Keys("Alt-F1");
  });
  vc.OnWait([&] {
    EXPECT_EQ(h.CurrentTopic(), 300);
    vc.Keys("Esc");
  });
  EXPECT_EQ(h.Process(), cmd::kQuit);
}

TEST_F(HelpTest, IndexFirst) {
  ASSERT_TRUE(h.ShowTopic(0));
  vc.Keys("Ctrl-PgDn Enter");
  EXPECT_EQ(h.Process(), cmd::kTopicChosen);
  EXPECT_EQ(h.ChosenTopic(), 510);
  vc.Keys("Esc");
  EXPECT_EQ(h.Process(), cmd::kQuit);
}

}  // namespace
}  // namespace tres::ui
