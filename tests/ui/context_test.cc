// The toolkit reaches the machine only through the context it is given: objects made on two
// consoles draw, read keys and sound each on their own, while a third console installed as the
// platform (where a reach past the context would land) sees nothing at all.
#include "ui/context.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "ui/colours.h"
#include "ui/line_editor.h"
#include "ui/message_line.h"
#include "ui/window.h"

namespace tres::ui {
namespace {

using platform::VirtualConsole;

uint8_t Char(const VirtualConsole& vc, int row, int col) {
  return static_cast<uint8_t>(vc.Text(row, col, 1)[0]);
}

TEST(ContextTest, EachObjectDrawsReadsAndSoundsOnItsOwnConsole) {
  VirtualConsole installed;
  platform::ScopedPlatform use(&installed.platform());
  const std::string untouched = installed.Dump();
  VirtualConsole colour;
  VirtualConsole mono(50, platform::AdapterClass::kMono, false);
  const Context onColour(colour.platform()), onMono(mono.platform());

  // Frames at different places: each only on its own console, in its display's values (the
  // header's colour 0x5E, its monochrome 0x0F).
  Window a(onColour, 11, 5, 20, 6, MainListColours());
  Window b(onMono, 41, 5, 50, 6, MainListColours());
  a.AddHeader("A", HeaderPos::kTopLeft);
  b.AddHeader("B", HeaderPos::kTopLeft);
  a.Draw();
  b.Draw();
  EXPECT_EQ(Char(colour, 4, 10), 218);
  EXPECT_EQ(Char(colour, 4, 40), ' ');
  EXPECT_EQ(Char(mono, 4, 40), 218);
  EXPECT_EQ(Char(mono, 4, 10), ' ');
  EXPECT_EQ(colour.Attr(4, 11), 0x5E);
  EXPECT_EQ(mono.Attr(4, 41), 0x0F);

  // The message line is the last row of the context's screen: 50 on the tall one.
  ShowMessage(onMono, "on mono");
  EXPECT_EQ(mono.Text(50, 1, 7), "on mono");
  EXPECT_EQ(colour.Text(25, 1, 7), std::string(7, ' '));

  // Keys come from the context's keyboard: the mono console's typed text is still waiting
  // after a question answered on the colour one, and then goes to the mono editor.
  mono.Type("ok");
  mono.Keys("Enter");
  colour.OnWait([&] { colour.Type("y"); });
  EXPECT_TRUE(AskYesNo(onColour, "Go on?", false));
  EXPECT_EQ(mono.KeyWaits(), 0);
  LineEditSpec field;
  field.row = 10;
  field.width = 10;
  std::string text;
  EXPECT_TRUE(EditLine(onMono, field, text));
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(colour.Text(10, 1, 2), "  ");

  // Sound: the question's bell on the colour console, the error beep on the mono one.
  ErrorBeep(onMono);
  EXPECT_EQ(colour.Bells(), 1);
  EXPECT_TRUE(colour.Beeps().empty());
  EXPECT_EQ(mono.Bells(), 0);
  EXPECT_EQ(mono.Beeps().size(), 1u);

  // Erasing puts back what lay beneath on the window's own console only.
  b.Erase();
  EXPECT_EQ(Char(mono, 4, 40), ' ');
  EXPECT_EQ(Char(colour, 4, 10), 218);

  EXPECT_EQ(installed.Dump(), untouched);
  EXPECT_EQ(installed.KeyWaits(), 0);
  EXPECT_EQ(installed.Bells(), 0);
  EXPECT_TRUE(installed.Beeps().empty());
}

}  // namespace
}  // namespace tres::ui
