// The published shape of one node type.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/NodeDescriptor.h"
#include "core/abstractions/ParameterDescriptor.h"
#include "core/abstractions/PortDescriptor.h"

#include <string>
#include <vector>

namespace quorb {

// An immutable record; members in this order, compared member by member (lists element by element).
struct NodeDefinition {
  NodeDescriptor Descriptor;
  std::vector<PortDescriptor> Inputs;
  std::vector<PortDescriptor> Outputs;
  std::vector<ParameterDescriptor> Parameters;

  // Descriptor.TypeId. Thread-safe.
  const std::string& TypeId() const noexcept { return Descriptor.TypeId; }

  // Reads Descriptor, Inputs, Outputs and Parameters from `node`, in that order. Every factory calls it once,
  // on an instance made for the purpose. Thread-safe.
  static NodeDefinition FromNode(const INode& node);

  friend bool operator==(const NodeDefinition&, const NodeDefinition&) = default;
};

}  // namespace quorb
