/*
 * Gives typed access to the fields of a vault record held as raw bytes, and derives its index key.
 * String fields are read and written through two helpers that hold the length to the field's
 * maximum, so a bad length byte cannot reach into the next field. The key overloads end in one
 * function, so a key made from a record's bytes matches one made from its code and number.
 */
#include "access/vault_record.h"

#include <algorithm>
#include <charconv>

#include "engine/layout.h"
#include "platform/platform.h"
#include "ui/upcase.h"

namespace tres::access {

namespace {

// The view points into the record, with no copy. A length byte of 200 in the code field yields 8
// characters.
std::string_view StringAt(const uint8_t* field, int max) {
  const int len = std::min<int>(field[0], max);
  return {reinterpret_cast<const char*>(field + 1), static_cast<size_t>(len)};
}

void PutString(uint8_t* field, int max, std::string_view s) {
  const auto len = std::min<size_t>(s.size(), max);
  field[0] = static_cast<uint8_t>(len);
  std::copy_n(s.data(), len, field + 1);
}

}  // namespace

int32_t VaultRecord::FreeLink() const {
  return engine::Get32(bytes_.data() + vault_offset::kFreeLink);
}
void VaultRecord::SetSeqNo(int32_t seqNo) {
  engine::Put32(bytes_.data() + vault_offset::kSeqNo, seqNo);
}

std::string_view VaultRecord::CodeView() const {
  return StringAt(bytes_.data() + vault_offset::kCode, kCodeMax);
}
std::string_view VaultRecord::DataView() const {
  return StringAt(bytes_.data() + vault_offset::kData, kDataMax);
}
std::string_view VaultRecord::DescriptionView() const {
  return StringAt(bytes_.data() + vault_offset::kDescription, kDescriptionMax);
}
void VaultRecord::SetCode(std::string_view code) {
  PutString(bytes_.data() + vault_offset::kCode, kCodeMax, code);
}
void VaultRecord::SetData(std::string_view data) {
  PutString(bytes_.data() + vault_offset::kData, kDataMax, data);
}
void VaultRecord::SetDescription(std::string_view description) {
  PutString(bytes_.data() + vault_offset::kDescription, kDescriptionMax, description);
}

// The whole slots are wiped, not just the current lengths, so the tail of an earlier, longer value
// goes too; the added byte is the length. Code and SeqNo stay, so the key can still be built.
void VaultRecord::ClearTexts() {
  platform::ClearSecret(bytes_.data() + vault_offset::kData, kDataMax + 1);
  platform::ClearSecret(bytes_.data() + vault_offset::kDescription, kDescriptionMax + 1);
}

std::string VaultRecord::CodeOf(const uint8_t* rec) {
  return std::string(StringAt(rec + vault_offset::kCode, kCodeMax));
}
int32_t VaultRecord::SeqNoOf(const uint8_t* rec) {
  return engine::Get32(rec + vault_offset::kSeqNo);
}

// "ab" with 12 gives "AB      00012", and -1 gives "000-1" as its number part. 100000 is not cut
// and makes a key of 14 characters.
std::string CodeKey(std::string_view code, int32_t seqNo) {
  // The decimal form as it is ("-1" included) with "0" put before it up to 5 characters.
  char digits[16];
  // The longest 32-bit value takes 11 characters with its sign, so the conversion always fits the
  // 16.
  const auto end = std::to_chars(digits, digits + sizeof digits, seqNo).ptr;
  const auto len = static_cast<size_t>(end - digits);
  // Built in place (a rebuild makes one per record): the code cut or padded to its width and
  // upper-cased as PadUpper does it.
  std::string key(code.substr(0, kCodeMax));
  key.resize(kCodeMax, ' ');
  for (char& c : key) c = static_cast<char>(ui::UpCase(static_cast<uint8_t>(c)));
  // The test matters because the subtraction is unsigned: with 6 digits it would wrap to a huge
  // count.
  if (len < 5) key.append(5 - len, '0');
  key.append(digits, len);
  return key;
}

std::string CodeKey(const uint8_t* rec) {
  const uint8_t* code = rec + vault_offset::kCode;
  return CodeKey(std::string_view(reinterpret_cast<const char*>(code + 1),
                                  std::min<size_t>(code[0], kCodeMax)),
                 VaultRecord::SeqNoOf(rec));
}

// The layout is checked before any byte is read, as a shorter record might end before SeqNo.
std::optional<std::string> VaultKeyOf(const uint8_t* rec, int32_t recLen, int keyNr) {
  if (recLen != kVaultRecLen || keyNr != 1) return std::nullopt;
  return CodeKey(rec);
}

}  // namespace tres::access
