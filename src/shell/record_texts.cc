/*
 * Turns a record's Data and Description into clear text and back, taking the form to read from the
 * record's version and the form to write from whether a record key exists. The two rebuild
 * transforms chain the same helpers to move a record from one form to the other. They work on a
 * copy and write it back only after a conversion, so a damaged record passes through byte for
 * byte. SealedRowMemo matches on sealed bytes, so its callers need the record as it was before
 * opening.
 */
#include "shell/record_texts.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "security/scrambler.h"
#include "security/seal.h"

namespace tres::shell {

namespace {

using access::VaultRecord;
using security::SealState;
namespace off = access::vault_offset;
namespace sealed = security::sealed_record;

// The seal and the record layout describe the same bytes.
static_assert(sealed::kLength == access::kVaultRecLen);
static_assert(sealed::kCode == off::kCode && sealed::kCodeWidth == access::kCodeMax + 1);
// Data and Description must touch, because the seal treats them as one run of kTextsWidth bytes.
static_assert(sealed::kTexts == off::kData &&
              off::kDescription == off::kData + access::kDataMax + 1);
static_assert(sealed::kTextsWidth == access::kDataMax + 1 + access::kDescriptionMax + 1);
static_assert(sealed::kSeqNo == off::kSeqNo && sealed::kVersion == off::kUnused);

const uint8_t* RecordKey(const security::VaultSealState& seal) {
  return seal.keys ? seal.keys->RecordKey() : nullptr;
}

bool BothFormsRead(const security::VaultSealState& seal) {
  const SealState s = seal.state;
  return s == SealState::kSealing || s == SealState::kUnsealing;
}

}  // namespace

// Scrambling again with the same key gives the text back, which is why OpenRecordTexts can decode
// a Description with the very call used here.
void ScrambleRecordTexts(VaultRecord& rec, const security::ScrambleKeys& keys) {
  rec.SetDescription(security::Scramble(rec.Description(), keys.key2));
  rec.SetData(security::Scramble(rec.Data(), keys.key2));
  rec.SetData(security::Scramble(rec.Data(), keys.key3));
}

void UnscrambleRecordTexts(VaultRecord& rec, const security::ScrambleKeys& keys) {
  // Data with key 3, then Description and Data with key 2; each text is taken once, decoded in
  // place and cleared after use (the report decodes every record this way).
  std::string data = rec.Data();
  security::ScrambleInPlace(data, keys.key3);
  std::string description = rec.Description();
  security::ScrambleInPlace(description, keys.key2);
  security::ScrambleInPlace(data, keys.key2);
  rec.SetDescription(description);
  rec.SetData(data);
  platform::ClearSecret(data);
  platform::ClearSecret(description);
}

bool OpenRecordTexts(VaultRecord& rec, const security::SecurityState& sec, bool descriptionOnly) {
  const security::ScrambleKeys& keys = sec.keys;
  const uint8_t* key = RecordKey(sec.seal);
  const uint8_t version = security::RecordVersion(rec.Bytes());
  if (version == security::kSealedRecord)
    return key != nullptr && security::OpenRecord(rec.Bytes(), key);
  // Unscrambling reports no failure, so this is the only test a scrambled record gets. With a key
  // and state kSealed it is refused; with a key and kSealing, or with no key, it goes on.
  if (version != security::kScrambledRecord || (key != nullptr && !BothFormsRead(sec.seal)))
    return false;
  if (descriptionOnly) {
    // Data stays scrambled here, so a record opened this way must not go to CloseRecordTexts,
    // which would take Data for clear text.
    rec.SetDescription(security::Scramble(rec.Description(), keys.key2));
  } else {
    UnscrambleRecordTexts(rec, keys);
  }
  return true;
}

void CloseRecordTexts(VaultRecord& rec, const security::SecurityState& sec) {
  if (const uint8_t* key = RecordKey(sec.seal)) {
    security::SealRecord(rec.Bytes(), key);
  } else {
    ScrambleRecordTexts(rec, sec.keys);
  }
}

access::RebuildTransform SealTransform(SealCounts& counts, const security::SecurityState& sec) {
  // Both captures are references, so counts and sec must outlive the rebuild that calls this.
  return [&counts, &sec](uint8_t* bytes) {
    VaultRecord rec;
    std::memcpy(rec.Bytes(), bytes, access::kVaultRecLen);
    const uint8_t version = security::RecordVersion(bytes);
    if (version == security::kScrambledRecord) {
      UnscrambleRecordTexts(rec, sec.keys);
      security::SealRecord(rec.Bytes(), RecordKey(sec.seal));
      std::memcpy(bytes, rec.Bytes(), access::kVaultRecLen);
      ++counts.changed;
    } else if (version == security::kSealedRecord &&
               security::OpenRecord(rec.Bytes(), RecordKey(sec.seal))) {
      // OpenRecord ran on the copy just to test the seal; bytes still holds the sealed form.
      ++counts.kept;  // sealed by a run that was cut off: carried as it is
    } else {
      ++counts.damaged;
    }
    rec.ClearTexts();
  };
}

access::RebuildTransform UnsealTransform(SealCounts& counts, const security::SecurityState& sec) {
  return [&counts, &sec](uint8_t* bytes) {
    VaultRecord rec;
    std::memcpy(rec.Bytes(), bytes, access::kVaultRecLen);
    const uint8_t version = security::RecordVersion(bytes);
    if (version == security::kSealedRecord &&
        security::OpenRecord(rec.Bytes(), RecordKey(sec.seal))) {
      ScrambleRecordTexts(rec, sec.keys);
      // The seal bytes have to last until OpenRecord has checked them, so they are cleared only
      // now.
      security::ClearRecordSeal(rec.Bytes());
      std::memcpy(bytes, rec.Bytes(), access::kVaultRecLen);
      ++counts.changed;
    } else if (version == security::kScrambledRecord) {
      ++counts.kept;
    } else {
      ++counts.damaged;
    }
    rec.ClearTexts();
  };
}

// --- SealedRowMemo ----------------------------------------------------------------------------

SealedRowMemo::SealedRowMemo(std::size_t slots) : entries_(std::max<std::size_t>(slots, 1)) {}

SealedRowMemo::~SealedRowMemo() {
  for (Entry& e : entries_) platform::ClearSecret(e.row);
}

// The constructor raises a slot count of 0 to 1, so the modulo never divides by zero. With 256
// slots, h = 1000 lands in slot 232.
std::size_t SealedRowMemo::SlotOf(const access::VaultRecord& sealed) const {
  uint64_t h = 0;
  std::memcpy(&h, sealed.Bytes() + security::sealed_record::kNonce, sizeof h);
  return static_cast<std::size_t>(h % entries_.size());
}

// The pointer leads into the entry itself and holds only until Keep reuses that slot or the memo
// goes.
const std::string* SealedRowMemo::Find(const access::VaultRecord& sealed) const {
  if (security::RecordVersion(sealed.Bytes()) != security::kSealedRecord) return nullptr;
  const Entry& e = entries_[SlotOf(sealed)];
  if (!e.used || std::memcmp(e.bytes.data(), sealed.Bytes(), e.bytes.size()) != 0) return nullptr;
  return &e.row;
}

void SealedRowMemo::Keep(const access::VaultRecord& sealed, std::string row) {
  if (security::RecordVersion(sealed.Bytes()) != security::kSealedRecord) return;
  Entry& e = entries_[SlotOf(sealed)];
  // Wiped before the move below, which could otherwise release the old row's buffer with its clear
  // text still in it.
  platform::ClearSecret(e.row);
  std::memcpy(e.bytes.data(), sealed.Bytes(), e.bytes.size());
  e.row = std::move(row);
  e.used = true;
}

}  // namespace tres::shell
