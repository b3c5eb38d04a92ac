// Node types whose input ports follow from their parameter values.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/PortDescriptor.h"

#include <vector>

namespace quorb {

class IDynamicPorts {
public:
  virtual ~IDynamicPorts() = default;

  // The input ports that follow from `parameters`. Thread-safe.
  virtual std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const = 0;
};

}  // namespace quorb
