// Every screen's colours on terminals of 16 and 8 colours under the program's palette: text
// stays readable, the highlight and the headers stand out, the message line stands apart from
// the main list, and the main list is blue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/colour_map.h"
#include "platform/virtual_console.h"
#include "shell/main_sequence.h"
#include "ui/colours.h"

namespace tres::shell {
namespace {

using platform::AnsiAttr;
using platform::AnsiCell;
using platform::ColourDepth;

struct Screen {
  const char* name;
  const ui::ColourSet& set;
};

TEST(ScreenColours, EveryColourSetReadableAndDistinctAtSixteenAndEightColours) {
  platform::VirtualConsole vc;
  platform::ScopedPlatform use(&vc.platform());
  SetupPalette(*vc.platform().display);
  const platform::AnsiColours ansi = platform::AnsiPalette(vc.Screen().PaletteRegisters());
  const Screen screens[] = {{"main list", ui::MainListColours()},
                            {"entry", ui::EntryColours()},
                            {"error", ui::ErrorColours()},
                            {"help", ui::HelpColours()}};
  for (ColourDepth depth : {ColourDepth::kAnsi16, ColourDepth::kAnsi8}) {
    SCOPED_TRACE(depth == ColourDepth::kAnsi16 ? "16 colours" : "8 colours");
    auto look = [&](uint8_t attr) { return AnsiAttr(attr, ansi, depth); };
    auto readable = [](AnsiCell c) { return c.fg != c.bg || c.bold; };
    for (const Screen& s : screens) {
      SCOPED_TRACE(s.name);
      const ui::ColourSet& c = s.set;
      for (const ui::ColourPair* p : {&c.text, &c.select, &c.frame, &c.header, &c.scrollBar,
                                      &c.prompt, &c.field, &c.fieldSelect, &c.delimiter,
                                      &c.extra, &c.keys}) {
        EXPECT_TRUE(readable(look(p->colour))) << std::hex << int(p->colour);
      }
      EXPECT_NE(look(c.select.colour), look(c.text.colour)) << "the highlight stands out";
      if (c.header.colour != c.text.colour) {
        EXPECT_NE(look(c.header.colour), look(c.text.colour)) << "headers stand out";
      }
    }
    // Single attributes: message line, background pattern, viewer status and prompt field,
    // the report progress window.
    for (uint8_t attr : {ui::kMessageLineAttr, uint8_t{0x07}, uint8_t{0x1B}, uint8_t{0x7F}}) {
      EXPECT_TRUE(readable(look(attr))) << std::hex << int(attr);
    }
    const AnsiCell list = look(ui::MainListColours().text.colour);
    EXPECT_EQ(list.bg, 4) << "the main list is blue";
    EXPECT_NE(look(ui::kMessageLineAttr).bg, list.bg) << "the message line stands apart";
    EXPECT_NE(look(ui::kMessageLineAttr), look(ui::EntryColours().text.colour));
  }
}

}  // namespace
}  // namespace tres::shell
