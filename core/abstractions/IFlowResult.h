// Marker of the node type that is a flow's official result boundary.
#pragma once

namespace quorb {

// Borne by flow.result; at most one such node per flow. No operations: tested with dynamic_cast.
class IFlowResult {
public:
  virtual ~IFlowResult() = default;
};

}  // namespace quorb
