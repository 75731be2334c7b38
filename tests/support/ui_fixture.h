// A test fixture for screens drawn with the toolkit: a virtual console and the toolkit's
// context made from it (nothing is installed as the platform: what the toolkit draws or reads
// goes through the context alone), and small readers for rows of cells.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "ui/context.h"

namespace tres::testing {

class UiTest : public ::testing::Test {
 protected:
  explicit UiTest(int rows = 25, bool colour = true)
      : vc(rows, platform::AdapterClass::kVga, colour) {}

  // Attributes of `len` cells from (row, col), as a string of bytes for compact comparison.
  std::string Attrs(int row, int col, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>(vc.Attr(row, col + i));
    return s;
  }
  // The cells' characters and attributes are all of one attribute.
  bool AllAttr(int row, int col, int len, uint8_t attr) const {
    return Attrs(row, col, len) == std::string(static_cast<size_t>(len), static_cast<char>(attr));
  }
  // Fills the screen with a pattern so that restoring and clipping show.
  void Pattern() {
    for (int r = 1; r <= vc.Screen().Rows(); ++r) {
      for (int c = 1; c <= 80; ++c) {
        vc.Screen().Put(r, c, static_cast<uint8_t>('a' + (r + c) % 26), 0x07);
      }
    }
  }

  platform::VirtualConsole vc;
  // What the toolkit objects under test are made with.
  ui::Context ctx{vc.platform()};
};

}  // namespace tres::testing
