// Every screen's colours on terminals of 16 and 8 colours under the program's palette: text
// stays readable, the highlight and the headers stand out, the message line stands apart from
// the main list, and the main list is blue.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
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
      for (const ui::ColourPair* p :
           {&c.text, &c.select, &c.frame, &c.header, &c.scrollBar, &c.prompt, &c.field,
            &c.fieldSelect, &c.delimiter, &c.extra, &c.keys}) {
        EXPECT_TRUE(readable(look(p->colour))) << std::hex << int(p->colour);
      }
      EXPECT_NE(look(c.select.colour), look(c.text.colour)) << "the highlight stands out";
      if (c.header.colour != c.text.colour) {
        EXPECT_NE(look(c.header.colour), look(c.text.colour)) << "headers stand out";
      }
    }
    // Single attributes: message line, background pattern, viewer status and prompt field,
    // the report progress window.
    for (uint8_t attr : {ui::kMessageLineAttr, uint8_t{0x07}, uint8_t{0x1B}, uint8_t{0x70}}) {
      EXPECT_TRUE(readable(look(attr))) << std::hex << int(attr);
    }
    const AnsiCell list = look(ui::MainListColours().text.colour);
    EXPECT_EQ(list.bg, 4) << "the main list is blue";
    EXPECT_NE(look(ui::kMessageLineAttr).bg, list.bg) << "the message line stands apart";
    EXPECT_NE(look(ui::kMessageLineAttr), look(ui::EntryColours().text.colour));
  }
}

// What the terminal shows for an attribute at a colour depth under the palette: foreground and
// background RGB, and whether the foreground is bold (8 colours: a bright foreground).
struct Shown {
  platform::Rgb fg, bg;
  bool bold = false;
};

Shown ShownAt(uint8_t attr, ColourDepth depth, const std::array<uint8_t, 16>& palette) {
  const platform::CellColours cc = platform::AttrColours(attr, palette);
  switch (depth) {
    case ColourDepth::kDirect:
      return {cc.fg, cc.bg};
    case ColourDepth::k256:
      return {platform::Xterm256Rgb(platform::Nearest256(cc.fg)),
              platform::Xterm256Rgb(platform::Nearest256(cc.bg))};
    default: {
      const AnsiCell a = AnsiAttr(attr, platform::AnsiPalette(palette), depth);
      // A bold foreground shows as the colour's bright twin on 8-colour terminals.
      return {platform::AnsiRgb(a.bold ? a.fg + 8 : a.fg), platform::AnsiRgb(a.bg), a.bold};
    }
  }
}

// Relative luminance (WCAG) of the shown colours: every text attribute of every screen keeps
// 4.5:1 against its background (3:1 where it is bold), the frame lines and scroll bars 3:1, at
// every colour depth the terminal may have; the window shadow stays visible on 8 colours.
TEST(ScreenColours, EveryTextKeepsItsContrastAtEveryDepth) {
  platform::VirtualConsole vc;
  SetupPalette(*vc.platform().display);
  const std::array<uint8_t, 16> palette = vc.Screen().PaletteRegisters();
  struct Use {
    std::string what;
    uint8_t attr;
    bool graphic;  // lines and shades, not letters
  };
  std::vector<Use> uses;
  const Screen screens[] = {{"main list", ui::MainListColours()},
                            {"entry", ui::EntryColours()},
                            {"error", ui::ErrorColours()},
                            {"help", ui::HelpColours()}};
  for (const Screen& s : screens) {
    const ui::ColourSet& c = s.set;
    const std::pair<const char*, const ui::ColourPair*> pairs[] = {
        {"text", &c.text},           {"select", &c.select}, {"header", &c.header},
        {"prompt", &c.prompt},       {"field", &c.field},   {"fieldSelect", &c.fieldSelect},
        {"delimiter", &c.delimiter}, {"extra", &c.extra},   {"keys", &c.keys}};
    for (const auto& [name, pair] : pairs)
      uses.push_back({std::string(s.name) + " " + name, pair->colour, false});
    uses.push_back({std::string(s.name) + " frame", c.frame.colour, true});
    uses.push_back({std::string(s.name) + " scroll bar", c.scrollBar.colour, true});
  }
  uses.push_back({"message line", ui::kMessageLineAttr, false});
  uses.push_back({"viewer status line", 0x1B, false});
  uses.push_back({"progress window", 0x70, false});
  uses.push_back({"plain text", 0x07, false});
  for (ColourDepth depth :
       {ColourDepth::kDirect, ColourDepth::k256, ColourDepth::kAnsi16, ColourDepth::kAnsi8}) {
    SCOPED_TRACE(static_cast<int>(depth));
    for (const Use& u : uses) {
      const Shown s = ShownAt(u.attr, depth, palette);
      const double need = u.graphic || s.bold ? 3.0 : 4.5;
      EXPECT_GE(platform::ContrastRatio(s.fg, s.bg), need)
          << u.what << " 0x" << std::hex << int(u.attr) << " depth " << std::dec
          << static_cast<int>(depth);
    }
  }
  // The main list's highlighted row stands apart from the list: bright blue on dark blue, at
  // least 2:1 between the two backgrounds where the terminal has more than eight colours.
  for (ColourDepth depth : {ColourDepth::kDirect, ColourDepth::k256, ColourDepth::kAnsi16}) {
    const Shown bar = ShownAt(ui::MainListColours().select.colour, depth, palette);
    const Shown list = ShownAt(ui::MainListColours().text.colour, depth, palette);
    EXPECT_GE(platform::ContrastRatio(bar.bg, list.bg), 2.0) << static_cast<int>(depth);
  }
  const Shown shadow = ShownAt(0x08, ColourDepth::kAnsi8, palette);
  EXPECT_GE(platform::ContrastRatio(shadow.fg, shadow.bg), 3.0) << "the shadow on 8 colours";
}

}  // namespace
}  // namespace tres::shell
