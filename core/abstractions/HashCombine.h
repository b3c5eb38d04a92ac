// Combining hashes of record members for the records that serve as keys.
#pragma once

#include <cstddef>
#include <functional>

namespace quorb {

// Mixes the hash of `value` into `seed`. Thread-safe.
template <class T>
void HashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace quorb
