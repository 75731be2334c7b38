// Colour sets: every window draws in one set of attribute pairs, the colour value used on a
// colour display and the monochrome value used when the display has no colours.
#pragma once
#include <cstdint>

namespace tres::ui {

class Context;  // ui/context.h

struct ColourPair {
  uint8_t colour = 0x07;
  uint8_t mono = 0x07;
  // The value for the context's display (colour, or mono when it shows no colours).
  uint8_t Get(const Context& ctx) const;
};

struct ColourSet {
  ColourPair text;         // interior text, and the cleared interior
  ColourPair select;       // highlighted row, chosen item, current cross reference
  ColourPair frame;        // frame lines, separators
  ColourPair header;       // header texts in the frame
  ColourPair scrollBar;    // track (176) and slider (178)
  ColourPair prompt;       // entry-screen prompts
  ColourPair field;        // entry-screen field contents
  ColourPair fieldSelect;  // the field being edited
  ColourPair delimiter;    // field delimiters
  ColourPair extra;        // a set-specific extra: column header of the main list, cross
                           // references of the help text
  ColourPair keys;         // function-key lines and the clock of the main list
};

// Main list: white, yellow and light cyan on magenta (text 0x5F, headers 0x5E, column
// header 0x5B / mono 0x07), function-key lines and clock 0x5F / mono 0x70; the highlighted
// row white on colour 2 (0x2F), which the program's palette makes bright blue: over 2:1
// against the list's dark blue at every depth above 8 colours, where blue (0x1F) was 1.4:1. Also the sign-on
// screen and the About window.
const ColourSet& MainListColours();
// Entry screens: white on blue (0x1F) for text, prompts and frame, yellow on blue (0x1E) for
// fields. Also the document viewer.
const ColourSet& EntryColours();
// Every pair keeps the contrast of readable text (WCAG: 4.5:1, 3:1 for lines and shades) at
// every colour depth under the program's palette (tests/shell/screen_colours_test.cc).
//
// System-error and progress windows: black on light grey (0x70 / mono 0x0F); what stands out
// in bright white on dark grey (0x8F), since white on light grey is 2.3:1.
const ColourSet& ErrorColours();
// Help window: black on cyan text; frame, title, key hints and cross references in dark blue
// (0x35, register 5 of the program's palette; ANSI blue on 16 and 8 colours): yellow or white
// on cyan is below 3:1.
const ColourSet& HelpColours();

// Single attributes with fixed meaning.
inline constexpr uint8_t kMessageLineAttr = 0x1E;

}  // namespace tres::ui
