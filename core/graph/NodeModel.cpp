// Node models: port and parameter lookups and parameter changes.
#include "core/graph/NodeModel.h"

#include "core/common/Error.h"

#include <algorithm>

namespace quorb {
namespace {

// Looks up ports and parameters by scanning the node's own vectors from the front, which keeps
// their order and needs no separate index. Names must match exactly, case included. The pointers
// returned refer into those vectors, so a port pointer must not be held across a reconcile that
// replaces the ports.
const PortDescriptor* FindPort(const std::vector<PortDescriptor>& ports, std::string_view name) noexcept {
  const auto found =
      std::find_if(ports.begin(), ports.end(), [name](const PortDescriptor& port) { return port.Name == name; });
  return found == ports.end() ? nullptr : &*found;
}

}  // namespace

NodeModel::NodeModel(std::string id, std::string typeId, std::vector<PortDescriptor> inputs,
                     std::vector<PortDescriptor> outputs, ParameterValues parameters, double x, double y)
    : X(x),
      Y(y),
      id_(std::move(id)),
      typeId_(std::move(typeId)),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      parameters_(std::move(parameters)) {}

const PortDescriptor* NodeModel::FindInput(std::string_view name) const noexcept { return FindPort(inputs_, name); }

const PortDescriptor* NodeModel::FindOutput(std::string_view name) const noexcept { return FindPort(outputs_, name); }

const std::optional<std::string>* NodeModel::FindParameter(std::string_view name) const noexcept {
  for (const auto& [parameter, value] : parameters_) {
    // Points at the stored optional itself, so a later SetParameter on this name shows through the
    // pointer.
    if (parameter == name) return &value;
  }
  return nullptr;
}

ParameterMap NodeModel::ParameterTexts() const {
  ParameterMap texts;
  for (const auto& [name, value] : parameters_) {
    // A parameter without a value is left out, while one set to an empty text is still passed on.
    if (value) texts.emplace(name, *value);
  }
  return texts;
}

void NodeModel::SetParameter(std::string_view name, std::optional<std::string> value) {
  for (auto& [parameter, current] : parameters_) {
    if (parameter == name) {
      // Assigning in place keeps the parameter's position; passing none clears the value but keeps
      // the name.
      current = std::move(value);
      return;
    }
  }
  throw InvalidArgumentError("Node '" + typeId_ + "' has no parameter '" + std::string(name) + "'.");
}

}  // namespace quorb
