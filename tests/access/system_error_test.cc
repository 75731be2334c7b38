#include "access/system_error.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/virtual_console.h"
#include "support/access_fixture.h"
#include "ui/upcase.h"

namespace tres::access {
namespace {

using testing::AccessTest;

struct LayoutCase {
  SystemErrorCode code;
  std::string text;
  int w, left, right, top, bottom;
};

TEST(SystemErrorLayoutTest, HalfWidthFromTitleAndTextCappedOnlyWithText) {
  const LayoutCase cases[] = {
      // " System Error - Opening File " has 29 characters: w = 15, the narrow row-12 window.
      {system_error::kOpeningFile, "", 15, 27, 57, 12, 12},
      // 39-character title: w = 19; the padded status "  10310  " does not widen it.
      {system_error::kInitializingNetIsam, "10310", 19, 21, 59, 11, 13},
      // 80 characters padded to 84: w = 42, capped to 35.
      {system_error::kReadingFile, std::string(80, 'x'), 35, 5, 75, 11, 13},
      // 31 characters padded to 35: w = 17.
      {system_error::kWritingFile, std::string(31, 'y'), 17, 23, 57, 11, 13},
      // Without a text the cap does not apply.
      {system_error::kInitializingNetIsam, "", 19, 23, 61, 12, 12},
  };
  for (const auto& c : cases) {
    const SystemErrorLayout l = LayOutSystemError(c.text, c.code);
    EXPECT_EQ(l.halfWidth, c.w) << int(c.code) << " " << c.text.size();
    EXPECT_EQ(l.left, c.left);
    EXPECT_EQ(l.right, c.right);
    EXPECT_EQ(l.top, c.top);
    EXPECT_EQ(l.bottom, c.bottom);
  }
  EXPECT_EQ(LayOutSystemError(std::string(80, 'x'), system_error::kReadingFile).text,
            "  " + std::string(69, 'x'));
}

TEST(SystemErrorLayoutTest, TitlesWithUnknownCodes) {
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(1)), " System Error - Opening File ");
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(4)),
            " System Error - Allocating Page Stack.  ");
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(13)), " System Error - Reading File ");
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(14)),
            " System Error - Writing to a File ");
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(28)),
            " System Error - Duplicate Key Found ");
  EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(255)), " System Error - Run-time Error ");
  for (int code : {0, 29, 254}) {
    EXPECT_EQ(SystemErrorTitle(static_cast<SystemErrorCode>(code)),
              " System Error - Unknown Error ");
  }
}

class ShowSystemErrorTest : public AccessTest {};

TEST_F(ShowSystemErrorTest, WindowWaitsForEnterOnlyThenShutsDownWithExitCodeOne) {
  vc().Screen().Fill(1, 1, 25, 80, 176, 0x07);
  const std::string before = vc().Dump();
  bool checked = false;
  vc().OnWait([&] {
    // Frame one cell outside the interior 21..59 x 11..13, title centred in the top edge.
    EXPECT_EQ(vc().Text(10, 20, 1), "\xDA");
    EXPECT_EQ(vc().Text(14, 60, 1), "\xD9");
    EXPECT_EQ(vc().Text(10, 21, 39), " System Error - Initializing NetIsam.  ");
    EXPECT_EQ(vc().Text(11, 21, 39), ui::Centre("  10310  ", 39));
    EXPECT_EQ(vc().Text(11, 38, 5), "10310");
    EXPECT_EQ(vc().Attr(11, 38), 0x70);
    EXPECT_EQ(vc().Text(12, 21, 39), std::string(39, ' '));
    EXPECT_EQ(vc().Text(15, 21, 5), "\xB0\xB0\xB0\xB0\xB0");
    EXPECT_EQ(vc().Bells(), 1);
    checked = true;
    vc().Keys("x Esc Space Enter");
  });
  EXPECT_EQ(
      ExitCodeOf([&] { ShowSystemError(machine(), "10310", system_error::kInitializingNetIsam); }),
      1);
  EXPECT_TRUE(checked);
  // x, Esc and Space did not close it: Enter was the key that did.
  EXPECT_EQ(vc().platform().keyboard->Buffer().Count(), 0);
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_EQ(vc().Bells(), 1);
  // The engine was shut down: it can be started again.
  engine::InitializeNetIsam(machine(), 0, engine::kProgramHeapSpec, 0);
  EXPECT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
}

TEST_F(ShowSystemErrorTest, OpenFileBlocksAreClosedWithTheirHeadersWritten) {
  auto file = ArcaFile::Create(machine());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Add(*file, "abc"));
  vc().Keys("Enter");
  EXPECT_EQ(ExitCodeOf([&] { ShowSystemError(machine(), "", system_error::kWritingFile); }), 1);
  // A clean close: the UpdateMark (byte 20 of AR.DAT) is 0 again.
  const auto dat = FileBytes("AR.DAT");
  ASSERT_TRUE(dat.has_value());
  ASSERT_GT(dat->size(), 20u);
  EXPECT_EQ((*dat)[engine::kUpdateMarkOffset], 0);
  file.reset();
}

// Nobody at the keyboard: the idle limit ends the window, and the shutdown and exit code are
// those of Enter.
TEST_F(ShowSystemErrorTest, IdleLimitEndsTheWindowWithTheSameShutdown) {
  auto file = ArcaFile::Create(machine());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Add(*file, "abc"));
  vc().platform().keyboard->SetIdleLimit({vc().platform().clock, [] { return uint64_t{69000}; },
                                          [] { throw platform::ProgramExit{0}; }});
  EXPECT_EQ(ExitCodeOf([&] { ShowSystemError(machine(), "", system_error::kWritingFile); }), 1);
  vc().platform().keyboard->SetIdleLimit({});
  EXPECT_EQ(vc().NowMs(), 69000u);
  const auto dat = FileBytes("AR.DAT");
  ASSERT_TRUE(dat.has_value());
  ASSERT_GT(dat->size(), static_cast<size_t>(engine::kUpdateMarkOffset));
  EXPECT_EQ((*dat)[engine::kUpdateMarkOffset], 0);
  file.reset();
}

TEST(ShowSystemErrorMonoTest, TextInBrightOnMonochrome) {
  platform::VirtualConsole vc(25, platform::AdapterClass::kMono, false);
  platform::ScopedPlatform use(&vc.platform());
  vc.OnWait([&] {
    EXPECT_EQ(vc.Text(11, 25, 12), "  ERROR CREA");
    EXPECT_EQ(vc.Attr(11, 27), 0x0F);
    vc.Keys("Enter");
  });
  try {
    ShowSystemError(vc.platform(), "ERROR CREATING REPORT FILE", system_error::kRunTimeError);
    FAIL() << "returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
}

TEST_F(ShowSystemErrorTest, EngineStartFailureIsSystemErrorFiveAndSuccessQueuesTheShutdown) {
  // The fixture has started the engine: a second start fails with 10450.
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(10, 21, 39), " System Error - Initializing NetIsam.  ");
    EXPECT_EQ(vc().Text(11, 38, 5), "10450");
    vc().Keys("Enter");
  });
  EXPECT_EQ(ExitCodeOf([this] { StartNetIsam(vc().platform()); }), 1);

  StartNetIsam(vc().platform());
  ASSERT_TRUE(engine::NetIsamOK) << engine::NetIsamStatus;
  vc().Exits().Run();
  engine::InitializeNetIsam(machine(), 0, engine::kProgramHeapSpec, 0);
  EXPECT_TRUE(engine::NetIsamOK) << "the exit procedure did not shut the engine down";
}

}  // namespace
}  // namespace tres::access
