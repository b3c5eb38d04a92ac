// The run's monotonic message id counter.
#include "core/abstractions/MessageIdSource.h"

namespace quorb {

std::string MonotonicMessageIdSource::Next() {
  const std::uint64_t value = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
  return "m" + std::to_string(value);
}

}  // namespace quorb
