// Inspection of a FileBlock's files as they are on disk, without opening it through the
// engine: the verifier (used by `isamtool check` and by the engine's tests) and the dump
// (`isamtool dump`). The layouts are those of layout.h. Each reads the files through the file
// system it is given; none needs the engine started.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout.h"
#include "platform/files.h"

namespace tres::engine {

struct VerifyResult {
  enum Outcome { kSound = 0, kDamaged = 1, kCannotOpen = 2 };
  Outcome outcome = kSound;
  // One line per problem.
  std::vector<std::string> problems;
  // With collect: every key's entries in tree order (key bytes, RefNr), index 0 unused.
  std::vector<std::vector<std::pair<std::string, int32_t>>> entries;
  // Height of every key's tree (0 for an empty tree), index 0 unused.
  std::vector<int> heights;
};

// Checks, in three parts:
//   data file: the DataHeader against the file's size, the UpdateMark clear, every slot either
//     a record (link 0) or in the free chain;
//   free chains (of the data file and of every key section): well formed, of the counted
//     length;
//   trees: ordered, all leaves at one depth, every non-root page 31 to 62 entries, the root 1
//     to 62, EntryCount right, no page reachable twice, every page either in the tree or in
//     the free chain.
// With keysAgainstRecords (how `isamtool check` and the application's files are checked:
// every record has every key) also every index entry against the data file: its RefNr inside
// the slots and naming a record in use, every record in use named once by each unique key
// and by some entry of every key, EntryCount equal to the records in use.
// With buildKey (given by whoever knows what the records mean) also every entry's key against
// the key buildKey makes of the record the entry names (records of RecLen bytes; no answer:
// the key is not checked). A journal (engine/internal/journal.h) that still holds record writes is
// reported too: the files are whole only once the next open has replayed it.
using RecordKeyBuilder =
    std::function<std::optional<std::string>(const uint8_t* record, int32_t recLen, int keyNr)>;
VerifyResult VerifyFileBlock(platform::FileSystem& fs, std::string_view name, bool collect = false,
                             bool keysAgainstRecords = false,
                             const RecordKeyBuilder& buildKey = {});

// "x" followed by two hex digits per byte: how keys are shown.
std::string HexBytes(std::string_view s);

// The DataHeader of a data file (a file name, "AR.DAT"), read as it is on disk without
// opening the FileBlock (no lock taken, no journal replayed): the file opened for reading, a
// symbolic link there not followed. Returns the status, also in NetIsamOK and NetIsamStatus:
// 0 with header decoded; 9903 no such file; 10070 a file shorter than a DataHeader (bytesRead
// tells how much it holds, 0 for an empty one); 10140 a file that cannot be opened or read
// (DosErrorCode tells why).
uint16_t ReadDataFileHeader(platform::FileSystem& fs, std::string_view fileName, DataHeader& header,
                            int64_t& bytesRead);

// Writes the DataHeader, each KeyHeader, the free chains and every page of every tree.
// Returns false when the files cannot be opened.
bool DumpFileBlock(platform::FileSystem& fs, std::string_view name, std::ostream& out);

}  // namespace tres::engine
