// NodeModel: one node of a flow graph with its ports, parameter values and canvas position.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/PortDescriptor.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

// Parameter name → value or none, in the order of the node type's parameter list; names are unique.
using ParameterValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Id and type are fixed; the ports are replaced only by the graph's reconcile operations; the parameter names
// are exactly the type's, only their values change. Not thread-safe: changed by one thread at a time.
class NodeModel {
public:
  NodeModel(std::string id, std::string typeId, std::vector<PortDescriptor> inputs, std::vector<PortDescriptor> outputs,
            ParameterValues parameters, double x, double y);

  const std::string& Id() const noexcept { return id_; }
  const std::string& TypeId() const noexcept { return typeId_; }
  const std::vector<PortDescriptor>& Inputs() const noexcept { return inputs_; }
  const std::vector<PortDescriptor>& Outputs() const noexcept { return outputs_; }
  const ParameterValues& Parameters() const noexcept { return parameters_; }

  // The first input / output port named `name`, or null. Thread-safe while nobody writes.
  const PortDescriptor* FindInput(std::string_view name) const noexcept;
  const PortDescriptor* FindOutput(std::string_view name) const noexcept;

  // The value of parameter `name`: null when the type has no such parameter, otherwise the value or none.
  // Thread-safe while nobody writes.
  const std::optional<std::string>* FindParameter(std::string_view name) const noexcept;

  // The parameters that have a value, as node types read them. Thread-safe while nobody writes.
  ParameterMap ParameterTexts() const;

  // Replaces the value of an existing parameter; does not re-resolve the ports (callers of dynamic-port
  // types reconcile afterwards). Throws InvalidArgumentError "Node '<type id>' has no parameter '<name>'."
  // for any other name, leaving the node unchanged. One thread at a time.
  void SetParameter(std::string_view name, std::optional<std::string> value);

  // The position on the canvas; the editor sets it when the node is moved.
  double X = 0.0;
  double Y = 0.0;

private:
  friend class GraphModel;

  std::string id_;
  std::string typeId_;
  std::vector<PortDescriptor> inputs_;
  std::vector<PortDescriptor> outputs_;
  ParameterValues parameters_;
};

}  // namespace quorb
