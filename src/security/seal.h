// The sealed vault: the records' texts and the record key locked by the three answers.
//
// A scrambled vault (the default) hides its texts with the scrambler only; a sealed one keeps
// them under authenticated encryption with a random 256-bit record key, and stores that key
// only wrapped under a key derived from the three answers together. libsodium does the
// cryptography: Argon2id (crypto_pwhash) for the derivation, XChaCha20-Poly1305 (IETF) for the
// wrap and for every record, randombytes for keys, salts and nonces, sodium_malloc for the
// memory that holds keys (guarded pages, locked so that it is never swapped out).
//
// Key block: ArcaCF.DAT bytes 493..1003 (the settings' last reserved area), little-endian.
// All zero, or anything without the magic, in a scrambled vault.
//
//   offset width field     contents
//      493     7 magic     "TreSeal"
//      500     1 version   1
//      501     1 state     1 sealing, 2 sealed, 3 unsealing (see below)
//      502    16 salt      Argon2id salt, random, new whenever the answers change
//      518     8 opslimit  Argon2id passes, calibrated when the vault was sealed
//      526     8 memlimit  Argon2id memory in bytes (64 MiB when sealed by the program)
//      534    24 nonce     nonce of the wrap, random, new at every write of the block
//      558    48 wrapped   the record key (32 bytes) sealed under the derived key, then its
//                          16-byte tag; associated data: bytes 493..533 (magic to memlimit,
//                          the state included), so no parameter or state can be changed
//                          without the wrap failing
//      606   398 (unused)  zero
//
// Derivation: Argon2id13 of the answers as one byte string (each answer as its length byte
// followed by its characters, answers 1, 2, 3) with the salt and the stored parameters, 32
// bytes out: the wrap key. The answers themselves are never stored in a sealed vault (the
// answer fields of ArcaCF.DAT are zero); the questions stay scrambled, since they are shown
// before the key is known.
//
// States. Sealed: every record sealed, no answer stored. Sealing and unsealing are the
// states between the two forms while --seal or --unseal is at work (or was cut off): the
// answers are stored (scrambled) as in a scrambled vault, and records of either form are
// read. The state is part of the wrap's associated data, so it changes only with a new wrap.
//
// Sealed record: the VaultRecord bytes 13..134 (Data and Description, their length bytes and
// whatever lies behind the texts, so that lengths are hidden) are encrypted in place; the
// seal lives in the record's unused area:
//
//   offset width field    contents
//      139     1 version  0 scrambled (every record of a scrambled vault), 1 sealed
//      140    24 nonce    random, new at every write of the record
//      164    16 tag      Poly1305 tag of the 122 bytes
//      180    20 (unused) zero
//
// Associated data of a record: the version byte, the Code field (bytes 4..12, all nine) and
// SeqNo (bytes 135..138), so that texts moved under another code or number do not open.
// Code and SeqNo themselves stay in clear: the index sorts on them. FreeLink (0..3) belongs to
// the record engine and is not covered. Nothing else of the record changes, so the engine,
// pack and rebuild carry sealed records without the key.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "security/config.h"

namespace tres::security {

namespace seal_offset {
inline constexpr std::size_t kBlock = kKeyBlockOffset;
inline constexpr std::size_t kMagic = 493;
inline constexpr std::size_t kVersion = 500;
inline constexpr std::size_t kState = 501;
inline constexpr std::size_t kSalt = 502;
inline constexpr std::size_t kOpsLimit = 518;
inline constexpr std::size_t kMemLimit = 526;
inline constexpr std::size_t kNonce = 534;
inline constexpr std::size_t kWrapped = 558;
inline constexpr std::size_t kBlockUsedEnd = 606;
}  // namespace seal_offset

inline constexpr uint8_t kKeyBlockVersion = 1;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;

// Record layout as far as the seal needs it (the record is laid out in access/vault_record.h;
// the shell checks that the two agree).
namespace sealed_record {
inline constexpr std::size_t kLength = 239;
inline constexpr std::size_t kCode = 4;
inline constexpr std::size_t kCodeWidth = 9;
inline constexpr std::size_t kTexts = 13;  // Data, then Description
inline constexpr std::size_t kTextsWidth = 122;
inline constexpr std::size_t kSeqNo = 135;
inline constexpr std::size_t kVersion = 139;
inline constexpr std::size_t kNonce = 140;
inline constexpr std::size_t kTag = 164;
inline constexpr std::size_t kSealEnd = 200;  // 139..199 belong to the seal
}  // namespace sealed_record

inline constexpr uint8_t kScrambledRecord = 0;
inline constexpr uint8_t kSealedRecord = 1;

enum class SealState : uint8_t { kNone = 0, kSealing = 1, kSealed = 2, kUnsealing = 3 };

// Argon2id cost of one derivation.
struct KdfParams {
  uint64_t opsLimit = 0;
  uint64_t memLimit = 0;
  bool operator==(const KdfParams&) const = default;
};

// How a new key block's parameters are chosen: memLimit as given, opsLimit the most passes
// whose derivation stays within targetMs on this machine (measured), at least minOps. A
// targetMs of 0 measures nothing and takes minOps. The program seals with Program(); tests
// pass ForTests() (the least memory and passes Argon2id allows) to the same code.
struct SealPolicy {
  uint64_t memLimit = 0;
  uint64_t minOps = 1;
  uint32_t targetMs = 0;
  static SealPolicy Program();
  static SealPolicy ForTests();
};
inline constexpr uint64_t kProgramMemLimit = 64ull << 20;
inline constexpr uint32_t kProgramTargetMs = 500;

// Stored parameters are used as stored. Parameters above these are refused as a damaged key
// block: a planted file must not make the sign-on run for minutes or exhaust memory (the
// bound on passes times memory is 64 passes of 64 MiB, a few seconds on today's machines, far
// above what the calibration chooses). Parameters below what the program writes are taken: a
// key block with weak parameters only unwraps a record key that whoever wrote it chose, and
// reveals nothing of the user's answers, which are never stored.
inline constexpr uint64_t kMaxOpsLimit = 64;
inline constexpr uint64_t kMaxMemLimit = 256ull << 20;
inline constexpr uint64_t kMaxWork = 64 * (64ull << 20);  // opsLimit * memLimit

KdfParams Calibrate(const SealPolicy& policy, platform::Clock& clock);

struct KeyBlock {
  uint8_t version = kKeyBlockVersion;
  SealState state = SealState::kNone;
  std::array<uint8_t, kSaltSize> salt{};
  KdfParams params;
  std::array<uint8_t, kNonceSize> nonce{};
  std::array<uint8_t, kKeySize + kTagSize> wrapped{};
  bool operator==(const KeyBlock&) const = default;
};

// The block in the settings bytes; nullopt when the magic is not there (a scrambled vault).
// A block with the magic but another version or state byte is returned as read; no answers
// unlock it (kDamagedBlock).
std::optional<KeyBlock> ReadKeyBlock(const ConfigBytes& bytes);
void WriteKeyBlock(ConfigBytes& bytes, const KeyBlock& block);
// Zeroes bytes 493..1003.
void ClearKeyBlock(ConfigBytes& bytes);
// kNone without a block; a block of another version or state counts as sealed.
SealState StateOf(const ConfigBytes& bytes);

// The three answers, plain.
struct AnswerSet {
  std::string_view answer[3];
};

enum class UnlockResult { kOpened, kWrongAnswers, kDamagedBlock };

// The keys of an unlocked vault: the record key, the key derived from the answers, and the
// answers as typed (the unseal puts them back into the settings), all in one region of
// locked, guarded memory that is zeroed and freed when the object goes, and registered with
// the platform so that a way out without the exit chain clears it as well.
class VaultKeys {
 public:
  ~VaultKeys();
  VaultKeys(const VaultKeys&) = delete;
  VaultKeys& operator=(const VaultKeys&) = delete;

  // A new random record key under the answers, with a fresh salt and the given parameters.
  static std::unique_ptr<VaultKeys> Make(const AnswerSet& answers, const KdfParams& params);
  // Derives the wrap key from the answers with the block's salt and parameters and unwraps the
  // record key.
  static UnlockResult Unlock(const KeyBlock& block, const AnswerSet& answers,
                             std::unique_ptr<VaultKeys>* out);
  // The block to store for the state: the record key wrapped anew (fresh nonce).
  KeyBlock Wrap(SealState state) const;
  // New answers: a fresh salt, the same parameters, a new wrap key. The record key stays, so
  // no record changes.
  void ChangeAnswers(const AnswerSet& answers);

  const uint8_t* RecordKey() const;
  // The answers the keys were made or unlocked with (plain; the caller clears its copies).
  std::string Answer(int n) const;
  const KdfParams& Params() const { return params_; }

  // Tests of the record format seal with a chosen key.
  static std::unique_ptr<VaultKeys> WithRecordKeyForTests(const uint8_t* recordKey);

 private:
  struct Secrets;
  VaultKeys();
  bool Derive(const AnswerSet& answers);

  Secrets* secrets_ = nullptr;
  std::array<uint8_t, kSaltSize> salt_{};
  KdfParams params_;
};

// Record seals (rec: the 239 bytes). SealRecord encrypts the texts in place with a fresh
// random nonce and writes version, nonce and tag; SealRecordWithNonce takes the nonce (the
// known-answer test). OpenRecord decrypts in place and answers true only for a record of
// version 1 whose tag verifies under the key with its Code and SeqNo; otherwise the record
// is left exactly as it was.
void SealRecord(uint8_t* rec, const uint8_t* key);
void SealRecordWithNonce(uint8_t* rec, const uint8_t* key, const uint8_t* nonce);
bool OpenRecord(uint8_t* rec, const uint8_t* key);
// Zeroes bytes 139..199 (a record turned back into the scrambled form).
void ClearRecordSeal(uint8_t* rec);
inline uint8_t RecordVersion(const uint8_t* rec) {
  return rec[sealed_record::kVersion];
}

// The seal of the running program (part of the security layer's state for a run): the state
// of the settings' key block and, once the sign-on has unlocked it, the keys. Cleared by
// ForgetKeys, which SetKeys puts on the exit chain; a state that goes before the chain has run
// takes that step off it (its keys go with it).
class VaultSealState {
 public:
  VaultSealState() = default;
  ~VaultSealState();
  VaultSealState(const VaultSealState&) = delete;
  VaultSealState& operator=(const VaultSealState&) = delete;

  SealState state = SealState::kNone;
  std::unique_ptr<VaultKeys> keys;
  bool Sealed() const { return state != SealState::kNone; }
  // Installs keys for the run and puts their removal on the chain (when there is one).
  void SetKeys(std::unique_ptr<VaultKeys> k, platform::ExitChain* chain);
  void ForgetKeys() { keys.reset(); }

 private:
  platform::ExitChain* chain_ = nullptr;
  platform::ExitChain::Id forgetStep_ = 0;
};

}  // namespace tres::security
