// ServiceNodeFactory: the factory of a node type whose instances share services the composition root built.
#pragma once

#include "core/abstractions/INodeFactory.h"

#include <concepts>
#include <memory>
#include <tuple>
#include <utility>

namespace quorb {

// Keeps the services, computes the definition once from a node built with them, and gives every new node the
// same services, in the order the node's constructor takes them. The node types with no service use
// NodeFactory<T> instead.
template <class T, class... Services>
  requires std::derived_from<T, INode> && std::constructible_from<T, std::shared_ptr<Services>...>
class ServiceNodeFactory final : public INodeFactory {
public:
  // Thread-safe.
  explicit ServiceNodeFactory(std::shared_ptr<Services>... services)
      : services_(std::move(services)...), definition_(NodeDefinition::FromNode(std::make_from_tuple<T>(services_))) {}

  // Thread-safe.
  const NodeDefinition& Definition() const override { return definition_; }

  // Thread-safe.
  std::unique_ptr<INode> Create() const override {
    return std::apply([](const auto&... services) { return std::make_unique<T>(services...); }, services_);
  }

private:
  std::tuple<std::shared_ptr<Services>...> services_;
  NodeDefinition definition_;
};

}  // namespace quorb
