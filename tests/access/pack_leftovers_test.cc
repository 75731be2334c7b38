// A Pack leaves the directory as it found it: the packed AR.DAT and AR.IX with the record
// journal AR.JNL, and none of the files it made or renamed on the way (the pair built beside
// as AR$.DAT and AR$.IX, where the swaps leave the old files; AR.SAV; an empty AR.MSG).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "support/access_fixture.h"

namespace tres::access {
namespace {

using testing::AccessTest;

std::set<std::string> Directory() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.insert(e.path().filename().string());
  }
  return names;
}

class PackLeftoversTest : public AccessTest {};

TEST_F(PackLeftoversTest, OnlyThePackedPairStays) {
  auto f = ArcaFile::Create(machine());
  ASSERT_NE(f, nullptr);
  for (const char* code : {"a", "b", "c"}) ASSERT_TRUE(Add(*f, code));
  const std::set<std::string> before = Directory();
  ASSERT_EQ(before, (std::set<std::string>{"AR.DAT", "AR.IX", "AR.JNL"}));
  std::vector<uint8_t> work(239, 0);
  for (int pack = 1; pack <= 2; ++pack) {
    SCOPED_TRACE(pack);
    ASSERT_TRUE(f->Rebuild(work.data()));
    EXPECT_EQ(Directory(), before);
  }
  f->Done();
}

}  // namespace
}  // namespace tres::access
