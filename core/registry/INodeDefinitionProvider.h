// The read side of the node registry: factories, definitions, resolved ports and classifications.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/INodeFactory.h"
#include "core/abstractions/NodeDefinition.h"
#include "core/abstractions/PortDescriptor.h"

#include <string_view>
#include <vector>

namespace quorb {

// Handed to readers that must not register. Implemented only by NodeRegistry; read without locks once
// start-up has registered every type.
class INodeDefinitionProvider {
public:
  virtual ~INodeDefinitionProvider() = default;

  // The factory of `typeId`; throws UnknownNodeTypeException for an unregistered id. Thread-safe.
  virtual const INodeFactory& Factory(std::string_view typeId) const = 0;

  // A new list of the definitions of every registered type, in registration order. Thread-safe.
  virtual std::vector<NodeDefinition> AvailableNodes() const = 0;

  // The input ports a node of `typeId` has with these parameter values: a dynamic-input type's own answer
  // (from a throw-away node), otherwise the definition's inputs. Throws UnknownNodeTypeException for an
  // unregistered id; a node's own errors pass through. Thread-safe.
  virtual std::vector<PortDescriptor> ResolveInputs(std::string_view typeId, const ParameterMap& parameters) const = 0;

  // The same for output ports. Thread-safe.
  virtual std::vector<PortDescriptor> ResolveOutputs(std::string_view typeId, const ParameterMap& parameters) const = 0;

  // Whether `typeId` is a flow-entry type (false for an unregistered id). Thread-safe.
  virtual bool IsFlowEntry(std::string_view typeId) const = 0;

  // Whether `typeId` is a flow-result type (false for an unregistered id). Thread-safe.
  virtual bool IsFlowResult(std::string_view typeId) const = 0;
};

}  // namespace quorb
