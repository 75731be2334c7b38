#include "security/scrambler.h"

#include <cstring>

namespace tres::security {

std::string Scramble(std::string_view text, uint32_t key) {
  std::string out(text);
  ScrambleInPlace(out, key);
  return out;
}

void ScrambleInPlace(std::string& out, uint32_t key) {
  ScrambleBytes(out.data(), out.size(), key);
}

void ScrambleBytes(char* text, size_t n, uint32_t key) {
  // Byte i is XORed with the low byte of key >> 1, ..., key >> 8, then key << 1, ..., key << 8,
  // and so on: a pattern of 16 bytes, taken from a table so that the loop has no branch.
  uint8_t pattern[16];
  for (int i = 0; i < 8; ++i) {
    pattern[i] = static_cast<uint8_t>((key >> (i + 1)) & 0xFF);
    pattern[8 + i] = static_cast<uint8_t>((key << (i + 1)) & 0xFF);
  }
  auto* p = reinterpret_cast<uint8_t*>(text);
  // Sixteen bytes at a time (byte for byte the same whatever the byte order), eight more if
  // they are there, then at most seven one by one.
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
  if (i + 8 <= n) {
    uint64_t a;
    std::memcpy(&a, p + i, 8);
    a ^= lo;
    std::memcpy(p + i, &a, 8);
    i += 8;
  }
  for (; i < n; ++i) p[i] ^= pattern[i & 15];
}

ScrambleKeys DeriveScrambleKeys(uint32_t keySeed) {
  return {DeriveKey(keySeed, kKeyConstant1), DeriveKey(keySeed, kKeyConstant2),
          DeriveKey(keySeed, kKeyConstant3)};
}

}  // namespace tres::security
