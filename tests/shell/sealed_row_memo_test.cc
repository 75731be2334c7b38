// The list's memo of opened sealed rows: found only by a record of exactly the bytes it was
// kept for, never for a scrambled record, and a record whose nonce lands on a taken slot
// replaces what was there.
#include <gtest/gtest.h>

#include <cstring>

#include "security/seal.h"
#include "shell/record_texts.h"

namespace tres::shell {
namespace {

namespace sealed = security::sealed_record;

access::VaultRecord SealedRecord(uint8_t nonceByte) {
  access::VaultRecord r;
  for (int i = 0; i < access::kVaultRecLen; ++i) r.Bytes()[i] = static_cast<uint8_t>(i * 7);
  r.Bytes()[sealed::kVersion] = security::kSealedRecord;
  std::memset(r.Bytes() + sealed::kNonce, nonceByte, security::kNonceSize);
  return r;
}

TEST(SealedRowMemoTest, AKeptRowIsFoundOnlyForTheSameBytes) {
  SealedRowMemo memo(16);
  const access::VaultRecord rec = SealedRecord(3);
  EXPECT_EQ(memo.Find(rec), nullptr);
  memo.Keep(rec, "  AAA  first");
  ASSERT_NE(memo.Find(rec), nullptr);
  EXPECT_EQ(*memo.Find(rec), "  AAA  first");
  for (const int at : {0, 5, 20, 80, 136, static_cast<int>(sealed::kNonce) + 20,
                       static_cast<int>(sealed::kTag), 238}) {
    SCOPED_TRACE(at);
    access::VaultRecord changed = rec;
    changed.Bytes()[at] ^= 0x01;
    EXPECT_EQ(memo.Find(changed), nullptr);
  }
}

TEST(SealedRowMemoTest, ScrambledRecordsAreNeverKeptAndASlotTakenAgainReplaces) {
  SealedRowMemo memo(16);
  access::VaultRecord scrambled = SealedRecord(3);
  scrambled.Bytes()[sealed::kVersion] = security::kScrambledRecord;
  memo.Keep(scrambled, "row");
  EXPECT_EQ(memo.Find(scrambled), nullptr);

  // One slot: the second record takes it from the first.
  SealedRowMemo one(1);
  const access::VaultRecord a = SealedRecord(3), b = SealedRecord(4);
  one.Keep(a, "a");
  one.Keep(b, "b");
  EXPECT_EQ(one.Find(a), nullptr);
  ASSERT_NE(one.Find(b), nullptr);
  EXPECT_EQ(*one.Find(b), "b");
}

}  // namespace
}  // namespace tres::shell
