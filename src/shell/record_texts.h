// The one place where a record's protected texts change between their stored and their plain
// form. The list rows, the report, the clipboard copy, the entry screens, the find in the
// list and the export/import of the command line all go through it, so that a different way
// of protecting the texts is one change here.
//
// Stored form (VaultRecord, access/vault_record.h): Description scrambled with ScrambleKey2;
// Data scrambled with ScrambleKey2, then with ScrambleKey3. Each operation works in place on
// the record's bytes; a caller that decodes clears the plain texts once used
// (VaultRecord::ClearTexts or platform::ClearSecret on copies).
#pragma once
#include <string>

#include "access/vault_record.h"

namespace tres::shell {

// Description and Data in clear, in place.
void DecodeTexts(access::VaultRecord& rec);
// Only the Description in clear (the list's rows need no more); Data stays stored.
void DecodeDescription(access::VaultRecord& rec);
// Description and Data back into their stored form, in place.
void EncodeTexts(access::VaultRecord& rec);
// The plain Data of a stored record, the record left as it was.
std::string PlainData(const access::VaultRecord& rec);

}  // namespace tres::shell
