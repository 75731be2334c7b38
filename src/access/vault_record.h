// VaultRecord: the one record type of AR.DAT, and CodeKey, its only key.
//
// On-disk layout (239 bytes, little-endian; a string of at most N characters is one length
// byte followed by N character bytes, of which only the first `length` mean anything):
//
//   offset  width  field        contents
//        0      4  FreeLink     signed 32-bit; owned by the record engine: 0 while the record
//                               is in use, the free-chain link once it is deleted
//        4      9  Code         string[8], in clear (the user's short code)
//       13     61  Data         string[60], scrambled with key 2 then key 3
//       74     61  Description  string[60], scrambled with key 2
//      135      4  SeqNo        signed 32-bit, in clear; 0 for the first record of a code
//      139     61  (seal)       zero in a scrambled record; in a sealed vault's records the
//                               seal of Data and Description (laid out in security/seal.h)
//      200     39  (unused)     zero in every record the program adds; carried unchanged
//
// What the bytes of 13..134 and 139..199 mean is the shell's and the seal's business
// (shell/record_texts.h); this layer, the engine, pack and rebuild carry them as they are.
//
// The record is kept as its 239 bytes and the fields are read and written in place, so bytes
// beyond a string's length (whatever an earlier, longer value left there) survive an edit
// unchanged, exactly as they are on disk. Scrambled strings may hold any byte value.
//
// CodeKey (key 1, 13 characters): PadUpper(Code, 8) followed by SeqNo in decimal, padded on
// the left with "0" to 5 digits. "ab"/0 gives "AB      00000"; an empty code gives 8 blanks
// and "00000". The index admits no duplicate keys, so the list runs by upper-cased code and,
// within one code, by SeqNo.
//
// SeqNo rule: a new record starts with SeqNo 0 (the add zero-fills the record) and SeqNo is
// raised while its CodeKey is already in the index, which gives the lowest number not in use
// for that code (numbers freed by deletions are reused). A SeqNo above kMaxSeqNo would give a
// key longer than 13 characters; such a record is never added.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tres::access {

inline constexpr int kVaultRecLen = 239;
inline constexpr int kCodeKeyLen = 13;
inline constexpr int kCodeMax = 8;
inline constexpr int kDataMax = 60;
inline constexpr int kDescriptionMax = 60;
inline constexpr int32_t kMaxSeqNo = 99999;

// Field offsets within the 239 bytes.
namespace vault_offset {
inline constexpr int kFreeLink = 0;
inline constexpr int kCode = 4;
inline constexpr int kData = 13;
inline constexpr int kDescription = 74;
inline constexpr int kSeqNo = 135;
inline constexpr int kUnused = 139;
}  // namespace vault_offset

class VaultRecord {
 public:
  VaultRecord() { Clear(); }

  uint8_t* Bytes() { return bytes_.data(); }
  const uint8_t* Bytes() const { return bytes_.data(); }
  // Zero-fills the whole record (as the add does before the user fills it in).
  void Clear() { bytes_.fill(0); }

  int32_t FreeLink() const;
  // The raw strings (length byte honoured). Code is in clear; Data and Description hold the
  // scrambled bytes exactly as stored.
  std::string Code() const { return CodeOf(bytes_.data()); }
  std::string Data() const { return std::string(DataView()); }
  std::string Description() const { return std::string(DescriptionView()); }
  // The same strings where they lie in the record (valid while the record is, and changed by
  // what changes it): the report reads them without a copy.
  std::string_view CodeView() const;
  std::string_view DataView() const;
  std::string_view DescriptionView() const;
  // Data's and Description's characters in place (length byte honoured), for decoding there.
  char* DataChars() { return Chars(vault_offset::kData); }
  char* DescriptionChars() { return Chars(vault_offset::kDescription); }
  int32_t SeqNo() const { return SeqNoOf(bytes_.data()); }

  // Setters cut the value to the field's maximum and write the length byte and the characters;
  // the rest of the slot is left as it was.
  void SetCode(std::string_view code);
  void SetData(std::string_view data);
  void SetDescription(std::string_view description);
  void SetSeqNo(int32_t seqNo);
  // Zeroes Data and Description, length bytes included (platform::ClearSecret): once a record's
  // texts have been used in clear, nothing of them stays in the buffer.
  void ClearTexts();

  // Field readers on a raw 239-byte record (the rebuild's key callback sees only bytes).
  static std::string CodeOf(const uint8_t* rec);
  static int32_t SeqNoOf(const uint8_t* rec);

  bool operator==(const VaultRecord&) const = default;

 private:
  char* Chars(int offset) { return reinterpret_cast<char*>(bytes_.data() + offset + 1); }

  std::array<uint8_t, kVaultRecLen> bytes_;
};

// The key rule. SeqNo is its decimal form padded on the left with "0" to 5 characters; above
// kMaxSeqNo the key is longer than kCodeKeyLen (the add refuses such a record).
std::string CodeKey(std::string_view code, int32_t seqNo);
std::string CodeKey(const uint8_t* rec);
inline std::string CodeKey(const VaultRecord& r) {
  return CodeKey(r.Bytes());
}
// CodeKey of a raw record of AR.DAT's layout (239 bytes, key 1), for the check of an index
// against its records (engine::VerifyFileBlock); nothing for records of another layout.
std::optional<std::string> VaultKeyOf(const uint8_t* rec, int32_t recLen, int keyNr);

}  // namespace tres::access
