#include "security/scrambler.h"

#include <cstring>

namespace tres::security {

uint32_t ScrambleKey1 = 0;
uint32_t ScrambleKey2 = 0;
uint32_t ScrambleKey3 = 0;

std::string Scramble(std::string_view text, uint32_t key) {
  std::string out(text);
  ScrambleInPlace(out, key);
  return out;
}

void ScrambleInPlace(std::string& out, uint32_t key) {
  // Byte i is XORed with the low byte of key >> 1, ..., key >> 8, then key << 1, ..., key << 8,
  // and so on: a pattern of 16 bytes, taken from a table so that the loop has no branch.
  uint8_t pattern[16];
  for (int i = 0; i < 8; ++i) {
    pattern[i] = static_cast<uint8_t>((key >> (i + 1)) & 0xFF);
    pattern[8 + i] = static_cast<uint8_t>((key << (i + 1)) & 0xFF);
  }
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  const size_t n = out.size();
  // Sixteen bytes at a time (byte for byte the same whatever the byte order), then the rest.
  uint64_t lo, hi;
  std::memcpy(&lo, pattern, 8);
  std::memcpy(&hi, pattern + 8, 8);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    a ^= lo;
    b ^= hi;
    std::memcpy(p + i, &a, 8);
    std::memcpy(p + i + 8, &b, 8);
  }
  for (; i < n; ++i) p[i] ^= pattern[i & 15];
}

void DeriveScrambleKeys(uint32_t keySeed) {
  ScrambleKey1 = DeriveKey(keySeed, kKeyConstant1);
  ScrambleKey2 = DeriveKey(keySeed, kKeyConstant2);
  ScrambleKey3 = DeriveKey(keySeed, kKeyConstant3);
}

}  // namespace tres::security
