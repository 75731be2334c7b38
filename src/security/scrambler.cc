/*
 * Masks text by character position with a keyed XOR and fills the program-wide keys from one seed.
 * While those keys are still 0, each mask is 0 and the text comes back unchanged.
 */
#include "security/scrambler.h"

namespace tres::security {

uint32_t ScrambleKey1 = 0;
uint32_t ScrambleKey2 = 0;
uint32_t ScrambleKey3 = 0;

std::string Scramble(std::string_view text, uint32_t key) {
  std::string out(text);
  int shift = 1;
  bool right = true;
  for (char& c : out) {
    const uint32_t shifted = right ? (key >> shift) : (key << shift);
    c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(shifted & 0xFF));
    // Reaching 9 means shift 8 has just been used.
    if (++shift == 9) {
      shift = 1;
      right = !right;
    }
  }
  return out;
}

void DeriveScrambleKeys(uint32_t keySeed) {
  ScrambleKey1 = DeriveKey(keySeed, kKeyConstant1);
  ScrambleKey2 = DeriveKey(keySeed, kKeyConstant2);
  ScrambleKey3 = DeriveKey(keySeed, kKeyConstant3);
}

}  // namespace tres::security
