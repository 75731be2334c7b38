/*
 * Supplies the attribute bytes the windows draw with. Each of the four functions returns a
 * reference to one constant set, built at the first call and shared by all callers, and
 * ColourPair::Get picks the colour or the mono value of a pair at the time of drawing.
 */
#include "ui/colours.h"

#include "ui/context.h"

namespace tres::ui {

uint8_t ColourPair::Get(const Context& ctx) const {
  return ctx.IsColour() ? colour : mono;
}

const ColourSet& MainListColours() {
  // The high digit is the background and the low one the foreground: 0x5E is colour 14 on colour
  // 5. A member left out would fall back to 0x07 / 0x07.
  static const ColourSet set = {
      .text = {0x5F, 0x07},
      .select = {0x2F, 0x70},
      .frame = {0x5F, 0x07},
      .header = {0x5E, 0x0F},
      .scrollBar = {0x5F, 0x07},
      .prompt = {0x5F, 0x07},
      .field = {0x5E, 0x0F},
      .fieldSelect = {0x5E, 0x0F},
      .delimiter = {0x5F, 0x07},
      .extra = {0x5B, 0x07},
      .keys = {0x5F, 0x70},
  };
  return set;
}

const ColourSet& EntryColours() {
  static const ColourSet set = {
      .text = {0x1F, 0x07},
      .select = {0x70, 0x70},
      .frame = {0x1F, 0x07},
      .header = {0x1E, 0x0F},
      .scrollBar = {0x1F, 0x07},
      .prompt = {0x1F, 0x07},
      .field = {0x1E, 0x0F},
      .fieldSelect = {0x1E, 0x0F},
      .delimiter = {0x1F, 0x07},
      .extra = {0x1B, 0x07},
      .keys = {0x1F, 0x70},
  };
  return set;
}

const ColourSet& ErrorColours() {
  // 0x8F means background 8, so it depends on a display that does not take the top bit as
  // blinking.
  static const ColourSet set = {
      .text = {0x70, 0x0F},
      .select = {0x8F, 0x70},
      .frame = {0x70, 0x0F},
      .header = {0x70, 0x0F},
      .scrollBar = {0x70, 0x0F},
      .prompt = {0x70, 0x0F},
      .field = {0x8F, 0x70},
      .fieldSelect = {0x8F, 0x70},
      .delimiter = {0x70, 0x0F},
      .extra = {0x8F, 0x70},
      .keys = {0x70, 0x0F},
  };
  return set;
}

const ColourSet& HelpColours() {
  static const ColourSet set = {
      .text = {0x30, 0x07},
      .select = {0x1E, 0x70},
      .frame = {0x35, 0x07},
      .header = {0x35, 0x0F},
      .scrollBar = {0x35, 0x07},
      .prompt = {0x30, 0x07},
      .field = {0x35, 0x0F},
      .fieldSelect = {0x35, 0x0F},
      .delimiter = {0x30, 0x07},
      .extra = {0x35, 0x0F},
      .keys = {0x35, 0x70},
  };
  return set;
}

}  // namespace tres::ui
