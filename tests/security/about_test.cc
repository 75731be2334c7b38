/*
 * Drives the About window on the virtual console and checks what it draws, which keys it takes and
 * what it leaves behind. ShowAbout blocks until a key closes it, so each test queues its checks
 * with OnWait beforehand; they run while the window waits and must supply the key that lets the
 * call return.
 */
#include "security/about.h"

#include <gtest/gtest.h>

#include "security/help.h"
#include "support/security_fixture.h"

namespace tres::security {
namespace {

class AboutTest : public testing::SecurityTest {};

TEST_F(AboutTest, ShowsTenCentredLinesAndAnyKeyClosesIt) {
  // A patterned background makes the later dump comparison notice any cell the window fails to put
  // back.
  vc().Screen().Clear(176, 0x07);
  const std::string before = vc().Dump();
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(5, 37, 7), " About ") << vc().Dump();
    EXPECT_EQ(vc().Text(19, 35, 11), " <ESC>Exit ");
    // Interior columns 20..60 (41 wide); line n centred in window row n + 1 (screen row n + 6).
    EXPECT_EQ(vc().Text(7, 20, 41), std::string(16, ' ') + "TRESORIUM" + std::string(16, ' '));
    // The 14 characters leave 27 of 41 columns, an odd number, so the spare blank goes to the
    // right: 13 + 14 + 14.
    EXPECT_EQ(vc().Text(15, 20, 41),
              std::string(13, ' ') + " Version 6.00 " + std::string(14, ' '));
    for (int n = 1; n <= 10; ++n) {
      const std::string_view line = AboutLines(false)[static_cast<std::size_t>(n - 1)];
      EXPECT_LE(line.size(), 30u);
      const std::string cell = vc().Text(n + 6, 20, 41);
      EXPECT_NE(cell.find(line), std::string::npos) << n;
    }
    EXPECT_EQ(vc().Screen().GetCursorShape(), platform::CursorShape::kHidden);
    vc().Type("x");  // not only Esc
  });
  ShowAbout(vc().platform(), state().help);
  EXPECT_EQ(vc().Dump(), before);
  EXPECT_FALSE(vc().platform().keyboard->KeyPressed());  // the key was consumed
  EXPECT_EQ(vc().Screen().GetCursorShape(), platform::CursorShape::kNormal);
}

TEST_F(AboutTest, SaysWhetherTheVaultIsSealed) {
  for (const bool sealed : {false, true}) {
    vc().OnWait([&] {
      EXPECT_NE(vc().Text(16, 20, 41)
                    .find(sealed ? "Sealed: encrypted by answers." : "Scrambled is not encrypted."),
                std::string::npos)
          << vc().Dump();
      vc().Type("x");
    });
    ShowAbout(vc().platform(), state().help, sealed);
  }
}

// About says "F1 on every screen": F1 opens the help over it and the window stays for the
// next key.
TEST_F(AboutTest, F1ShowsHelpAndTheWindowStays) {
  WriteFileBytes("@topic 1 Contents\nthe help\n", kHelpFileName);
  // Queued before the call, so F1 is read first and the first wait already happens inside the
  // help.
  vc().Keys("F1");
  vc().OnWait([&] {
    EXPECT_NE(vc().Dump().find(" Topic Index "), std::string::npos) << vc().Dump();
    vc().Keys("Esc");
  });
  vc().OnWait([&] {
    EXPECT_EQ(vc().Text(5, 37, 7), " About ") << "still open after the help";
    vc().Keys("Esc");
  });
  ShowAbout(vc().platform(), state().help);
  EXPECT_EQ(vc().Dump().find(" About "), std::string::npos);
}

}  // namespace
}  // namespace tres::security
