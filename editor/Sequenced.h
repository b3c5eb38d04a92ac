// Sequenced<T>: an item together with the sequence number its buffer gave it.
#pragma once

#include <cstdint>

namespace quorb::editor {

// An immutable pair; equal when both members are.
template <typename T>
struct Sequenced {
  std::int64_t Seq = 0;
  T Item{};
  friend bool operator==(const Sequenced&, const Sequenced&) = default;
};

}  // namespace quorb::editor
