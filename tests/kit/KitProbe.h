// KitProbe: what the kit's fake nodes and handles report to a test — an event log and named counters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorb::testkit {

// Shared by every fake node of one kit registry. Thread-safe throughout.
class KitProbe {
public:
  // Appends `event` to the log and wakes the waiters. Thread-safe.
  void Record(std::string event);

  // The log in recording order. Thread-safe.
  std::vector<std::string> Events() const;

  // How often `event` was recorded. Thread-safe.
  std::size_t Occurrences(std::string_view event) const;

  // Waits until `event` has been recorded at least `count` times or `timeout` has passed; true when it was.
  // Thread-safe.
  bool WaitFor(std::string_view event, std::chrono::milliseconds timeout, std::size_t count = 1) const;

  // Adds one to the counter named `key` and returns its new value (the first call returns 1). Thread-safe.
  std::int32_t Increment(std::string_view key);

  // The counter named `key`; 0 before the first increment. Thread-safe.
  std::int32_t Count(std::string_view key) const;

private:
  std::size_t OccurrencesLocked(std::string_view event) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::map<std::string, std::int32_t, std::less<>> counters_;
};

}  // namespace quorb::testkit
