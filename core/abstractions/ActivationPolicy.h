// When an activation of a node may start: which inputs it waits for.
#pragma once

#include "core/abstractions/PortDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorb {

enum class ActivationKind : std::int32_t {
  AllOf = 0,
  AnyOf = 1,
};

// An immutable record; members in this order. With AnyOf, any one of the named ports that has a connection
// suffices; with TolerateMissing, the node runs once every connected input has settled, whatever arrived.
struct ActivationPolicy {
  ActivationKind Kind = ActivationKind::AllOf;
  // The input port names the policy names.
  std::vector<std::string> Ports;
  // Input port names; every policy the system builds leaves it empty.
  std::vector<std::string> AfterPorts;
  bool TolerateMissing = false;

  // AllOf over the names of the given ports whose Required is set, in their order; nothing missing
  // tolerated. Thread-safe.
  static ActivationPolicy AllOfRequired(const std::vector<PortDescriptor>& ports);

  // AllOf over the given names, tolerating missing inputs. Thread-safe.
  static ActivationPolicy AllOfOptional(std::vector<std::string> portNames);

  friend bool operator==(const ActivationPolicy&, const ActivationPolicy&) = default;
};

}  // namespace quorb
