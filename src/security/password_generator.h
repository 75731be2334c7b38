// The password generator of the record entry screen (Alt-G in the Data field).
//
// A password of kPasswordLength characters, each drawn on its own and with equal chance from
// the kPasswordAlphabet: the 94 printable ASCII characters without the blank (letters, digits
// and the symbols ! through ~). A random byte b gives the character b mod 94 only when b is
// below 188 (2 x 94); the bytes 188..255 are thrown away and another is drawn, so that no
// character is likelier than another (taking every byte mod 94 would make the first 68 of the
// alphabet 3/2 as likely as the rest). Strength: length x log2(94), 131 bits for 20.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tres::security {

inline constexpr int kPasswordLength = 20;
inline constexpr int kAlphabetSize = 94;

// The alphabet in order: '!' (0x21) to '~' (0x7E).
char AlphabetChar(int index);

// Random bytes into out; false when there are none.
using RandomSource = std::function<bool(uint8_t* out, size_t n)>;

// nullopt when the source fails. The system's generator when no source is given.
std::optional<std::string> GeneratePassword(int length = kPasswordLength,
                                            const RandomSource& source = {});

// Whole bits of a password of that length from the alphabet (131 for 20).
int StrengthBits(int length);

}  // namespace tres::security
