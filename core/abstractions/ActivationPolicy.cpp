// The two policies the system builds from port lists.
#include "core/abstractions/ActivationPolicy.h"

#include <utility>

namespace quorb {

ActivationPolicy ActivationPolicy::AllOfRequired(const std::vector<PortDescriptor>& ports) {
  ActivationPolicy policy;
  for (const PortDescriptor& port : ports) {
    if (port.Required) policy.Ports.push_back(port.Name);
  }
  return policy;
}

ActivationPolicy ActivationPolicy::AllOfOptional(std::vector<std::string> portNames) {
  ActivationPolicy policy;
  policy.Ports = std::move(portNames);
  policy.TolerateMissing = true;
  return policy;
}

}  // namespace quorb
