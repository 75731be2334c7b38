// The type-ahead buffer: a ring of 16 key words with room for 15 keys, as on the PC.
// Stuffing a key into a full buffer drops it. Programs read keys only from here.
#pragma once
#include <array>
#include <optional>

#include "platform/keys.h"

namespace tres::platform {

class KeyBuffer {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kCapacity = kSlots - 1;

  // Appends a key; false (and the key dropped) when the buffer is full.
  bool Stuff(KeyWord k);
  std::optional<KeyWord> Pop();
  std::optional<KeyWord> Peek() const;
  bool Empty() const { return head_ == tail_; }
  int Count() const { return (tail_ - head_ + kSlots) % kSlots; }
  void Discard() { head_ = tail_; }

 private:
  std::array<KeyWord, kSlots> ring_{};
  int head_ = 0, tail_ = 0;
};

}  // namespace tres::platform
