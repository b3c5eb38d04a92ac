// FlowValidator: the flow-validation service the composition root registers once.
#pragma once

#include "core/registry/INodeDefinitionProvider.h"

#include <memory>
#include <utility>

namespace quorb {

// The service as the application knows it; it declares no operation.
class IFlowValidator {
public:
  virtual ~IFlowValidator() = default;
};

// Keeps the node registry it was built with. Thread-safe.
class FlowValidator final : public IFlowValidator {
public:
  // Thread-safe.
  explicit FlowValidator(std::shared_ptr<const INodeDefinitionProvider> registry) : registry_(std::move(registry)) {}

  // The registry given at construction. Thread-safe.
  const std::shared_ptr<const INodeDefinitionProvider>& Registry() const noexcept { return registry_; }

private:
  std::shared_ptr<const INodeDefinitionProvider> registry_;
};

}  // namespace quorb
