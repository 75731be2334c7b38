// Key search and traversal on the KeyPath of a key (see fileblock.h SectionInfo): the chain of
// pages and entry indexes from the root to the current entry. Depth 0 is before the first and
// after the last entry. At the deepest level the index is the current entry (1 .. Count); at
// upper levels it names the subtree the level below lies in (0 for P0, k for entry k's Child).
#pragma once
#include <string>

#include "engine/internal/fileblock.h"

namespace tres::engine {

// A key argument cut to 30 bytes.
inline std::string_view CutKey(std::string_view key) {
  return key.size() > kMaxKeyLen ? key.substr(0, kMaxKeyLen) : key;
}

// The path search for (key, refNr): 1 found (refNr receives the entry's), 0 not found (the
// path points at the largest entry below, or Depth 0), -1 failure with the status set.
int PathSearch(FileBlock& fb, int k, std::string_view key, int32_t& refNr);

}  // namespace tres::engine
