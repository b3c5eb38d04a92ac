// Estimated card sizes: the arithmetic of the estimate, and the size function bound to a graph with scope badges.
#include "core/layout/EstimatedNodeSize.h"

#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/graph/GraphModel.h"
#include "core/layout/NodeSizeProvider.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quorb {

void PrintTo(const NodeSize& size, std::ostream* out) { *out << size.Width << " x " << size.Height; }

namespace {

PortDescriptor Port(std::string name) { return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json}; }

std::vector<PortDescriptor> Ports(std::vector<std::string> names) {
  std::vector<PortDescriptor> ports;
  for (std::string& name : names) ports.push_back(Port(std::move(name)));
  return ports;
}

struct SizeCase {
  const char* Name;
  std::string DisplayName;
  std::vector<std::string> Inputs;
  std::vector<std::string> Outputs;
  bool HasBadge;
  NodeSize Expected;
};

TEST(EstimatedNodeSize, Table) {
  const SizeCase cases[] = {
      {"no ports: minimum width, one row", "Value", {}, {}, false, {96, 66}},
      {"title and both port sides", "Format Text", {"ab"}, {"abc"}, false, {127, 66}},
      {"badge widens the title", "Format Text", {"ab"}, {"abc"}, true, {159, 66}},
      {"rows follow the longer side", "T", {"a", "b", "c"}, {"x"}, false, {106, 114}},
      {"no outputs: the gap still counts", "X", {"abcdefghij"}, {}, false, {135, 66}},
      {"only the longest name of a side counts", "X", {"a", "abcdefgh", "ab"}, {}, false, {121, 114}},
      {"outputs only", "X", {}, {"abcdefghij"}, false, {135, 66}},
      // Two bytes each in UTF-8, one UTF-16 unit each.
      {"title counted in UTF-16 units", "éééééééééééé", {}, {}, false, {106, 66}},
      // Four bytes each in UTF-8, two UTF-16 units each.
      {"characters above U+FFFF count twice", "😀😀😀😀😀😀😀", {}, {}, false, {120, 66}},
      {"port names counted in UTF-16 units", "X", {"ééééé"}, {"😀"}, false, {6 + 35 + 27 + 32 + 14 + 27, 66}},
  };
  for (const SizeCase& c : cases) {
    const NodeModel node("n", "t", Ports(c.Inputs), Ports(c.Outputs), {}, 0, 0);
    const NodeDescriptor descriptor{"t", c.DisplayName, "", "", ""};
    EXPECT_EQ(EstimatedNodeSize::Of(node, descriptor, c.HasBadge), c.Expected) << c.Name;
  }
}

TEST(EstimatedNodeSize, MaxLabel) {
  EXPECT_EQ(EstimatedNodeSize::MaxLabel({}), 0);
  EXPECT_EQ(EstimatedNodeSize::MaxLabel(Ports({""})), 0);
  EXPECT_EQ(EstimatedNodeSize::MaxLabel(Ports({"abc", "a", "abcde", "ab"})), 35);
}

class NodeSizeProviderTest : public ::testing::Test {
protected:
  NodeModel& Add(std::string_view typeId, std::string_view id, ParameterValues parameters = {}) {
    graph_.LoadNode(id, typeId, parameters, 0, 0);
    return *graph_.FindNode(id);
  }
  void Wire(std::string_view from, std::string_view to) {
    ASSERT_TRUE(graph_.Connect(from, "out", to, "in").has_value()) << from << " -> " << to;
  }
  NodeSize SizeOf(const NodeSizeFunction& sizeOf, std::string_view id) { return sizeOf(*graph_.FindNode(id)); }

  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();
  GraphModel graph_{registry_};
};

// "test.pass" is 9 units (79 with padding, 139 with the badge); its ports "in" / "out" span 121.
constexpr NodeSize kPlain{127, 66};
constexpr NodeSize kBadged{145, 66};

TEST_F(NodeSizeProviderTest, BadgesFollowScopeMembership) {
  // src → open(s1) → a → close(s1) → after, and `reader` joins s1 through a template reference to a.
  Add("test.source", "src");
  Add("test.scope.open", "open", {{"scopeId", "s1"}});
  Add("test.pass", "a");
  Add("test.scope.close", "close", {{"closesScope", "s1"}});
  Add("test.pass", "after");
  Add("test.pass", "reader", {{"key", "{{a.out}}"}});
  Wire("src", "open");
  Wire("open", "a");
  Wire("a", "close");
  Wire("close", "after");

  const NodeSizeFunction sizeOf = NodeSizeProvider::For(graph_, registry_);
  EXPECT_EQ(SizeOf(sizeOf, "a"), kBadged);
  EXPECT_EQ(SizeOf(sizeOf, "reader"), kBadged);
  EXPECT_EQ(SizeOf(sizeOf, "after"), kPlain);
  // "test.scope.open": 15 units + 16 + 60.
  EXPECT_EQ(SizeOf(sizeOf, "open"), (NodeSize{187, 66}));
  EXPECT_EQ(SizeOf(sizeOf, "close"), (NodeSize{194, 66}));
  // "test.source" (11 units) has only an output: 41 + 32 + 48 → 93 + 6.
  EXPECT_EQ(SizeOf(sizeOf, "src"), (NodeSize{99, 66}));
}

TEST_F(NodeSizeProviderTest, DefectiveScopesStillGetSizes) {
  // A begin without an end floods everything downstream into its scope; the finding itself is ignored.
  Add("test.scope.open", "open", {{"scopeId", "lonely"}});
  Add("test.pass", "a");
  Add("test.pass", "b", {{"key", "{{b.out}}"}});
  Wire("open", "a");
  const NodeSizeFunction sizeOf = NodeSizeProvider::For(graph_, registry_);
  EXPECT_EQ(SizeOf(sizeOf, "a"), kBadged);
  EXPECT_EQ(SizeOf(sizeOf, "b"), kPlain);
}

TEST_F(NodeSizeProviderTest, TheFunctionOutlivesTheGraphAndKeepsItsMembership) {
  NodeSizeFunction sizeOf;
  {
    GraphModel graph(registry_);
    graph.LoadNode("open", "test.scope.open", {{"scopeId", "s"}}, 0, 0);
    sizeOf = NodeSizeProvider::For(graph, registry_);
  }
  // Membership is by id: a later node with that id is badged, another id is not.
  Add("test.pass", "open");
  Add("test.pass", "other");
  EXPECT_EQ(SizeOf(sizeOf, "open"), kBadged);
  EXPECT_EQ(SizeOf(sizeOf, "other"), kPlain);
}

TEST_F(NodeSizeProviderTest, UnknownTypeRaisesTheRegistryError) {
  Add("test.pass", "a");
  const NodeSizeFunction sizeOf = NodeSizeProvider::For(graph_, registry_);
  const NodeModel stranger("x", "no.such.type", {}, {}, {}, 0, 0);
  try {
    sizeOf(stranger);
    FAIL() << "expected UnknownNodeTypeException";
  } catch (const UnknownNodeTypeException& error) {
    EXPECT_STREQ(error.what(), "No node is registered for typeId 'no.such.type'.");
  }

  // A registry that lacks a type of the graph fails already while the analyses run.
  auto bare = std::make_shared<NodeRegistry>();
  testkit::RegisterEngineNodes(*bare);
  EXPECT_THROW(NodeSizeProvider::For(graph_, bare), UnknownNodeTypeException);
}

}  // namespace
}  // namespace quorb
