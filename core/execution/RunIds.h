// The per-run numbers the scheduler hands around: activations, connection queues and timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorb {

// An activation: a per-run counter from 0, one value per launch and per retry relaunch.
struct ActivationId {
  std::int64_t Value = 0;
  // "ActivationId { Value = 3 }". Thread-safe.
  std::string ToString() const { return "ActivationId { Value = " + std::to_string(Value) + " }"; }
  friend bool operator==(const ActivationId&, const ActivationId&) = default;
  friend auto operator<=>(const ActivationId&, const ActivationId&) = default;
};

// A connection queue: the connection's position, from 0, in the order the run's queues are built.
struct EdgeId {
  std::int32_t Value = 0;
  // "EdgeId { Value = 3 }". Thread-safe.
  std::string ToString() const { return "EdgeId { Value = " + std::to_string(Value) + " }"; }
  friend bool operator==(const EdgeId&, const EdgeId&) = default;
  friend auto operator<=>(const EdgeId&, const EdgeId&) = default;
};

// An armed timer: a per-run counter from 0.
struct TimerId {
  std::int64_t Value = 0;
  // "TimerId { Value = 3 }". Thread-safe.
  std::string ToString() const { return "TimerId { Value = " + std::to_string(Value) + " }"; }
  friend bool operator==(const TimerId&, const TimerId&) = default;
  friend auto operator<=>(const TimerId&, const TimerId&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::ActivationId> {
  std::size_t operator()(const quorb::ActivationId& id) const noexcept { return std::hash<std::int64_t>{}(id.Value); }
};
template <>
struct std::hash<quorb::EdgeId> {
  std::size_t operator()(const quorb::EdgeId& id) const noexcept { return std::hash<std::int32_t>{}(id.Value); }
};
template <>
struct std::hash<quorb::TimerId> {
  std::size_t operator()(const quorb::TimerId& id) const noexcept { return std::hash<std::int64_t>{}(id.Value); }
};
