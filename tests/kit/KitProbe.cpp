// The kit's event log and counters.
#include "tests/kit/KitProbe.h"

#include <algorithm>

namespace quorb::testkit {

// An append-only event log and a set of counters behind one mutex, with a condition variable that
// lets a test block until an event shows up. Counter changes wake nobody; only recorded events can
// be awaited.
void KitProbe::Record(std::string event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

std::vector<std::string> KitProbe::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// The caller must hold `mutex_`, which isn't recursive; that is why WaitFor's predicate uses this
// and not Occurrences.
std::size_t KitProbe::OccurrencesLocked(std::string_view event) const {
  return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
}

std::size_t KitProbe::Occurrences(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return OccurrencesLocked(event);
}

bool KitProbe::WaitFor(std::string_view event, std::chrono::milliseconds timeout, std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts the whole log, so events recorded before the call satisfy the wait at once.
  return changed_.wait_for(lock, timeout, [&] { return OccurrencesLocked(event) >= count; });
}

std::int32_t KitProbe::Increment(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = counters_.find(key);
  if (found == counters_.end()) found = counters_.emplace(std::string(key), 0).first;
  return ++found->second;
}

std::int32_t KitProbe::Count(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = counters_.find(key);
  return found == counters_.end() ? 0 : found->second;
}

}  // namespace quorb::testkit
