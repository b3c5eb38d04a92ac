// Node types whose output ports follow from their parameter values.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/PortDescriptor.h"

#include <vector>

namespace quorb {

class IDynamicOutputs {
public:
  virtual ~IDynamicOutputs() = default;

  // The output ports that follow from `parameters`. Thread-safe.
  virtual std::vector<PortDescriptor> ResolveOutputs(const ParameterMap& parameters) const = 0;
};

}  // namespace quorb
