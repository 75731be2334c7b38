// The scrambler: hides the sign-on questions and answers in ArcaCF.DAT and the description and
// data of every record in AR.DAT from plain view. It is a keyed XOR, not encryption: anyone
// with the program and the settings file can read everything back.
//
// Scramble(text, key): the length stays; character p (1-based) is XORed with
//   low byte of (key >> s)  for the positions of a "right" phase,
//   low byte of (key << s)  for the positions of a "left" phase,
// where s runs 1..8 and the phase switches after every eight positions, starting with right.
// So positions 1-8 use key>>1..key>>8, 9-16 key<<1..key<<8, and the sequence repeats every 16
// positions. The mask at positions 16, 32, 48, ... is always 0. Applying Scramble twice with
// the same key gives the text back; two layers with different keys commute.
//
// Keys: key 1, 2, 3 = KeySeed + kKeyConstant1/2/3 (the 16-bit constant zero-extended,
// sum modulo 2^32). Key 1 scrambles the sign-on questions and the inner layer of the answers;
// key 2 the answers' outer layer, a record's description and the outer layer of its data;
// key 3 the inner layer of a record's data. The keys live in memory only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tres::security {

// The three key constants. NEVER CHANGE THESE: every question, answer and record that any
// installation has ever stored was scrambled with keys derived from them, and would no longer
// read back.
inline constexpr uint16_t kKeyConstant1 = 0x6B2D;
inline constexpr uint16_t kKeyConstant2 = 0x3A97;
inline constexpr uint16_t kKeyConstant3 = 0xC5E1;

// The run's three keys (the session's security part holds them), 0 until derived.
struct ScrambleKeys {
  uint32_t key1 = 0;
  uint32_t key2 = 0;
  uint32_t key3 = 0;
};

// The text with every character XORed with the mask of its position (see above).
std::string Scramble(std::string_view text, uint32_t key);
// The same on a text in place (no copy: the report scrambles a text per record).
void ScrambleInPlace(std::string& text, uint32_t key);
// The same on the n bytes at text, position 1 being text[0] (a record's text where it lies:
// in the record's buffer, or copied into a report line).
void ScrambleBytes(char* text, size_t n, uint32_t key);

// seed + constant modulo 2^32.
constexpr uint32_t DeriveKey(uint32_t keySeed, uint16_t constant) {
  return keySeed + static_cast<uint32_t>(constant);
}

// The three keys of the seed.
ScrambleKeys DeriveScrambleKeys(uint32_t keySeed);

}  // namespace tres::security
