// The run-wide bound on live output waiting in the event queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace quorb {

// One per run, shared by every live-output sink of the run and by the event pump. A reservation is taken when
// an output event is posted and given back when the pump has delivered it, so the totals measure the output
// still waiting. Lock order: a sink's lock may be held while this one is taken, never the reverse.
class OutputBudget {
public:
  static constexpr std::int64_t kDefaultByteCap = 8388608;  // 8 MiB of UTF-8 line text
  static constexpr std::int32_t kDefaultEventCap = 20000;

  OutputBudget(std::int64_t byteCap, std::int32_t eventCap) : byteCap_(byteCap), eventCap_(eventCap) {}

  // A budget with the default caps and nothing reserved. Thread-safe.
  static std::shared_ptr<OutputBudget> CreateDefault();

  // Reserves one event and `bytes` when both stay within their caps (true); otherwise changes nothing (false).
  // Thread-safe.
  bool TryReserve(std::int32_t bytes);

  // Reserves one event and `bytes` whatever the caps. Thread-safe.
  void ForceReserve(std::int32_t bytes);

  // Gives back one event and `bytes`. Thread-safe.
  void Release(std::int32_t bytes);

  // The reserved totals now. Thread-safe.
  std::int64_t BytesReserved() const;
  std::int32_t EventsReserved() const;

  // The caps. Thread-safe.
  std::int64_t ByteCap() const noexcept { return byteCap_; }
  std::int32_t EventCap() const noexcept { return eventCap_; }

private:
  mutable std::mutex mutex_;
  const std::int64_t byteCap_;
  std::int64_t bytesReserved_ = 0;
  const std::int32_t eventCap_;
  std::int32_t eventsReserved_ = 0;
};

}  // namespace quorb
