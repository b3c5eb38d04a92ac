// The write side of the node registry.
#pragma once

#include "core/abstractions/INodeFactory.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <memory>

namespace quorb {

// Implemented only by NodeRegistry; written during start-up only.
class INodeRegistry : public INodeDefinitionProvider {
public:
  // Adds a node type after checking its definition; throws InvalidArgumentError and changes nothing when a
  // check fails. Start-up thread only.
  virtual void Register(std::shared_ptr<const INodeFactory> factory) = 0;
};

}  // namespace quorb
