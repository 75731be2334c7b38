/*
 * Turns the three answers into a wrap key, uses that to lock or unlock a random record key, and
 * uses the record key to encrypt or decrypt the texts of single records. For a new vault the flow
 * runs from Calibrate through Make and Wrap to WriteKeyBlock; for an existing one, from
 * ReadKeyBlock to Unlock. Both end in a VaultKeys whose RecordKey goes to the record functions.
 * Wrap and Unlock must build the same associated data from the block, so both take it from
 * EncodeBlock. VaultSealState holds the keys for a run and drops them through the exit chain.
 */
#include "security/seal.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tres::security {

namespace {

namespace off = seal_offset;
namespace rec = sealed_record;

static_assert(kSaltSize == crypto_pwhash_SALTBYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
// With the present offsets 558 + 32 + 16 = 606, so the wrapped key and its tag end exactly where
// the used part of the block ends.
static_assert(off::kWrapped + kKeySize + kTagSize == off::kBlockUsedEnd);
static_assert(rec::kTag + kTagSize <= rec::kSealEnd);
static_assert(rec::kTexts + rec::kTextsWidth == rec::kSeqNo);

// Bytes of the associated data of the wrap: magic .. memlimit.
constexpr std::size_t kWrapAdEnd = off::kNonce;
// The answers as one string: three times a length byte and up to 60 characters.
constexpr std::size_t kPasswordMax = 3 * (kAnswerMax + 1);
// Associated data of a record: version, Code field, SeqNo.
constexpr std::size_t kRecordAdSize = 1 + rec::kCodeWidth + 4;

void EnsureSodium() {
  // Idempotent; fails only when the system has no source of randomness.
  if (sodium_init() < 0) throw std::bad_alloc();
}

// Little-endian whatever the host's byte order: starting at p[7], each step shifts the higher
// bytes up and p[0] lands in the low eight bits.
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The order matters: both factors are bounded before they are multiplied, so the product cannot
// overflow even when a file holds huge values. At 256 MiB the work bound leaves 16 passes, at 64
// MiB the full 64.
bool ParamsUsable(const KdfParams& p) {
  return p.opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && p.opsLimit <= kMaxOpsLimit &&
         p.memLimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN && p.memLimit <= kMaxMemLimit &&
         p.opsLimit * p.memLimit <= kMaxWork;
}

// The block's bytes 493..605 as stored (the associated data of the wrap is the front of it).
std::array<uint8_t, off::kBlockUsedEnd - off::kBlock> EncodeBlock(const KeyBlock& b) {
  std::array<uint8_t, off::kBlockUsedEnd - off::kBlock> out{};
  // Takes offsets as the settings file counts them and rebases them to the array, so kNonce (534)
  // becomes index 41, which is also the length of the associated data.
  auto at = [&out](std::size_t settingsOffset) {
    return out.data() + (settingsOffset - off::kBlock);
  };
  std::memcpy(at(off::kMagic), kKeyBlockMagic, 7);
  *at(off::kVersion) = b.version;
  *at(off::kState) = static_cast<uint8_t>(b.state);
  std::copy(b.salt.begin(), b.salt.end(), at(off::kSalt));
  Put64(at(off::kOpsLimit), b.params.opsLimit);
  Put64(at(off::kMemLimit), b.params.memLimit);
  std::copy(b.nonce.begin(), b.nonce.end(), at(off::kNonce));
  std::copy(b.wrapped.begin(), b.wrapped.end(), at(off::kWrapped));
  return out;
}

void RecordAd(const uint8_t* r, uint8_t version, uint8_t* ad) {
  // Sealing and opening must produce these 14 bytes identically (1 + 9 + 4), or the tag does not
  // verify. Changing Code or SeqNo therefore means opening the record before and sealing it again
  // after.
  ad[0] = version;
  std::memcpy(ad + 1, r + rec::kCode, rec::kCodeWidth);
  std::memcpy(ad + 1 + rec::kCodeWidth, r + rec::kSeqNo, 4);
}

}  // namespace

SealPolicy SealPolicy::Program() {
  return SealPolicy{kProgramMemLimit, 1, kProgramTargetMs};
}
SealPolicy SealPolicy::ForTests() {
  return SealPolicy{crypto_pwhash_argon2id_MEMLIMIT_MIN, crypto_pwhash_argon2id_OPSLIMIT_MIN, 0};
}

KdfParams Calibrate(const SealPolicy& policy, platform::Clock& clock) {
  EnsureSodium();
  KdfParams p{std::max<uint64_t>(policy.minOps, crypto_pwhash_argon2id_OPSLIMIT_MIN),
              std::max<uint64_t>(policy.memLimit, crypto_pwhash_argon2id_MEMLIMIT_MIN)};
  if (policy.targetMs == 0) return p;
  // A derivation costs a fixed part (the memory filled and given back) and one part per pass:
  // both come from the times of one and of three passes, measured with a throwaway password
  // and salt, and give the passes that fit in the target.
  uint8_t out[kKeySize];
  uint8_t salt[kSaltSize] = {};
  auto timed = [&](uint64_t ops) {
    const uint64_t t0 = clock.MonotonicMs();
    if (crypto_pwhash(out, sizeof out, "calibrate", 9, salt, ops, p.memLimit,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      throw std::bad_alloc();
    return clock.MonotonicMs() - t0;
  };
  const uint64_t one = timed(1), three = timed(3);
  sodium_memzero(out, sizeof out);
  // With 40 ms for one pass and 100 ms for three, a pass costs 30 ms and the fixed part 10 ms, so
  // a 500 ms target gives 490 / 30 = 16 passes. If the clock shows no difference, the whole first
  // time counts as one pass; the floor of 1 prevents a division by zero.
  const uint64_t perPass = std::max<uint64_t>(1, three > one ? (three - one) / 2 : one);
  const uint64_t fixed = one > perPass ? one - perPass : 0;
  const uint64_t passes = policy.targetMs > fixed ? (policy.targetMs - fixed) / perPass : 1;
  // The upper bound keeps the result within what ParamsUsable accepts, since Unlock would refuse
  // anything above it. std::clamp needs the policy's minimum to be no higher than that bound.
  p.opsLimit =
      std::clamp<uint64_t>(passes, p.opsLimit, std::min(kMaxOpsLimit, kMaxWork / p.memLimit));
  return p;
}

std::optional<KeyBlock> ReadKeyBlock(const ConfigBytes& bytes) {
  const uint8_t* p = bytes.data();
  if (std::memcmp(p + off::kMagic, kKeyBlockMagic, 7) != 0) return std::nullopt;
  KeyBlock b;
  b.version = p[off::kVersion];
  // The enum has a fixed underlying type, so any byte may be cast; StateOf and Unlock are where
  // unknown values are sorted out.
  b.state = static_cast<SealState>(p[off::kState]);
  std::copy_n(p + off::kSalt, kSaltSize, b.salt.begin());
  b.params = {Get64(p + off::kOpsLimit), Get64(p + off::kMemLimit)};
  std::copy_n(p + off::kNonce, kNonceSize, b.nonce.begin());
  std::copy_n(p + off::kWrapped, b.wrapped.size(), b.wrapped.begin());
  return b;
}

void WriteKeyBlock(ConfigBytes& bytes, const KeyBlock& block) {
  // EncodeBlock covers only the bytes up to 605; clearing first leaves the rest of the reserved
  // area zero whatever was there before.
  ClearKeyBlock(bytes);
  const auto encoded = EncodeBlock(block);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + off::kBlock);
}

void ClearKeyBlock(ConfigBytes& bytes) {
  std::fill(bytes.begin() + off::kBlock, bytes.end(), 0);
}

SealState StateOf(const ConfigBytes& bytes) {
  const std::optional<KeyBlock> b = ReadKeyBlock(bytes);
  if (!b) return SealState::kNone;
  switch (b->state) {
    case SealState::kSealing:
    case SealState::kSealed:
    case SealState::kUnsealing:
      if (b->version == kKeyBlockVersion) return b->state;
      break;
    case SealState::kNone:
      break;
  }
  // Reached when the magic is present but the version or state is not one this code knows, state 0
  // included. Answering kNone here would make the vault pass for a scrambled one.
  return SealState::kSealed;
}

// --- keys -------------------------------------------------------------------------------------

struct VaultKeys::Secrets {
  uint8_t wrapKey[kKeySize];
  uint8_t recordKey[kKeySize];
  // Holds the answers as Derive packs them, each behind its length byte; Answer reads them back
  // from the same layout.
  uint8_t password[kPasswordMax];
  std::size_t passwordLength;
};

VaultKeys::VaultKeys() {
  EnsureSodium();
  secrets_ = static_cast<Secrets*>(sodium_malloc(sizeof(Secrets)));
  if (secrets_ == nullptr) throw std::bad_alloc();
  // Zeroed length bytes make Answer return empty strings until Derive has run, which
  // WithRecordKeyForTests relies on.
  sodium_memzero(secrets_, sizeof(Secrets));
  // sodium_malloc locks the pages when the system lets it; a failure there is not fatal, and
  // the lock is asked for again so that nothing depends on that detail.
  sodium_mlock(secrets_, sizeof(Secrets));
  platform::RegisterSecretRegion(secrets_, sizeof(Secrets));
}

VaultKeys::~VaultKeys() {
  // The region is unregistered while it still exists, so that the platform never holds a pointer
  // to freed pages.
  platform::UnregisterSecretRegion(secrets_);
  sodium_munlock(secrets_, sizeof(Secrets));  // zeroes as well
  sodium_free(secrets_);                      // and again, then the pages go
}

// The length bytes keep different splits apart: "ab", "c" packs as 2 a b 1 c, but "a", "bc" as 1 a
// 2 b c. Answers are cut at kAnswerMax, which keeps the string within kPasswordMax. False means
// that the parameters were refused or the derivation itself failed, usually for want of memory.
bool VaultKeys::Derive(const AnswerSet& answers) {
  Secrets& s = *secrets_;
  std::size_t n = 0;
  for (std::string_view a : answers.answer) {
    const std::size_t len = std::min(a.size(), kAnswerMax);
    s.password[n++] = static_cast<uint8_t>(len);
    std::memcpy(s.password + n, a.data(), len);
    n += len;
  }
  s.passwordLength = n;
  if (!ParamsUsable(params_)) return false;
  return crypto_pwhash(s.wrapKey, kKeySize, reinterpret_cast<const char*>(s.password), n,
                       salt_.data(), params_.opsLimit, static_cast<std::size_t>(params_.memLimit),
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

std::unique_ptr<VaultKeys> VaultKeys::Make(const AnswerSet& answers, const KdfParams& params) {
  std::unique_ptr<VaultKeys> keys(new VaultKeys());
  keys->params_ = params;
  randombytes_buf(keys->salt_.data(), kSaltSize);
  crypto_aead_xchacha20poly1305_ietf_keygen(keys->secrets_->recordKey);
  if (!keys->Derive(answers)) throw std::bad_alloc();  // the memory Argon2id needs
  return keys;
}

UnlockResult VaultKeys::Unlock(const KeyBlock& block, const AnswerSet& answers,
                               std::unique_ptr<VaultKeys>* out) {
  // Every failing path leaves *out empty. Version, state and parameters are checked before the
  // derivation, so a damaged block costs no Argon2id run.
  out->reset();
  const bool knownState = block.state == SealState::kSealing || block.state == SealState::kSealed ||
                          block.state == SealState::kUnsealing;
  if (block.version != kKeyBlockVersion || !knownState || !ParamsUsable(block.params))
    return UnlockResult::kDamagedBlock;
  std::unique_ptr<VaultKeys> keys(new VaultKeys());
  keys->salt_ = block.salt;
  keys->params_ = block.params;
  if (!keys->Derive(answers)) return UnlockResult::kDamagedBlock;  // memory refused
  const auto ad = EncodeBlock(block);
  unsigned long long len = 0;
  // The key is decrypted straight into the guarded region and never passes through an ordinary
  // buffer. The tag cannot tell wrong answers from an altered block, so a changed salt or a
  // swapped but known state also ends as kWrongAnswers.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          keys->secrets_->recordKey, &len, nullptr, block.wrapped.data(), block.wrapped.size(),
          ad.data(), kWrapAdEnd - off::kBlock, block.nonce.data(), keys->secrets_->wrapKey) != 0 ||
      len != kKeySize)
    return UnlockResult::kWrongAnswers;
  *out = std::move(keys);
  return UnlockResult::kOpened;
}

KeyBlock VaultKeys::Wrap(SealState state) const {
  KeyBlock b;
  b.state = state;
  b.salt = salt_;
  b.params = params_;
  randombytes_buf(b.nonce.data(), kNonceSize);
  // State, salt and parameters must be set by now because the tag covers them. The wrapped field
  // is still zero here, which does no harm: the associated data stops before the nonce.
  const auto ad = EncodeBlock(b);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(b.wrapped.data(), &len, secrets_->recordKey, kKeySize,
                                             ad.data(), kWrapAdEnd - off::kBlock, nullptr,
                                             b.nonce.data(), secrets_->wrapKey);
  return b;
}

void VaultKeys::ChangeAnswers(const AnswerSet& answers) {
  // Only the keys in memory change. The stored block still opens with the old answers until a new
  // Wrap is written over it.
  randombytes_buf(salt_.data(), kSaltSize);
  if (!Derive(answers)) throw std::bad_alloc();
}

// Points into the guarded region, so it is valid only while this object lives; ForgetKeys or a
// later SetKeys ends that.
const uint8_t* VaultKeys::RecordKey() const {
  return secrets_->recordKey;
}

// n counts from 0 to 2. For "ab", "c" the bytes are 2 a b 1 c: Answer(1) skips 1 + 2 bytes, finds
// the length 1 at index 3 and returns "c".
std::string VaultKeys::Answer(int n) const {
  const Secrets& s = *secrets_;
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at += 1 + s.password[at];
  return std::string(reinterpret_cast<const char*>(s.password + at + 1), s.password[at]);
}

std::unique_ptr<VaultKeys> VaultKeys::WithRecordKeyForTests(const uint8_t* recordKey) {
  std::unique_ptr<VaultKeys> keys(new VaultKeys());
  std::memcpy(keys->secrets_->recordKey, recordKey, kKeySize);
  keys->secrets_->passwordLength = 3;  // three empty answers
  return keys;
}

// --- records ----------------------------------------------------------------------------------

void SealRecordWithNonce(uint8_t* r, const uint8_t* key, const uint8_t* nonce) {
  EnsureSodium();
  // Wipes the old nonce and tag before the new nonce is copied in, so the nonce argument must not
  // point into this record's own seal area.
  std::memset(r + rec::kVersion, 0, rec::kSealEnd - rec::kVersion);
  r[rec::kVersion] = kSealedRecord;
  std::memcpy(r + rec::kNonce, nonce, kNonceSize);
  uint8_t ad[kRecordAdSize];
  RecordAd(r, kSealedRecord, ad);
  unsigned long long tagLen = 0;
  // The detached form gives ciphertext as long as the plaintext, so the 122 bytes stay in place
  // and only the tag needs room elsewhere.
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(r + rec::kTexts, r + rec::kTag, &tagLen,
                                                      r + rec::kTexts, rec::kTextsWidth, ad,
                                                      sizeof ad, nullptr, r + rec::kNonce, key);
}

// Expects plain texts. Sealing an already sealed record would encrypt it twice and overwrite the
// nonce and tag needed to undo the first layer.
void SealRecord(uint8_t* r, const uint8_t* key) {
  EnsureSodium();
  uint8_t nonce[kNonceSize];
  randombytes_buf(nonce, sizeof nonce);
  SealRecordWithNonce(r, key, nonce);
}

// Success leaves the version byte, nonce and tag in place, so the record still calls itself sealed
// and a second call on it fails. Before it is stored again it needs SealRecord or ClearRecordSeal.
bool OpenRecord(uint8_t* r, const uint8_t* key) {
  if (r[rec::kVersion] != kSealedRecord) return false;
  // Once: sodium_init takes a lock, and every row of the list opens a record.
  static const bool initialised = (EnsureSodium(), true);
  (void)initialised;
  uint8_t ad[kRecordAdSize];
  RecordAd(r, kSealedRecord, ad);
  // Decrypted beside the record first: a record that does not verify stays as it was.
  uint8_t clear[rec::kTextsWidth];
  const bool ok = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                      clear, nullptr, r + rec::kTexts, rec::kTextsWidth, r + rec::kTag, ad,
                      sizeof ad, r + rec::kNonce, key) == 0;
  if (ok) std::memcpy(r + rec::kTexts, clear, sizeof clear);
  // Runs on success and failure alike, so no decrypted text stays behind on the stack.
  sodium_memzero(clear, sizeof clear);
  return ok;
}

// Decrypts nothing: call it after OpenRecord, because without the nonce and tag a sealed text can
// no longer be opened.
void ClearRecordSeal(uint8_t* r) {
  std::memset(r + rec::kVersion, 0, rec::kSealEnd - rec::kVersion);
}

// --- the running program ----------------------------------------------------------------------

VaultSealState::~VaultSealState() {
  // The step captures this, so it must leave the chain before the object does; the chain therefore
  // has to outlive a state with a step pending.
  if (forgetStep_ != 0) chain_->Remove(forgetStep_);
}

void VaultSealState::SetKeys(std::unique_ptr<VaultKeys> k, platform::ExitChain* chain) {
  keys = std::move(k);
  // One step is enough for repeated calls, as it drops whatever keys are installed when it runs.
  // Without a chain the keys go with this object.
  if (chain == nullptr || forgetStep_ != 0) return;
  chain_ = chain;
  forgetStep_ = chain->Push([this] {
    // Marks the step as gone, so that the destructor does not try to remove it after it has run.
    forgetStep_ = 0;
    ForgetKeys();
  });
}

}  // namespace tres::security
