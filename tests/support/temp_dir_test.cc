/*
 * Checks one whole life of the temporary directory: entered and empty at first, usable for binary
 * files, then gone with the old current directory restored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tres::testsupport {
namespace {

TEST(ScopedTempDir, EntersAFreshDirectoryAndLeavesNothingBehind) {
  std::string before = std::filesystem::current_path();
  std::string dir;
  {
    ScopedTempDir t;
    dir = t.Dir();
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // The explicit length keeps the leading NUL, which would otherwise end the string at once.
    t.WriteFile("AR.DAT", std::string("\0\x01x", 3));
    // A subdirectory beside the file makes the final check cover recursive removal.
    std::filesystem::create_directory("sub");
    bool exists = false;
    EXPECT_EQ(t.ReadFile("AR.DAT", &exists), std::string("\0\x01x", 3));
    EXPECT_TRUE(exists);
    // exists is still true from the previous read, so this shows that a missing file resets it.
    t.ReadFile("missing", &exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(std::filesystem::status("AR.DAT").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(before));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace tres::testsupport
