// What the next start of a sealed (or scrambled) vault does, for the crash tests of --seal,
// --unseal and F4: the settings loaded, the sign-on with one of the given answer sets (the
// stored answers compared in a scrambled vault, the record key unwrapped in a sealed one),
// and the vault listed with every record's texts opened. Header-only, for the tests and the
// kill campaign; needs the engine started and the scrambling keys derived.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "platform/platform.h"
#include "security/config.h"
#include "security/scrambler.h"
#include "security/seal.h"
#include "shell/record_texts.h"

namespace tres::shell::testing {

// code -> description + "|" + data in clear ("<damaged>" for a record that does not open).
using Listing = std::map<std::string, std::string>;
using Answers = std::array<std::string, 3>;

// The index of the set the vault takes, or -1; on a sealed vault its keys become the run's.
inline int SignOnWith(platform::Platform& machine, const std::vector<Answers>& sets,
                      security::SecurityState& sec) {
  security::LoadConfig(platform::FilesOf(machine), sec.settings);
  security::ConfigRecord& c = sec.settings;
  sec.seal.state = security::StateOf(c.raw);
  for (size_t i = 0; i < sets.size(); ++i) {
    const Answers& a = sets[i];
    if (!sec.seal.Sealed()) {
      const uint32_t k1 = sec.keys.key1, k2 = sec.keys.key2;
      const std::string* stored[] = {&c.Answer1, &c.Answer2, &c.Answer3};
      bool all = true;
      for (int n = 0; n < 3; ++n)
        all = all && security::Scramble(security::Scramble(*stored[n], k2), k1) == a[n];
      if (all) return static_cast<int>(i);
      continue;
    }
    std::unique_ptr<security::VaultKeys> keys;
    const auto block = security::ReadKeyBlock(c.raw);
    if (block && security::VaultKeys::Unlock(*block, {{a[0], a[1], a[2]}}, &keys) ==
                     security::UnlockResult::kOpened) {
      sec.seal.SetKeys(std::move(keys), machine.exitChain);
      return static_cast<int>(i);
    }
  }
  return -1;
}

inline Listing ListVault(platform::Platform& machine, const security::SecurityState& sec) {
  Listing l;
  std::unique_ptr<access::ArcaFile> f;
  try {
    f = access::ArcaFile::Create(machine);
  } catch (const platform::ProgramExit&) {
    return {{"<no vault>", ""}};
  }
  if (!f) return {{"<no vault>", ""}};
  f->ClearKey(1);
  while (f->NextRecord(1, f->RecBuf)) {
    access::VaultRecord& rec = f->Rec;
    const std::string code = rec.Code();
    l[code] = OpenRecordTexts(rec, sec) ? rec.Description() + "|" + rec.Data() : "<damaged>";
    rec.ClearTexts();
  }
  f->Done();
  return l;
}

}  // namespace tres::shell::testing
