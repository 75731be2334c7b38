/*
 * Keys enter at tail_ and leave at head_, oldest first.
 */
#include "platform/key_buffer.h"

namespace tres::platform {

bool KeyBuffer::Stuff(KeyWord k) {
  int next = (tail_ + 1) % kSlots;
  // One slot stays free because equal indexes mean empty: with head_ 0 and tail_ 15, next is 0, so
  // full.
  if (next == head_) return false;
  ring_[tail_] = k;
  tail_ = next;
  return true;
}

std::optional<KeyWord> KeyBuffer::Pop() {
  if (Empty()) return std::nullopt;
  KeyWord k = ring_[head_];
  head_ = (head_ + 1) % kSlots;
  return k;
}

std::optional<KeyWord> KeyBuffer::Peek() const {
  if (Empty()) return std::nullopt;
  return ring_[head_];
}

}  // namespace tres::platform
