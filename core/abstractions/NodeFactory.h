// The generic factory of node types that need no services.
#pragma once

#include "core/abstractions/INodeFactory.h"

#include <concepts>
#include <memory>

namespace quorb {

// Builds the definition once from one instance made with T's parameterless constructor.
template <class T>
  requires std::derived_from<T, INode> && std::default_initializable<T>
class NodeFactory final : public INodeFactory {
public:
  // Thread-safe.
  NodeFactory() : definition_(NodeDefinition::FromNode(T())) {}

  // Thread-safe.
  const NodeDefinition& Definition() const override { return definition_; }

  // Thread-safe.
  std::unique_ptr<INode> Create() const override { return std::make_unique<T>(); }

private:
  NodeDefinition definition_;
};

}  // namespace quorb
