/*
 * Splits one escape sequence off the front of a byte buffer and reports its length.
 * ParseControlSequence tries the two special shapes first, then scans parameters, intermediates
 * and a final byte, with ParseParams turning the parameter text into numbers. Nothing is kept
 * between calls, so after kNeedMore the caller passes the sequence again from ESC with more bytes
 * added.
 */
#include "platform/csi_parser.h"

namespace tres::platform {

namespace {

bool IsParameterByte(uint8_t c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediateByte(uint8_t c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinalByte(uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}

}  // namespace

// Bytes other than digits, ';' and ':' are skipped, so "?1;5" gives {1, 5}; the push after the
// loop makes empty text give {0}.
std::vector<int> ParseParams(std::string_view p) {
  std::vector<int> out;
  int v = 0;
  bool sub = false;
  for (char c : p) {
    if (c == ';') {
      out.push_back(v);
      v = 0;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      v = v * 10 + (c - '0');
      // Clamping after each digit keeps v * 10 + 9 at most 1000009, so a long run of digits cannot
      // overflow int.
      if (v > 100000) v = 100000;
    }
  }
  out.push_back(v);
  return out;
}

ParseResult ParseControlSequence(std::string_view b, bool final, ControlSequence* seq) {
  const bool ss3 = b[1] == 'O';
  *seq = ControlSequence{};
  if (!ss3 && b.size() >= 3 && b[2] == '[') {
    if (b.size() >= 4) {
      seq->kind = ControlSequence::Kind::kLinuxFunction;
      seq->params = {0};
      seq->final = static_cast<uint8_t>(b[3]);
      seq->length = 4;
      return ParseResult::kComplete;
    }
    // ESC [ [ cut short: wait, or else take the second '[' as the final byte below.
    if (!final) return ParseResult::kNeedMore;
  }
  size_t i = 2;
  while (i < b.size() && IsParameterByte(static_cast<uint8_t>(b[i]))) ++i;
  const std::string_view params = b.substr(2, i - 2);
  // '$' is also an intermediate byte, so this test must precede the loop that skips those.
  if (!ss3 && i < b.size() && b[i] == '$' && !params.empty()) {
    seq->kind = ControlSequence::Kind::kRxvtShift;
    seq->params = ParseParams(params);
    seq->final = '$';
    seq->length = i + 1;
    return ParseResult::kComplete;
  }
  while (i < b.size() && IsIntermediateByte(static_cast<uint8_t>(b[i]))) ++i;
  if (i >= b.size()) {
    if (!final) return ParseResult::kNeedMore;
    if (b.size() == 2) return ParseResult::kBare;
    seq->length = b.size();  // cut short for good
    return ParseResult::kJunk;
  }
  const uint8_t fin = static_cast<uint8_t>(b[i]);
  if (!IsFinalByte(fin)) {
    // Not a sequence after all: ESC and the introducer go, the rest is decoded afresh.
    seq->length = 2;
    return ParseResult::kJunk;
  }
  seq->kind = ss3 ? ControlSequence::Kind::kSs3 : ControlSequence::Kind::kCsi;
  seq->params = ParseParams(params);
  seq->privateReply = !params.empty() && (params[0] == '<' || params[0] == '>' ||
                                          params[0] == '?' || params[0] == '=');
  seq->final = fin;
  // i is the final byte's index: in ESC [ 1 ; 5 A it is 5, so the length is 6.
  seq->length = i + 1;
  return ParseResult::kComplete;
}

}  // namespace tres::platform
