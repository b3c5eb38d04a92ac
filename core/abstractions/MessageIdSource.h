// The source of a run's message ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quorb {

class IMessageIdSource {
public:
  virtual ~IMessageIdSource() = default;

  // A new message id, unique within the run. Thread-safe.
  virtual std::string Next() = 0;
};

// The only source: "m1", "m2", … from a 64-bit counter starting at 0. Each run creates its own, so ids start
// again at "m1" in every run.
class MonotonicMessageIdSource final : public IMessageIdSource {
public:
  // Increments the counter atomically and returns "m" and the new value in decimal. Thread-safe.
  std::string Next() override;

private:
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace quorb
