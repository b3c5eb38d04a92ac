// Marker of the node type that is a flow's input boundary.
#pragma once

namespace quorb {

// Borne by flow.input; at most one such node per flow. No operations: the registry and the engine test for it
// with dynamic_cast.
class IFlowEntry {
public:
  virtual ~IFlowEntry() = default;
};

}  // namespace quorb
