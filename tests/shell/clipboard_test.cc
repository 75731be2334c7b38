// Alt-C in the record list and the record screen: the record's Data in clear reaches the
// clipboard, which is empty again 30 seconds later; a terminal without a clipboard says so.
#include "shell/clipboard.h"

#include <gtest/gtest.h>

#include "support/shell_fixture.h"

namespace tres::shell {
namespace {

using testing::ShellTest;

class ClipboardTest : public ShellTest {};

TEST_F(ClipboardTest, AltCInTheListCopiesTheHighlightedDataForThirtySeconds) {
  Add("bank", "My account", "1234-5678");
  Add("mail", "Mailbox", "horse battery");
  vc().Keys("Down Alt-C");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Clipboard(), "horse battery") << "the highlighted record, in clear";
    EXPECT_EQ(MessageText(), std::string(" ") + kCopiedText);
    vc().AdvanceMs(kClipboardClearMs - 1);
    EXPECT_EQ(vc().Clipboard(), "horse battery");
    vc().AdvanceMs(1);
    EXPECT_EQ(vc().Clipboard(), "") << "emptied after 30 seconds";
    vc().Keys("Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(Records()[1].data, "horse battery") << "the file is untouched";
}

TEST_F(ClipboardTest, AltCInTheRecordScreenCopiesTheDataAsTypedAndStaysInTheField) {
  Add("bank", "My account", "1234-5678");
  vc().Keys("Enter Tab Tab End");
  vc().Type("-90");
  vc().Keys("Alt-C");
  vc().OnWait([&] {
    EXPECT_EQ(vc().Clipboard(), "1234-5678-90");
    EXPECT_EQ(MessageText(), std::string(" ") + kCopiedText) << "the note is not overwritten";
    vc().Keys("End");  // still in the Data field, the cursor at its start
    vc().Type("1");    // added, not replacing the text
    vc().Keys("Alt-C");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Clipboard(), "1234-5678-901");
    vc().Keys("Esc Esc");
  });
  ASSERT_TRUE(RunLoop());
  EXPECT_EQ(Records()[0].data, "1234-5678") << "Esc writes nothing";
}

TEST_F(ClipboardTest, TerminalWithoutClipboardSaysSoInListAndScreen) {
  Add("bank", "My account", "1234-5678");
  vc().SetClipboardAvailable(false);
  for (const char* keys : {"Alt-C", "Enter Alt-C"}) {
    SCOPED_TRACE(keys);
    vc().ClearSound();
    vc().Keys(keys);
    vc().OnWait([&] {
      EXPECT_EQ(MessageText(), std::string(" ") + kNoClipboardText + ". Press any key...");
      EXPECT_EQ(vc().Beeps().size(), 1u);
      vc().Keys(std::string(keys) == "Alt-C" ? "Space Esc" : "Space Esc Esc");
    });
    ASSERT_TRUE(RunLoop());
    EXPECT_EQ(vc().Clipboard(), "");
    BuildList();
  }
}

}  // namespace
}  // namespace tres::shell
