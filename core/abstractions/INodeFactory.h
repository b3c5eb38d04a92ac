// One node type's entry in the registry: its definition and a way to make instances.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/NodeDefinition.h"

#include <memory>

namespace quorb {

// Node types that need services get a factory that keeps the services and passes them to every
// instance; the others use NodeFactory<T>.
class INodeFactory {
public:
  virtual ~INodeFactory() = default;

  // 1. The type's definition, computed once when the factory was built. Thread-safe.
  virtual const NodeDefinition& Definition() const = 0;

  // 2. A new instance, every call a fresh one; does no more than allocate it. Thread-safe.
  virtual std::unique_ptr<INode> Create() const = 0;
};

}  // namespace quorb
