// The sealed vault's cryptography: the record format (known answer), tampered records, the key
// block and the answers that do or do not unlock it.
#include "security/seal.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/security_fixture.h"

namespace tres::security {
namespace {

namespace rec = sealed_record;
using Record = std::array<uint8_t, rec::kLength>;

// Two lower-case digits per byte, high half first, so 0x0A gives "0a" and n bytes give 2n
// characters. Comparing in this form makes a failed check print readable bytes.
std::string Hex(const uint8_t* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

// Code "abc" (or another), SeqNo 7, Data "secret" and Description "note" in clear.
Record PlainRecord(const char* code = "abc", int32_t seqNo = 7) {
  // The record starts as zeros, so unused cells behind a short text are 0, and so are the bytes
  // behind the seal that KnownAnswer compares with zeros.
  Record r{};
  r[rec::kCode] = static_cast<uint8_t>(std::strlen(code));
  std::memcpy(r.data() + rec::kCode + 1, code, std::strlen(code));
  // Both texts have their length in the byte before them: Data at 13 with characters from 14,
  // Description at 74 with characters from 75. Together they fill bytes 13 to 134, the 122 bytes
  // that get encrypted.
  r[13] = 6;
  std::memcpy(r.data() + 14, "secret", 6);
  r[74] = 4;
  std::memcpy(r.data() + 75, "note", 4);
  // Lowest byte first: 7 becomes 07 00 00 00 at bytes 135 to 138.
  for (int i = 0; i < 4; ++i) r[rec::kSeqNo + i] = static_cast<uint8_t>(seqNo >> (8 * i));
  return r;
}

// Consecutive byte values from first on, so Key(1) differs from Key() in every byte, and byte 0
// tells which key it is.
std::array<uint8_t, kKeySize> Key(uint8_t first = 0) {
  std::array<uint8_t, kKeySize> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(first + i);
  return k;
}

// A fixed key and nonce make the sealed bytes repeatable. A mere seal-and-open round trip would
// not notice a changed layout, as both sides would change together.
TEST(SealRecordTest, KnownAnswer) {
  const auto key = Key();
  uint8_t nonce[kNonceSize];
  for (std::size_t i = 0; i < sizeof nonce; ++i) nonce[i] = static_cast<uint8_t>(0xA0 + i);
  Record r = PlainRecord();
  SealRecordWithNonce(r.data(), key.data(), nonce);

  // The same bytes from libsodium directly, built from the layout alone.
  Record expected = PlainRecord();
  // Seal layout: version at 139, 24 nonce bytes at 140 to 163, 16 tag bytes at 164 to 179.
  expected[139] = 1;
  std::memcpy(expected.data() + 140, nonce, sizeof nonce);
  // Associated data is authenticated but stays in clear: 1 version byte, 9 bytes for the code
  // (length, characters and padding, record bytes 4 to 12) and 4 bytes of SeqNo make 14. This ties
  // the texts to their code and number.
  uint8_t ad[14] = {1};
  std::memcpy(ad + 1, expected.data() + 4, 9);
  std::memcpy(ad + 10, expected.data() + 135, 4);
  // Encrypts bytes 13 to 134 onto themselves. The tag goes to its own place at 164, so the
  // ciphertext is as long as the text and the record does not grow.
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
                expected.data() + 13, expected.data() + 164, nullptr, expected.data() + 13, 122, ad,
                sizeof ad, nullptr, nonce, key.data()),
            0);
  EXPECT_EQ(Hex(r.data(), r.size()), Hex(expected.data(), expected.size()));
  // And pinned, so that a change of the library's output or of the layout shows.
  EXPECT_EQ(Hex(r.data() + 13, 8), "439f6f7ec538d0ac");
  EXPECT_EQ(Hex(r.data() + 164, 16), "ea13e7073da0d88378f502fd5bec820b");
  // Code, SeqNo and the bytes around the seal stay as they were.
  const Record plain = PlainRecord();
  EXPECT_EQ(Hex(r.data(), 13), Hex(plain.data(), 13));
  EXPECT_EQ(Hex(r.data() + 135, 4), Hex(plain.data() + 135, 4));
  // The 59 bytes from 180 to 238 print as 118 digits.
  EXPECT_EQ(Hex(r.data() + 180, 59), std::string(118, '0'));

  // Opening decrypts in place, so the same 122 bytes must read as the plain record again.
  ASSERT_TRUE(OpenRecord(r.data(), key.data()));
  EXPECT_EQ(Hex(r.data() + 13, 122), Hex(plain.data() + 13, 122));
}

// The same record is sealed twice under one key. A repeated nonce would repeat the key stream, and
// the XOR of two ciphertexts would then be the XOR of their texts.
TEST(SealRecordTest, EveryWriteTakesAFreshNonce) {
  const auto key = Key();
  Record a = PlainRecord(), b = PlainRecord();
  SealRecord(a.data(), key.data());
  SealRecord(b.data(), key.data());
  EXPECT_NE(Hex(a.data() + 140, 24), Hex(b.data() + 140, 24));
  EXPECT_NE(Hex(a.data() + 13, 122), Hex(b.data() + 13, 122));
}

TEST(SealRecordTest, ATamperedRecordNeverOpensAndStaysAsItWas) {
  const auto key = Key();
  Record sealed = PlainRecord();
  SealRecord(sealed.data(), key.data());
  // Same SeqNo 7 but another code, so when its texts and seal are copied below, the code alone
  // gives the exchange away.
  Record other = PlainRecord("xyz", 7);
  SealRecord(other.data(), key.data());
  struct Case {
    const char* name;
    std::function<void(Record&)> tamper;
  };
  // Flips one bit at the given offset. The offset is captured by value because the returned
  // function runs after flip has returned.
  auto flip = [](std::size_t at) { return [at](Record& r) { r[at] ^= 0x01; }; };
  const Case cases[] = {
      {"code length", flip(4)},
      {"code character", flip(5)},
      {"code padding", flip(12)},
      {"data length", flip(13)},
      {"data character", flip(14)},
      {"data padding", flip(73)},
      {"description length", flip(74)},
      {"description last byte", flip(134)},
      {"seqno", flip(135)},
      {"seqno high byte", flip(138)},
      {"nonce first", flip(140)},
      {"nonce last", flip(163)},
      {"tag first", flip(164)},
      {"tag last", flip(179)},
      {"version 0", [](Record& r) { r[139] = 0; }},
      {"version 2", [](Record& r) { r[139] = 2; }},
      {"texts and seal of another record",
       [&other](Record& r) {
         // Bytes 13 to 134 and 139 to 199 are taken over. The gap, 135 to 138, keeps the record's
         // own SeqNo.
         std::memcpy(r.data() + 13, other.data() + 13, 122);
         std::memcpy(r.data() + 139, other.data() + 139, 61);
       }},
      {"moved under another number", [](Record& r) { r[135] = 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = sealed;
    c.tamper(r);
    // Copied after the tampering, so the comparison shows that a refused open writes nothing back,
    // not even partly decrypted text.
    const Record before = r;
    EXPECT_FALSE(OpenRecord(r.data(), key.data()));
    EXPECT_EQ(r, before);
  }
  // Under another key, too.
  Record r = sealed;
  // The temporary key array lives until the whole expression ends, so its pointer is valid during
  // the call.
  EXPECT_FALSE(OpenRecord(r.data(), Key(1).data()));
  // Bytes outside the seal (FreeLink, 200..238) are not its business.
  r = sealed;
  r[200] ^= 0xFF;
  EXPECT_TRUE(OpenRecord(r.data(), key.data()));
}

class KeyBlockTest : public testing::SecurityTest {
 protected:
  static AnswerSet Answers(const char* a, const char* b, const char* c) { return {{a, b, c}}; }
};

TEST_F(KeyBlockTest, TheAnswersTogetherUnwrapTheRecordKeyAndNothingElseDoes) {
  // The test policy asks for 0 ms and the least memory, which keeps the many Unlock calls below
  // quick.
  const KdfParams params = Calibrate(SealPolicy::ForTests(), *vc().platform().clock);
  auto keys = VaultKeys::Make(Answers("Red", "Paris", "Rex"), params);
  ConfigBytes bytes{};
  WriteKeyBlock(bytes, keys->Wrap(SealState::kSealed));
  EXPECT_EQ(StateOf(bytes), SealState::kSealed);
  const std::optional<KeyBlock> block = ReadKeyBlock(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->params, params);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 493), 7), "TreSeal");
  // Nothing of the record key in clear.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 1004)
                .find(std::string(reinterpret_cast<const char*>(keys->RecordKey()), 32)),
            std::string::npos);

  std::unique_ptr<VaultKeys> opened;
  ASSERT_EQ(VaultKeys::Unlock(*block, Answers("Red", "Paris", "Rex"), &opened),
            UnlockResult::kOpened);
  EXPECT_EQ(std::memcmp(opened->RecordKey(), keys->RecordKey(), kKeySize), 0);
  EXPECT_EQ(opened->Answer(1), "Paris");

  // Near misses: another case, a trailing blank, swapped order, and letters moved across the
  // boundary between answers. "Red", "Pari", "sRex" join to the same "RedParisRex" as the right
  // set, so a key made from the bare joined text would open here.
  const struct {
    const char* a;
    const char* b;
    const char* c;
  } wrong[] = {{"red", "Paris", "Rex"},
               {"Red", "Paris", "Rex "},
               {"Red", "Rex", "Paris"},
               {"RedParis", "", "Rex"},
               {"", "", ""},
               {"Red", "Pari", "sRex"}};
  // In the first round opened still holds the keys from the right answers, so the null check also
  // shows that a refusal drops what the pointer held before.
  for (const auto& w : wrong) {
    SCOPED_TRACE(std::string(w.a) + "/" + w.b + "/" + w.c);
    EXPECT_EQ(VaultKeys::Unlock(*block, Answers(w.a, w.b, w.c), &opened),
              UnlockResult::kWrongAnswers);
    EXPECT_EQ(opened, nullptr);
  }
  // Every stored byte of the block is bound: a flipped one in the salt, the parameters, the
  // state, the nonce or the wrapped key makes the right answers fail.
  for (std::size_t at : {501u, 502u, 517u, 518u, 526u, 534u, 557u, 558u, 605u}) {
    SCOPED_TRACE(at);
    // A fresh copy each round, so that one flipped bit is tested alone.
    ConfigBytes t = bytes;
    t[at] ^= 0x01;
    const std::optional<KeyBlock> b = ReadKeyBlock(t);
    ASSERT_TRUE(b);
    // Either refusal will do: a flipped bit in a parameter may count as a damaged block instead of
    // wrong answers.
    EXPECT_NE(VaultKeys::Unlock(*b, Answers("Red", "Paris", "Rex"), &opened),
              UnlockResult::kOpened);
  }
  // Parameters out of range are a damaged block, not a derivation that runs for hours.
  KeyBlock huge = *block;
  // One past the bound with the right answers, so the answers cannot be the reason for the
  // refusal.
  huge.params.opsLimit = kMaxOpsLimit + 1;
  EXPECT_EQ(VaultKeys::Unlock(huge, Answers("Red", "Paris", "Rex"), &opened),
            UnlockResult::kDamagedBlock);
  huge = *block;
  huge.params.memLimit = kMaxMemLimit + 1;
  EXPECT_EQ(VaultKeys::Unlock(huge, Answers("Red", "Paris", "Rex"), &opened),
            UnlockResult::kDamagedBlock);
  huge = *block;
  huge.params = {kMaxOpsLimit, kMaxMemLimit};  // each within bounds, together too much
  EXPECT_EQ(VaultKeys::Unlock(huge, Answers("Red", "Paris", "Rex"), &opened),
            UnlockResult::kDamagedBlock);
  KeyBlock version = *block;
  version.version = 2;
  EXPECT_EQ(VaultKeys::Unlock(version, Answers("Red", "Paris", "Rex"), &opened),
            UnlockResult::kDamagedBlock);
}

TEST_F(KeyBlockTest, NewAnswersRewrapTheSameRecordKey) {
  auto keys = VaultKeys::Make(Answers("a", "b", "c"),
                              Calibrate(SealPolicy::ForTests(), *vc().platform().clock));
  // ChangeAnswers alters the keys object in place, so the old block has to be made first. The
  // record key stays the same, so records already sealed need not be sealed again.
  const KeyBlock before = keys->Wrap(SealState::kSealed);
  keys->ChangeAnswers(Answers("x", "y", "z"));
  const KeyBlock after = keys->Wrap(SealState::kSealed);
  EXPECT_NE(before.salt, after.salt);
  std::unique_ptr<VaultKeys> opened;
  EXPECT_EQ(VaultKeys::Unlock(after, Answers("a", "b", "c"), &opened), UnlockResult::kWrongAnswers);
  ASSERT_EQ(VaultKeys::Unlock(after, Answers("x", "y", "z"), &opened), UnlockResult::kOpened);
  EXPECT_EQ(std::memcmp(opened->RecordKey(), keys->RecordKey(), kKeySize), 0);
}

TEST(SealPolicyTest, TheProgramSealsWithAtLeast64MiBAndTestsWithTheLeast) {
  // 64 << 20 is 67,108,864 bytes.
  EXPECT_EQ(SealPolicy::Program().memLimit, 64ull << 20);
  EXPECT_EQ(SealPolicy::Program().targetMs, 500u);
  EXPECT_EQ(SealPolicy::ForTests().targetMs, 0u);
  EXPECT_EQ(SealPolicy::ForTests().memLimit, crypto_pwhash_argon2id_MEMLIMIT_MIN);
}

TEST_F(KeyBlockTest, TheRunsKeysGoWithTheExitChain) {
  // SetKeys also puts a clearing step on the exit chain; running the chain must leave the pointer
  // null.
  state().seal.SetKeys(VaultKeys::WithRecordKeyForTests(Key(3).data()), vc().platform().exitChain);
  ASSERT_NE(state().seal.keys, nullptr);
  vc().Exits().Run();
  EXPECT_EQ(state().seal.keys, nullptr);
  // Keys set again after the chain has run are put on it again.
  state().seal.SetKeys(VaultKeys::WithRecordKeyForTests(Key(4).data()), vc().platform().exitChain);
  vc().Exits().Run();
  EXPECT_EQ(state().seal.keys, nullptr);
}

// A seal state that goes before the chain has run (a test's session) takes its step with it.
TEST_F(KeyBlockTest, ASealStateThatGoesLeavesNoStepOnTheChain) {
  {
    // The inner block destroys the state before the chain runs. A step left behind would refer to
    // an object that no longer exists.
    VaultSealState gone;
    gone.SetKeys(VaultKeys::WithRecordKeyForTests(Key(5).data()), vc().platform().exitChain);
  }
  EXPECT_TRUE(vc().Exits().Empty());
}

TEST(SealMemoryTest, KeysAreRegisteredForTheSignalPathsAndClearedThere) {
  auto keys = VaultKeys::WithRecordKeyForTests(Key(9).data());
  // The raw pointer stays valid because keys lives to the end of the test; the clearing must
  // overwrite the bytes where they are.
  const uint8_t* p = keys->RecordKey();
  // Shows that the memory was filled before; otherwise the zeros below would prove nothing.
  EXPECT_EQ(p[0], 9);
  platform::ClearSecretRegionsNow();
  EXPECT_EQ(Hex(p, kKeySize), std::string(64, '0'));
}

}  // namespace
}  // namespace tres::security
