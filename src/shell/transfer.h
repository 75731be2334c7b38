// The records in and out of the vault from the command line, after the sign-on:
//
//   --export FILE   every record in code order as CSV (csv.h), UTF-8, header line
//                   "code,description,data"; FILE is created new (never over an existing name,
//                   never through a link), mode 0600, and committed to the disk; a failure
//                   part of the way removes it again.
//   --import FILE   the records of such a file, or of the CSV that the common password
//                   managers export (a header naming Title, Username, Password, URL, Notes in
//                   any order; also Name for Title, Login for Username, Note for Notes): Title
//                   is the Code, Username and URL (joined by a blank) the Description,
//                   Password the Data. Notes have no place in a record: a non-empty one is left
//                   out and counted in the closing line.
//
// An import reads and checks the whole file first: a line that does not fit (a field longer
// than the entry screen takes, kTextMax, a character code page 437 cannot hold, an empty code, a
// malformed line, a line with another number of fields than the header) stops it before anything is
// added, with the line number and the reason. The records then go into the file in one rebuild
// (access/rebuild.h), so that after a kill at any instant the vault holds either all of them
// or none. Each gets the lowest SeqNo free for its code, as an add does.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/record_file.h"
#include "security/security_state.h"

namespace tres::shell {

// A record in clear, its texts in code page 437.
struct PlainRecord {
  int line = 0;
  std::string code, description, data;
};

struct ImportPlan {
  std::vector<PlainRecord> records;
  int notesLeftOut = 0;  // records whose non-empty Notes were not taken
  // "line N: why" when the file cannot be imported; records is then empty.
  std::optional<std::string> refusal;
};

// The records of an import file's text (UTF-8), checked against the record's field lengths.
ImportPlan PlanImport(std::string_view text);

// The CSV text of the records (code page 437 texts converted to UTF-8).
std::string ExportText(const std::vector<PlainRecord>& records);

// Each writes one closing line into *report (what was done, or why not) and answers whether
// it succeeded. The file must be open.
bool ExportRecords(access::ArcaFile& file, const security::SecurityState& sec,
                   const std::string& path, std::string* report);
bool ImportRecords(access::ArcaFile& file, const security::SecurityState& sec,
                   const std::string& path, std::string* report);

// The closing line of a successful export.
std::string ExportedLine(int count, const std::string& path);

}  // namespace tres::shell
