// Alt-C in the record screen goes on in the same field with the cursor at its start: a
// character typed right after it is put into the text, never in place of it (the field's
// replace-on-first-character is off for that pass), in whichever field Alt-C was pressed.
#include <gtest/gtest.h>

#include "shell/clipboard.h"
#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

class CopyThenTypeTest : public testing::ShellTest {};

TEST_F(CopyThenTypeTest, ACharacterRightAfterAltCIsAddedToTheField) {
  struct Case {
    const char* moves;  // from the Code field to the field Alt-C is pressed in
    const char* code;
    const char* description;
    const char* data;
  };
  for (const Case c : {Case{"", "xbank", "My account", "1234"},
                       Case{"Tab", "bank", "xMy account", "1234"},
                       Case{"Tab Tab", "bank", "My account", "x1234"}}) {
    SCOPED_TRACE(c.moves);
    StartAfresh();
    Add("bank", "My account", "1234");
    vc().Keys("Enter");
    if (*c.moves) vc().Keys(c.moves);
    vc().Keys("Alt-C");
    vc().Type("x");
    vc().Keys("F5 Esc");
    ASSERT_TRUE(RunLoop());
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].code, c.code);
    EXPECT_EQ(Records()[0].description, c.description);
    EXPECT_EQ(Records()[0].data, c.data);
  }
}

}  // namespace
}  // namespace tres::shell
