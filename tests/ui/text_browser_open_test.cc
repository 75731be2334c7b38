// The text browser's open errors are the platform's run-time I/O numbers (IoResultOf): what
// cannot be read because of its name or its kind is told apart from a failing read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "ui/text_browser.h"

namespace tres::ui {
namespace {

class TextBrowserOpenTest : public testing::UiTest {};

TEST_F(TextBrowserOpenTest, EachFailureGivesItsIoNumber) {
  testsupport::ScopedTempDir dir("tres-ui-open");
  dir.WriteFile("plain", "text\r\n");
  ASSERT_EQ(mkdir("folder", 0700), 0);
  struct Case {
    const char* name;
    platform::IoResult result;
  };
  for (const Case c : {Case{"missing.doc", platform::IoResult::kFileNotFound},
                       Case{"plain/inside", platform::IoResult::kPathNotFound},
                       Case{"folder", platform::IoResult::kAccessDenied}}) {
    SCOPED_TRACE(c.name);
    TextBrowser b(ctx, 2, 3, 79, 24, EntryColours());
    EXPECT_EQ(b.OpenFile(*vc.platform().files, c.name), platform::IoNumber(c.result));
    EXPECT_FALSE(b.IsOpen());
  }
}

}  // namespace
}  // namespace tres::ui
