// Graphs for the static-check tests: the kit registry plus a few shaped node types, and a terse graph builder.
#pragma once

#include "core/abstractions/INode.h"
#include "core/graph/GraphModel.h"
#include "core/registry/NodeRegistry.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb::validation_test {

// A node type described by data: its ports, activation kind, scatter and routing outputs. Parameters: `key`,
// `scopeId` and `closesScope`, none with a default.
struct Shape {
  std::string TypeId;
  std::vector<PortDescriptor> Inputs;
  std::vector<PortDescriptor> Outputs;
  ActivationKind Activation = ActivationKind::AllOf;
  std::vector<std::string> Scatter;
  std::vector<std::string> Routing;
};

class ShapeNode final : public INode {
public:
  explicit ShapeNode(Shape shape) : shape_(std::move(shape)) {}
  NodeDescriptor Descriptor() const override { return {shape_.TypeId, shape_.TypeId, "A shaped test node.", "Test", "t"}; }
  std::vector<PortDescriptor> Inputs() const override { return shape_.Inputs; }
  std::vector<PortDescriptor> Outputs() const override { return shape_.Outputs; }
  std::vector<ParameterDescriptor> Parameters() const override {
    return {ParameterDescriptor{.Name = "key", .Label = "Key"},
            ParameterDescriptor{.Name = "scopeId", .Label = "Scope id"},
            ParameterDescriptor{.Name = "closesScope", .Label = "Closes scope id"}};
  }
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs, const ParameterMap&) const override {
    ActivationPolicy policy;
    policy.Kind = shape_.Activation;
    for (const PortDescriptor& port : inputs) policy.Ports.push_back(port.Name);
    return policy;
  }
  std::vector<std::string> ScatterOutputs() const override { return shape_.Scatter; }
  std::vector<std::string> RoutingOutputs() const override { return shape_.Routing; }
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }

private:
  Shape shape_;
};

inline PortDescriptor InPort(std::string name, bool backEdge = false) {
  return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json, .Required = true, .AcceptsBackEdge = backEdge};
}
inline PortDescriptor OutPort(std::string name, std::int32_t minBurst = 1, std::int32_t maxBurst = 1) {
  return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json, .MaxBurst = maxBurst, .MinBurst = minBurst};
}

// t.split: a scatter output `parts` with MaxBurst 1 (a connected output with a larger burst is refused).
inline constexpr std::string_view kSplit = "t.split";
// t.burst: `out` with MaxBurst 2.
inline constexpr std::string_view kBurst = "t.burst";
// t.looper2: a looper with a second forward input `side`.
inline constexpr std::string_view kLooper2 = "t.looper2";
// t.anyof: any of `in1`, `in2` → `out`.
inline constexpr std::string_view kAnyOf = "t.anyof";
// t.join: all of `in1`, `in2`, `in3` → `out` (exactly one).
inline constexpr std::string_view kJoin3 = "t.join";
// t.maybe: `in` → `out` with MinBurst 0.
inline constexpr std::string_view kMaybe = "t.maybe";

// The kit registry (engine types and fakes) plus the shaped types above.
inline std::shared_ptr<NodeRegistry> MakeRegistry() {
  std::shared_ptr<NodeRegistry> registry = testkit::MakeKitRegistry();
  auto add = [&registry](Shape shape) {
    registry->Register(std::make_shared<testkit::FunctionNodeFactory>(
        [shape] { return std::make_unique<ShapeNode>(shape); }));
  };
  add(Shape{std::string(kSplit), {InPort("in")}, {OutPort("parts", 0, 1)}, ActivationKind::AllOf, {"parts"}, {}});
  add(Shape{std::string(kBurst), {InPort("in")}, {OutPort("out", 0, 2)}, ActivationKind::AllOf, {}, {}});
  add(Shape{std::string(kLooper2),
            {InPort("in"), InPort("side"), InPort("feedback", true)},
            {OutPort("loop"), OutPort("done")},
            ActivationKind::AnyOf,
            {},
            {}});
  add(Shape{std::string(kAnyOf), {InPort("in1"), InPort("in2")}, {OutPort("out")}, ActivationKind::AnyOf, {}, {}});
  add(Shape{std::string(kJoin3), {InPort("in1"), InPort("in2"), InPort("in3")}, {OutPort("out")}, ActivationKind::AllOf,
            {}, {}});
  add(Shape{std::string(kMaybe), {InPort("in")}, {OutPort("out", 0, 1)}, ActivationKind::AllOf, {}, {}});
  return registry;
}

// Builds a graph by "node.port" endpoints; every connection gets the id "c<n>" (from 1) unless given one. A
// refused node or connection fails the test at once.
class GraphBuilder {
public:
  explicit GraphBuilder(std::shared_ptr<NodeRegistry> registry = MakeRegistry())
      : registry_(std::move(registry)), graph_(registry_) {}

  // Adds a node through the reader's path (no limit on flow inputs or results).
  GraphBuilder& Node(std::string_view typeId, std::string_view id,
                     std::initializer_list<std::pair<std::string, std::string>> parameters = {}) {
    ParameterValues values;
    for (const auto& [name, value] : parameters) values.emplace_back(name, value);
    graph_.LoadNode(id, typeId, values, 0, 0);
    return *this;
  }

  GraphBuilder& Wire(std::string_view from, std::string_view to, std::optional<std::string> id = std::nullopt) {
    const auto [fromNode, fromPort] = Split(from);
    const auto [toNode, toPort] = Split(to);
    std::optional<ConnectionModel> connection;
    std::optional<std::string> error;
    const std::string connectionId = id.value_or("c" + std::to_string(++connections_));
    EXPECT_TRUE(graph_.TryConnect(fromNode, fromPort, toNode, toPort, connection, error, std::nullopt, connectionId))
        << from << " -> " << to << ": " << error.value_or("");
    return *this;
  }

  GraphBuilder& Set(std::string_view nodeId, std::string_view parameter, std::optional<std::string> value) {
    graph_.FindNode(nodeId)->SetParameter(parameter, std::move(value));
    return *this;
  }

  GraphModel& Graph() { return graph_; }
  const NodeRegistry& Registry() const { return *registry_; }
  const std::shared_ptr<NodeRegistry>& SharedRegistry() const { return registry_; }

private:
  static std::pair<std::string, std::string> Split(std::string_view endpoint) {
    const std::size_t dot = endpoint.find('.');
    return {std::string(endpoint.substr(0, dot)), std::string(endpoint.substr(dot + 1))};
  }

  std::shared_ptr<NodeRegistry> registry_;
  GraphModel graph_;
  int connections_ = 0;
};

}  // namespace quorb::validation_test
