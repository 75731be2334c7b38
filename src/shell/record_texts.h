// A record's texts (Data and Description) in clear and back, in the form the vault keeps:
// scrambled with the run's keys (security/scrambler.h: Description with key 2, Data with key 2
// then key 3) or sealed (security/seal.h, under the record key of the unlocked vault).
//
// Which records open: in a scrambled vault, those of version 0 (a sealed record there has no
// key to open it); in a sealed one, those whose seal verifies; while --seal or --unseal is at
// work or was cut off (the key block's sealing and unsealing states) both forms. Anything
// else is damaged: it is never shown as text, and the record stays as it was.
//
// Every record written goes out in the vault's form: sealed (a fresh nonce each time) when the
// vault has a record key, scrambled otherwise.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "access/record_file.h"
#include "access/vault_record.h"
#include "security/scrambler.h"
#include "security/security_state.h"

namespace tres::shell {

// The texts of rec in clear, in place; false (rec unchanged) when the record is damaged.
// With descriptionOnly a scrambled record has only its Description unscrambled (a list row
// needs no more); a sealed one always opens whole.
bool OpenRecordTexts(access::VaultRecord& rec, const security::SecurityState& sec,
                     bool descriptionOnly = false);
// The clear texts of rec into the vault's form, in place. Code and SeqNo must be final: the
// seal covers them.
void CloseRecordTexts(access::VaultRecord& rec, const security::SecurityState& sec);

// The scrambler's two directions on a record's texts.
void ScrambleRecordTexts(access::VaultRecord& rec, const security::ScrambleKeys& keys);
void UnscrambleRecordTexts(access::VaultRecord& rec, const security::ScrambleKeys& keys);

// List rows of sealed records already opened. Opening a sealed record costs about half a
// microsecond (the nonce's subkey, the tag and two cipher blocks), paid by every row of every
// page the list builds, while a scrambled row costs next to nothing; rows seen again (paging
// back, Esc or Ctrl-Backspace to the top of the list, the page a find returns to) come from
// here. An entry is found by every byte of the record as read, not by its slot: a record
// written again (a fresh nonce), moved or changed in any byte opens anew, so a damaged record
// is never taken for the text it had, and the same bytes under the same key always open to the
// same row. Direct-mapped on the nonce's first bytes (random per write); a row dropped or
// replaced is wiped, and so is every row when the memo goes.
class SealedRowMemo {
 public:
  explicit SealedRowMemo(std::size_t slots = 256);
  ~SealedRowMemo();
  SealedRowMemo(const SealedRowMemo&) = delete;
  SealedRowMemo& operator=(const SealedRowMemo&) = delete;

  // The row kept for a sealed record of exactly these bytes, or nullptr.
  const std::string* Find(const access::VaultRecord& sealed) const;
  // Keeps the row that the sealed record of these bytes (as read, before opening) opened to.
  void Keep(const access::VaultRecord& sealed, std::string row);

 private:
  struct Entry {
    std::array<uint8_t, access::kVaultRecLen> bytes{};
    std::string row;
    bool used = false;
  };
  std::size_t SlotOf(const access::VaultRecord& sealed) const;
  std::vector<Entry> entries_;
};

// The message of Enter, F3 and Alt-C on a damaged record.
inline constexpr char kRecordDamaged[] = "Record is Damaged";

// The rebuild's transforms of --seal and --unseal. Sealing: a scrambled record is sealed, a
// sealed one kept as it is. Unsealing: a sealed record is opened and scrambled, its seal bytes
// zeroed; a scrambled one kept. A record that is neither (or whose seal fails) is carried as it
// is and counted damaged. Needs the vault's keys.
struct SealCounts {
  int32_t changed = 0, kept = 0, damaged = 0;
};
access::RebuildTransform SealTransform(SealCounts& counts, const security::SecurityState& sec);
access::RebuildTransform UnsealTransform(SealCounts& counts, const security::SecurityState& sec);

}  // namespace tres::shell
