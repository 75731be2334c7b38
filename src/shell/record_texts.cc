#include "shell/record_texts.h"

#include "security/scrambler.h"

namespace tres::shell {

using security::Scramble;

void DecodeTexts(access::VaultRecord& rec) {
  rec.SetData(Scramble(rec.Data(), security::ScrambleKey3));
  rec.SetDescription(Scramble(rec.Description(), security::ScrambleKey2));
  rec.SetData(Scramble(rec.Data(), security::ScrambleKey2));
}

void DecodeDescription(access::VaultRecord& rec) {
  rec.SetDescription(Scramble(rec.Description(), security::ScrambleKey2));
}

void EncodeTexts(access::VaultRecord& rec) {
  rec.SetDescription(Scramble(rec.Description(), security::ScrambleKey2));
  rec.SetData(Scramble(rec.Data(), security::ScrambleKey2));
  rec.SetData(Scramble(rec.Data(), security::ScrambleKey3));
}

std::string PlainData(const access::VaultRecord& rec) {
  return Scramble(Scramble(rec.Data(), security::ScrambleKey3), security::ScrambleKey2);
}

}  // namespace tres::shell
