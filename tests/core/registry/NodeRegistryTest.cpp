// NodeRegistry: registration checks and their texts, order, port resolution and classification.
#include "core/registry/NodeRegistry.h"

#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/common/Error.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quorb {
namespace {

using testkit::FunctionNodeFactory;

// A node type whose definition is whatever the test says.
class DefinedNode : public INode {
public:
  // Takes the definition unchecked, so a test can build a node that breaks the rules and leave the
  // refusal to the registry.
  explicit DefinedNode(NodeDefinition definition) : definition_(std::move(definition)) {}
  NodeDescriptor Descriptor() const override { return definition_.Descriptor; }
  std::vector<PortDescriptor> Inputs() const override { return definition_.Inputs; }
  std::vector<PortDescriptor> Outputs() const override { return definition_.Outputs; }
  std::vector<ParameterDescriptor> Parameters() const override { return definition_.Parameters; }
  // Needed only to satisfy the interface, since the registry tests here never run a node.
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }

private:
  NodeDefinition definition_;
};

// Dynamic inputs: one Text input per character of parameter `names`.
class DynamicNode final : public DefinedNode, public IDynamicPorts {
public:
  using DefinedNode::DefinedNode;
  // Reads only the parameters and ignores the inputs in the definition. The value "pq" gives the
  // ports "p" and "q", while a missing or empty parameter gives none. A repeated character would
  // give two ports of the same name, as nothing is checked here.
  std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const override {
    std::vector<PortDescriptor> ports;
    const auto names = parameters.find("names");
    if (names != parameters.end()) {
      for (char c : names->second) ports.push_back(PortDescriptor{.Name = std::string(1, c)});
    }
    return ports;
  }
};

// Builds a definition from bare names, in the given order and with repeats left in, because the
// duplicate cases depend on them. Ports and parameters not passed stay empty, so a test spells out
// only what matters to it.
NodeDefinition Definition(std::string typeId, std::vector<std::string> inputs = {},
                          std::vector<std::string> outputs = {}, std::vector<ParameterDescriptor> parameters = {}) {
  NodeDefinition definition;
  // The descriptor is filled by position, and only the type id differs between tests.
  definition.Descriptor = {std::move(typeId), "Name", "Help.", "Test", "test"};
  for (auto& name : inputs) definition.Inputs.push_back(PortDescriptor{.Name = std::move(name)});
  for (auto& name : outputs) definition.Outputs.push_back(PortDescriptor{.Name = std::move(name)});
  definition.Parameters = std::move(parameters);
  return definition;
}

// The lambda holds its own copy of the definition, so the factory may outlive the caller's object.
// Each created node gets a fresh copy, which means every node of the factory describes itself
// identically.
std::shared_ptr<const INodeFactory> FactoryOf(NodeDefinition definition) {
  return std::make_shared<FunctionNodeFactory>([definition] { return std::make_unique<DefinedNode>(definition); });
}

// Keeps an absent list apart from an empty one, so the tests can show that the registry refuses
// both with the same text. The default is optional as well, and leaving it out is allowed when
// there are choices.
ParameterDescriptor Choice(std::string name, std::optional<std::vector<std::string>> choices,
                           std::optional<std::string> defaultValue) {
  return ParameterDescriptor{.Name = std::move(name),
                             .Default = std::move(defaultValue),
                             .Editor = ParameterEditor::Choice,
                             .Choices = std::move(choices)};
}

// Leaves the editor at its default, so the rules for choices do not apply to it.
ParameterDescriptor Plain(std::string name) { return ParameterDescriptor{.Name = std::move(name)}; }

// One row of the registration table: the definition to register and the exact text expected from
// its refusal.
struct RefusalCase {
  const char* name;
  NodeDefinition definition;
  const char* message;  // nullptr: accepted
};

TEST(NodeRegistry, RegisterChecksEachRuleInOrderWithItsText) {
  // The first rows break a single rule each. Rows that break two rules fix the order of the
  // checks: input names, output names, parameter names, then choices. In "names before choices",
  // for example, parameter m has no choices, but the repeated q is what gets reported. The last
  // rows are accepted: inputs and outputs may share a name, and a default may be absent or must be
  // one of the choices.
  const RefusalCase cases[] = {
      {"empty id", Definition(""), "Node typeId must be non-empty."},
      {"blank id", Definition(" \t"), "Node typeId must be non-empty."},
      {"taken id", Definition("base"), "A node with typeId 'base' is already registered."},
      {"duplicate input", Definition("x", {"in", "in"}), "Node 'x' declares duplicate input port name 'in'."},
      {"duplicate output", Definition("x", {"a"}, {"o", "p", "o"}),
       "Node 'x' declares duplicate output port name 'o'."},
      {"duplicate parameter", Definition("x", {}, {}, {Plain("p"), Plain("p")}),
       "Node 'x' declares duplicate parameter name 'p'."},
      {"ports before parameters", Definition("x", {}, {"o", "o"}, {Plain("p"), Plain("p")}),
       "Node 'x' declares duplicate output port name 'o'."},
      {"input before output", Definition("x", {"i", "i"}, {"o", "o"}),
       "Node 'x' declares duplicate input port name 'i'."},
      {"names before choices",
       Definition("x", {}, {}, {Choice("m", std::nullopt, std::nullopt), Plain("q"), Plain("q")}),
       "Node 'x' declares duplicate parameter name 'q'."},
      {"choice default outside", Definition("x", {}, {}, {Choice("mode", std::vector<std::string>{"a", "b"}, "c")}),
       "Node 'x' parameter 'mode' default 'c' is not one of its Choices."},
      {"choice default case differs", Definition("x", {}, {}, {Choice("mode", std::vector<std::string>{"a"}, "A")}),
       "Node 'x' parameter 'mode' default 'A' is not one of its Choices."},
      {"choice list empty", Definition("x", {}, {}, {Choice("mode", std::vector<std::string>{}, std::nullopt)}),
       "Node 'x' parameter 'mode' uses Choice editor but declares no Choices."},
      {"choice list absent", Definition("x", {}, {}, {Choice("mode", std::nullopt, "a")}),
       "Node 'x' parameter 'mode' uses Choice editor but declares no Choices."},
      {"choices in declaration order",
       Definition("x", {}, {},
                  {Choice("m1", std::vector<std::string>{"a"}, "b"), Choice("m2", std::nullopt, std::nullopt)}),
       "Node 'x' parameter 'm1' default 'b' is not one of its Choices."},
      {"input and output share a name", Definition("shared", {"out"}, {"out"}), nullptr},
      {"choice without default",
       Definition("free", {}, {}, {Choice("mode", std::vector<std::string>{"a", "b"}, std::nullopt)}), nullptr},
      {"choice default inside", Definition("inside", {}, {}, {Choice("mode", std::vector<std::string>{"a", "b"}, "b")}),
       nullptr},
  };
  for (const RefusalCase& c : cases) {
    // Adds the row's name to any failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    // A new registry for every row keeps the rows independent, which matters because many of them
    // reuse the id "x".
    NodeRegistry registry;
    // Registered first in every row. It provides the id that the "taken id" row collides with, and
    // something that must survive each refusal.
    const NodeDefinition base = Definition("base", {"in"});
    registry.Register(FactoryOf(base));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(registry.Register(FactoryOf(c.definition)));
      // Two types: the base and the newly accepted one.
      EXPECT_EQ(registry.AvailableNodes().size(), 2u);
      continue;
    }
    try {
      registry.Register(FactoryOf(c.definition));
      ADD_FAILURE() << "accepted";
    } catch (const InvalidArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // Nothing of the refused type was kept; the first registration stands.
    ASSERT_EQ(registry.AvailableNodes().size(), 1u);
    // In the "taken id" row the refused definition has the same id but no inputs, while the base
    // has the input "in". Comparing whole definitions therefore shows that the first one was not
    // replaced.
    EXPECT_EQ(registry.AvailableNodes()[0], base);
    EXPECT_EQ(registry.Factory("base").Definition(), base);
    // The lookup must fail for a refused id. "base" is left out because it is rightly registered,
    // and the empty id is not looked up. The blank id " \t" does go through this check.
    if (c.definition.TypeId() != "base" && !c.definition.TypeId().empty()) {
      EXPECT_THROW(registry.Factory(c.definition.TypeId()), UnknownNodeTypeException);
    }
  }
}

TEST(NodeRegistry, ListsTypesInRegistrationOrder) {
  NodeRegistry registry;
  // These ids are not in alphabetical order, so a registry that listed them from a sorted
  // container would fail.
  for (const char* id : {"z.last", "a.first", "m.middle"}) registry.Register(FactoryOf(Definition(id)));
  const std::vector<NodeDefinition> nodes = registry.AvailableNodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].TypeId(), "z.last");
  EXPECT_EQ(nodes[1].TypeId(), "a.first");
  EXPECT_EQ(nodes[2].TypeId(), "m.middle");
}

// Type ids are case-sensitive, so "Known" does not find "known". Calls that need a definition
// throw and name the id as the caller wrote it, while the two yes-or-no questions simply answer
// false for an unknown id.
TEST(NodeRegistry, UnknownTypeIdIsRefusedEverywhere) {
  NodeRegistry registry;
  registry.Register(FactoryOf(Definition("known")));
  try {
    registry.Factory("Known");
    ADD_FAILURE() << "found";
  } catch (const UnknownNodeTypeException& error) {
    EXPECT_STREQ(error.what(), "No node is registered for typeId 'Known'.");
    EXPECT_EQ(error.TypeId(), "Known");
  }
  EXPECT_THROW(registry.ResolveInputs("nope", {}), UnknownNodeTypeException);
  EXPECT_THROW(registry.ResolveOutputs("nope", {}), UnknownNodeTypeException);
  EXPECT_FALSE(registry.IsFlowEntry("nope"));
  EXPECT_FALSE(registry.IsFlowResult("nope"));
}

TEST(NodeRegistry, ResolvesStaticPortsFromTheDefinitionAndDynamicOnesFromTheNode) {
  NodeRegistry registry;
  const NodeDefinition fixed = Definition("fixed", {"a", "b"}, {"o"});
  registry.Register(FactoryOf(fixed));
  // The declared input "x" must not turn up among the resolved inputs, which shows that the node's
  // answer replaces the definition's list and is not added to it.
  const NodeDefinition dynamicDefinition = Definition("dyn", {"x"}, {"o"}, {Plain("names")});
  // FactoryOf cannot be used here, because it creates a DefinedNode, which does not implement
  // IDynamicPorts.
  registry.Register(std::make_shared<FunctionNodeFactory>(
      [dynamicDefinition] { return std::make_unique<DynamicNode>(dynamicDefinition); }));

  // A static type ignores the parameters, even one that would create ports on the dynamic type.
  EXPECT_EQ(registry.ResolveInputs("fixed", {{"names", "pq"}}), fixed.Inputs);
  EXPECT_EQ(registry.ResolveOutputs("fixed", {}), fixed.Outputs);
  const std::vector<PortDescriptor> resolved = registry.ResolveInputs("dyn", {{"names", "pq"}});
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0].Name, "p");
  EXPECT_EQ(resolved[1].Name, "q");
  // Only inputs are dynamic: outputs stay the definition's.
  EXPECT_EQ(registry.ResolveOutputs("dyn", {{"names", "pq"}}), dynamicDefinition.Outputs);
  EXPECT_EQ(registry.DynamicInputTypes(), NodeRegistry::TypeIdSet{"dyn"});
  // DynamicNode overrides only ResolveInputs, so its type counts as dynamic on the input side
  // alone.
  EXPECT_TRUE(registry.DynamicOutputTypes().empty());
}

TEST(NodeRegistry, ClassifiesTheEngineNodeTypes) {
  NodeRegistry registry;
  testkit::RegisterEngineNodes(registry);
  EXPECT_EQ(registry.FlowEntryTypes(), NodeRegistry::TypeIdSet{"flow.input"});
  EXPECT_EQ(registry.FlowResultTypes(), NodeRegistry::TypeIdSet{"flow.result"});
  EXPECT_EQ(registry.DynamicInputTypes(), (NodeRegistry::TypeIdSet{"flow.result", "merge.join"}));
  EXPECT_EQ(registry.DynamicOutputTypes(), NodeRegistry::TypeIdSet{"flow.input"});
  EXPECT_TRUE(registry.IsFlowEntry("flow.input"));
  EXPECT_FALSE(registry.IsFlowEntry("flow.result"));
  EXPECT_TRUE(registry.IsFlowResult("flow.result"));
  EXPECT_FALSE(registry.IsFlowResult("merge.join"));

  // The parameter holds one port per line. A type may follow the name after a colon, and a
  // trailing question mark makes the port optional. The mark is not part of the name, so "b?"
  // gives the port "b".
  const std::vector<PortDescriptor> outputs = registry.ResolveOutputs("flow.input", {{"artifacts", "a:Text\nb?"}});
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1].Name, "b");
  EXPECT_FALSE(outputs[1].Required);
}

}  // namespace
}  // namespace quorb
