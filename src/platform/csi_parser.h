// Escape sequences from the terminal, taken apart before any key is looked up in them. The
// shapes understood (ESC is 0x1B):
//
//   ESC [ p... i... f    CSI: parameter bytes p 0x30-0x3F, intermediate bytes i 0x20-0x2F,
//                        one final byte f 0x40-0x7E
//   ESC O p... f         SS3, the same shape (a modifier may come as its only parameter)
//   ESC [ [ f            the Linux console's F1-F5 (f 'A'-'E')
//   ESC [ p... $         rxvt's Shift variants of the editing and function keys
//
// Parameters are decimal numbers separated by ';'; an empty one is 0, a number stops growing
// at 100000 and sub-parameters after ':' are ignored. Parameters starting with '<', '>', '?'
// or '=' are a private reply of the terminal (mouse, device attributes), never a key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tres::platform {

struct ControlSequence {
  enum class Kind : uint8_t { kCsi, kSs3, kLinuxFunction, kRxvtShift };
  Kind kind = Kind::kCsi;
  std::vector<int> params;  // at least one
  bool privateReply = false;
  uint8_t final = 0;  // '$' for kRxvtShift
  size_t length = 0;  // bytes of the sequence, ESC included
};

enum class ParseResult {
  kComplete,  // the sequence is in *seq
  kNeedMore,  // a proper prefix of a sequence: wait for more bytes
  kBare,      // ESC [ or ESC O with nothing after it, and no more bytes are coming
  kJunk,      // not a sequence: seq->length bytes are to be dropped
};

// bytes starts with ESC followed by '[' or 'O'. final: no more bytes are coming.
ParseResult ParseControlSequence(std::string_view bytes, bool final, ControlSequence* seq);

// The parameters of a sequence, as above.
std::vector<int> ParseParams(std::string_view p);

}  // namespace tres::platform
