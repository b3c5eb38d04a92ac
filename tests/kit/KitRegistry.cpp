// Registries of the engine-recognised and fake node types.
#include "tests/kit/KitRegistry.h"

#include "core/abstractions/NodeFactory.h"
#include "core/builtins/DelayNode.h"
#include "core/builtins/FlowInputNode.h"
#include "core/builtins/FlowResultNode.h"
#include "core/builtins/LooperNode.h"
#include "core/builtins/MergeNode.h"
#include "tests/kit/FakeNodes.h"

namespace quorb::testkit {
namespace {

// Fills registries with factories that build a new node for each Create call. The fake types go
// through a lambda that holds copies of the constructor arguments, so all their instances report
// to the same probe. The engine's own types need no arguments and use the plain factory.
template <class T, class... Args>
std::shared_ptr<const INodeFactory> FakeFactory(Args... args) {
  return std::make_shared<FunctionNodeFactory>([=] { return std::make_unique<T>(args...); });
}

}  // namespace

// `make_` must stay declared before `definition_` in the class: members are initialised in
// declaration order, and the definition is read by calling `make_`. That sample instance is
// dropped afterwards, so node constructors run once at registration and shouldn't record events.
FunctionNodeFactory::FunctionNodeFactory(std::function<std::unique_ptr<INode>()> make)
    : make_(std::move(make)), definition_(NodeDefinition::FromNode(*make_())) {}

void RegisterEngineNodes(INodeRegistry& registry) {
  registry.Register(std::make_shared<NodeFactory<FlowInputNode>>());
  registry.Register(std::make_shared<NodeFactory<FlowResultNode>>());
  registry.Register(std::make_shared<NodeFactory<MergeNode>>());
  registry.Register(std::make_shared<NodeFactory<LooperNode>>());
  registry.Register(std::make_shared<NodeFactory<DelayNode>>());
}

void RegisterKitNodes(INodeRegistry& registry, const std::shared_ptr<KitProbe>& probe) {
  registry.Register(FakeFactory<SourceNode>(probe));
  registry.Register(FakeFactory<PassNode>(probe));
  // One class serves four type ids, so the id is passed as an argument. The lambda keeps only a
  // string_view, which is fine for these constants with static lifetime.
  for (std::string_view variant : {kFail, kFailRetry, kFailContinue, kFailToErrorPort}) {
    registry.Register(FakeFactory<FailNode>(variant, probe));
  }
  registry.Register(FakeFactory<ThrowNode>(probe));
  registry.Register(FakeFactory<WaitForCancelNode>(probe));
  registry.Register(FakeFactory<RouterNode>(probe));
  registry.Register(FakeFactory<ScatterNode>(probe));
  registry.Register(FakeFactory<NonReplayableNode>(probe));
  registry.Register(FakeFactory<ScopeOpenNode>(probe));
  registry.Register(FakeFactory<ScopeCloseNode>(probe));
}

std::shared_ptr<NodeRegistry> MakeKitRegistry(const std::shared_ptr<KitProbe>& probe) {
  auto registry = std::make_shared<NodeRegistry>();
  RegisterEngineNodes(*registry);
  RegisterKitNodes(*registry, probe);
  return registry;
}

}  // namespace quorb::testkit
