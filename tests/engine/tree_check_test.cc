// The verifier's tree checks against pages damaged on disk: each kind of damage is named,
// and the files are called damaged. A one-page tree of key length 13: page 1 is its root and
// leaf (layout.h: page r at r * RowSize + SectionOffset, one key, so at r * PageLen).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/inspect.h"
#include "engine/internal/fileblock.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "support/engine_fixture.h"

namespace tres::engine {
namespace {

class TreeCheckTest : public testing::EngineFixture {
 protected:
  static constexpr int kKeyLen = 13;
  // Three records with keys "a", "b", "c" in a closed FileBlock.
  void MakeThree() {
    Make(Name(), 40, {kKeyLen});
    FileBlockHandle fb = Open(Name());
    for (const char* k : {"a", "b", "c"}) {
      RefNr r = 0;
      auto rec = Rec(fb, k);
      AddRec(fb, r, rec.data());
      AddKey(fb, 1, r, k);
    }
    CloseFileBlock(fb);
  }
  // Changes the root page in place.
  void DamageRoot(const std::function<void(PageView&)>& change) {
    std::vector<uint8_t> ix = ReadFile(File("AR.IX"));
    const int32_t pageLen = PageLenFor(kKeyLen);
    PageView v(ix.data() + pageLen, kKeyLen);
    ASSERT_EQ(v.Count(), 3);
    change(v);
    WriteFile(File("AR.IX"), ix);
  }
};

TEST_F(TreeCheckTest, EachDamageOfAPageIsNamed) {
  struct Case {
    const char* problem;
    std::function<void(PageView&)> change;
  };
  const Case cases[] = {
      {"entry 3 out of order", [](PageView& v) { v.Entry(3)[kEntryFixed] = 'a'; }},
      {"entry 2 child pointers mixed", [](PageView& v) { v.SetChild(2, 1); }},
      {"entry 1 key length 14 above 13", [](PageView& v) { v.Entry(1)[8] = kKeyLen + 1; }},
      {"page 1: Count 63 above 62", [](PageView& v) { v.SetCount(kMaxEntries + 1); }},
      {"page 1: reached twice", [](PageView& v) { v.SetP0(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    MakeThree();
    ASSERT_EQ(VerifyFileBlock(faults_, Name()).outcome, VerifyResult::kSound);
    DamageRoot(c.change);
    const VerifyResult r = VerifyFileBlock(faults_, Name());
    EXPECT_EQ(r.outcome, VerifyResult::kDamaged);
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << all;
  }
}

// The header read of a data file without an open: each state of the file told by its status,
// which the start guard tells an empty file from a cut or unreadable one by.
TEST_F(TreeCheckTest, ADataFileHeaderIsReadWithoutAnOpen) {
  MakeThree();
  const std::vector<uint8_t> whole = ReadFile(File("AR.DAT"));
  const std::string data = File("AR.DAT"), link = File("LINK.DAT");
  ASSERT_EQ(symlink(data.c_str(), link.c_str()), 0);
  struct Case {
    const char* what;
    std::string file;
    size_t keep;  // bytes of the whole data file left in place
    uint16_t status;
    int64_t bytes;
  };
  const Case cases[] = {
      {"whole", data, whole.size(), status::kOk, kDataHeaderSize},
      {"missing", File("NONE.DAT"), 0, status::kFileNotFound, 0},
      {"a link, not followed", link, whole.size(), status::kDosFailure, 0},
      {"cut short", data, kDataHeaderSize - 1, status::kShortRead, kDataHeaderSize - 1},
      {"empty", data, 0, status::kShortRead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File("AR.DAT"), {whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.keep)});
    DataHeader h;
    int64_t bytes = -1;
    EXPECT_EQ(ReadDataFileHeader(faults_, c.file, h, bytes), c.status);
    EXPECT_EQ(NetIsamStatus, c.status);
    EXPECT_EQ(NetIsamOK, c.status == status::kOk);
    EXPECT_EQ(bytes, c.bytes);
    if (c.status == status::kOk) {
      EXPECT_EQ(h.NumRec, 3);
      EXPECT_EQ(h.NumberFree, 0);
      EXPECT_EQ(h.RecLen, 40);
    }
  }
}

}  // namespace
}  // namespace tres::engine
