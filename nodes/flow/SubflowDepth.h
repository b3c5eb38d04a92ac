// The nesting limit of sub-flows: each kind's depth and cap read from the environment, and the next level's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Variable name → its value, or nothing when the variable is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Every process that runs flows learns how deeply it is nested from QUORB_FLOW_DEPTH, QUORB_FLOW_MAX_DEPTH,
// QUORB_CONTAINER_DEPTH and QUORB_CONTAINER_MAX_DEPTH in its own environment (none set: depth 0, no cap) and
// hands the next level its variables. The two kinds count separately; the cap applies to the deeper one.
class SubflowDepth {
public:
  // The cap of a nested run's own kind unless a node or the environment lowers it.
  static constexpr std::int32_t kDefaultMaxDepth = 3;

  // A reading: Ok with Value, or not Ok with Error (the node's failure text).
  template <typename T>
  struct Reading {
    bool Ok = false;
    T Value{};
    std::string Error;
  };

  SubflowDepth() = delete;

  // The application's own process environment. Thread-safe as long as nobody changes the environment.
  static std::optional<std::string> ProcessEnvironment(std::string_view name);

  // Whether one more level of `ownKind` ("flow" or "container") may start below the levels `lookup` reports,
  // with `maxDepth` as the cap unless the environment's own-kind cap is lower. When it may, Value is the child's
  // nesting variables: own depth + 1, the cap in force, and the other kind's depth and cap as they were set.
  // When it may not, Error says so; a malformed variable fails with a text that starts "ambient ". Throws
  // InvalidArgumentError for any other `ownKind` (a programming error). Thread-safe.
  static Reading<std::map<std::string, std::string>> TryEnter(std::string_view ownKind, std::int32_t maxDepth,
                                                               const EnvironmentLookup& lookup);

  // Variable `name` through `lookup`, trimmed: 0 when absent or blank, else a non-negative decimal 32-bit
  // integer ("ambient " + name + " is not a non-negative integer: '" + trimmed value + "'"). Thread-safe.
  static Reading<std::int32_t> TryReadDepth(const EnvironmentLookup& lookup, std::string_view name);

  // As TryReadDepth, but the value is nothing when the variable is absent or blank. Thread-safe.
  static Reading<std::optional<std::int32_t>> TryReadOptionalDepth(const EnvironmentLookup& lookup,
                                                                   std::string_view name);
};

}  // namespace quorb
