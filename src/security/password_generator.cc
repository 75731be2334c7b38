#include "security/password_generator.h"

#include <array>
#include <cmath>

#include "platform/platform.h"
#include "platform/random.h"

namespace tres::security {

namespace {
// The largest multiple of the alphabet's size that a byte can hold.
constexpr int kAcceptBelow = 256 / kAlphabetSize * kAlphabetSize;
}  // namespace

char AlphabetChar(int index) {
  return static_cast<char>('!' + index);
}

std::optional<std::string> GeneratePassword(int length, const RandomSource& source) {
  const RandomSource& random = source ? source : RandomSource(platform::SystemRandom);
  std::string out;
  out.reserve(static_cast<size_t>(length));
  std::array<uint8_t, 64> bytes{};
  while (static_cast<int>(out.size()) < length) {
    if (!random(bytes.data(), bytes.size())) {
      platform::ClearSecret(out);
      return std::nullopt;
    }
    for (uint8_t b : bytes) {
      if (b >= kAcceptBelow) continue;
      out += AlphabetChar(b % kAlphabetSize);
      if (static_cast<int>(out.size()) == length) break;
    }
  }
  bytes.fill(0);
  return out;
}

int StrengthBits(int length) {
  return static_cast<int>(std::floor(length * std::log2(static_cast<double>(kAlphabetSize))));
}

}  // namespace tres::security
