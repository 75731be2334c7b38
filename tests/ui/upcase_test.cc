/*
 * Checks byte-wise upper-casing, centring, and the date and time formats against fixed values.
 */
#include "ui/upcase.h"

#include <gtest/gtest.h>

namespace tres::ui {
namespace {

TEST(UpCaseTest, CountryTable) {
  // 0x60 and 0x7B are the neighbours of a and z and stay unchanged. Some accented letters lose the
  // accent, as 0x82 gives a plain E, while others keep it, as 0x84 gives 0x8E.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0x60, 0x60}, {0x7B, 0x7B},
      {0x80, 0x80}, {0x81, 0x9A}, {0x82, 0x45}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0x98, 0x59}, {0x9B, 0x9B}, {0x9F, 0x9F}, {0xA0, 0x41},
      {0xA3, 0x55}, {0xA4, 0xA5}, {0xA5, 0xA5}, {0xA6, 0xA6}, {0xE1, 0xE1}, {0x00, 0x00},
  };
  for (auto [in, out] : cases) EXPECT_EQ(UpCase(in), out) << int(in);
  EXPECT_EQ(UpperCase("my \x82t\x84"), "MY ET\x8E");
}

TEST(UpCaseTest, CentreIsTheReportCentring) {
  // Of the 5 spare columns 2 go left and 3 right; a text that is too long is not cut.
  EXPECT_EQ(Centre("abc", 8), "  abc   ");
  EXPECT_EQ(Centre("abcd", 4), "abcd");
  EXPECT_EQ(Centre("abcdef", 4), "abcdef");
  EXPECT_EQ(Centre("", 3), "   ");
}

TEST(UpCaseTest, DateAndTimePictures) {
  struct Case {
    platform::LocalDateTime t;
    const char* date;
    const char* time;
  };
  // Hour 0 is shown as 12 am, hour 12 as 12 pm and 23 as 11 pm.
  const Case cases[] = {
      {{2026, 1, 5, 0, 7, 0}, "01/05/26", "12:07 am"},
      {{2009, 12, 31, 12, 0, 0}, "12/31/09", "12:00 pm"},
      {{2000, 7, 4, 23, 59, 59}, "07/04/00", "11:59 pm"},
      {{1999, 3, 9, 9, 30, 0}, "03/09/99", "09:30 am"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.t), c.date);
    EXPECT_EQ(FormatTime(c.t), c.time);
  }
}

}  // namespace
}  // namespace tres::ui
