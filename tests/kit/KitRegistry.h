// Building node registries for tests: the engine-recognised node types and the kit's fake types.
#pragma once

#include "core/registry/NodeRegistry.h"
#include "tests/kit/KitProbe.h"

#include <functional>
#include <memory>

namespace quorb::testkit {

// A factory over a function that makes instances; the definition is read from one instance made at once.
class FunctionNodeFactory final : public INodeFactory {
public:
  explicit FunctionNodeFactory(std::function<std::unique_ptr<INode>()> make);
  const NodeDefinition& Definition() const override { return definition_; }
  std::unique_ptr<INode> Create() const override { return make_(); }

private:
  std::function<std::unique_ptr<INode>()> make_;
  NodeDefinition definition_;
};

// Registers flow.input, flow.result, merge.join, control.loop and delay, in that order. Start-up only.
void RegisterEngineNodes(INodeRegistry& registry);

// Registers every fake type of FakeNodes.h, all reporting to `probe`. Start-up only.
void RegisterKitNodes(INodeRegistry& registry, const std::shared_ptr<KitProbe>& probe);

// A registry holding the engine-recognised types and then the kit's fake types. Thread-safe.
std::shared_ptr<NodeRegistry> MakeKitRegistry(const std::shared_ptr<KitProbe>& probe = std::make_shared<KitProbe>());

}  // namespace quorb::testkit
