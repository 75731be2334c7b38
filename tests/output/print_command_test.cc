#include "output/print_command.h"

#include <gtest/gtest.h>

#include <string>

namespace tres::output {
namespace {

using namespace std::string_literals;

struct ExpandCase {
  std::string printCmd;
  std::string bytes;
};

class ExpandPrintCommandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandPrintCommandTest, ReplacesEveryTildeEscapeByItsByte) {
  EXPECT_EQ(ExpandPrintCommand(GetParam().printCmd), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandPrintCommandTest,
    ::testing::Values(ExpandCase{"~027~015", "\x1b\x0f"s},  // the default: escape, shift-in
                      ExpandCase{"~27~15",
                                 "\0"s
                                 "15"s},                    // "27~" is no number: byte 0, then "15"
                      ExpandCase{"~300", "\x2c"s},          // low 8 bits of 300
                      ExpandCase{"~$1F", "\x1f"s},          // hexadecimal after "$"
                      ExpandCase{"~$ff~$0A", "\xff\x0a"s},  // hex digits in either case
                      ExpandCase{"~ 12", "\x0c"s},          // leading blank skipped
                      ExpandCase{"~-01", "\xff"s},          // sign, then the low 8 bits
                      ExpandCase{"~12 ", "\0"s},            // a trailing blank spoils the number
                      ExpandCase{"A~065B", "AAB"s},         // text around an escape stays
                      ExpandCase{"~1", "\x01"s},            // fewer than three characters left
                      ExpandCase{"~", "\0"s},               // a lone tilde at the end
                      ExpandCase{"~126", "\0"s},            // a produced tilde is expanded again
                      ExpandCase{"", ""s},                  // empty PrintCmd sends nothing
                      ExpandCase{"plain", "plain"s}));

TEST(ParseNumberTest, WholeTextMustBeANumber) {
  EXPECT_EQ(ParseNumber("027"), 27);
  EXPECT_EQ(ParseNumber("  +5"), 5);
  EXPECT_EQ(ParseNumber("$1B"), 27);
  EXPECT_EQ(ParseNumber(""), std::nullopt);
  EXPECT_EQ(ParseNumber("$"), std::nullopt);
  EXPECT_EQ(ParseNumber("-"), std::nullopt);
  EXPECT_EQ(ParseNumber("1x"), std::nullopt);
  EXPECT_EQ(ParseNumber("$G"), std::nullopt);
}

}  // namespace
}  // namespace tres::output
