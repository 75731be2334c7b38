#include "access/vault_record.h"

#include <algorithm>
#include <cstdio>

#include "shell/message_line.h"

namespace tres::access {

int32_t GetLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

namespace {

std::string GetString(const uint8_t* field, int max) {
  const int len = std::min<int>(field[0], max);
  return std::string(reinterpret_cast<const char*>(field + 1), len);
}

void PutString(uint8_t* field, int max, std::string_view s) {
  const auto len = std::min<size_t>(s.size(), max);
  field[0] = static_cast<uint8_t>(len);
  std::copy_n(s.data(), len, field + 1);
}

}  // namespace

std::string VaultRecord::Data() const {
  return GetString(bytes_.data() + vault_offset::kData, kDataMax);
}
std::string VaultRecord::Description() const {
  return GetString(bytes_.data() + vault_offset::kDescription, kDescriptionMax);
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

std::string VaultRecord::CodeOf(const uint8_t* rec) {
  return GetString(rec + vault_offset::kCode, kCodeMax);
}
int32_t VaultRecord::SeqNoOf(const uint8_t* rec) {
  return GetLe32(rec + vault_offset::kSeqNo);
}

std::string CodeKey(std::string_view code, int32_t seqNo) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(seqNo));
  return shell::PadUpper(code, kCodeMax) + digits;
}

std::string CodeKey(const uint8_t* rec) {
  return CodeKey(VaultRecord::CodeOf(rec), VaultRecord::SeqNoOf(rec));
}

}  // namespace tres::access
