// GraphModel: node and connection rules with their texts, graph order, loading and reconciling.
#include "core/graph/GraphModel.h"

#include "core/abstractions/NodeFactory.h"
#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/common/Error.h"
#include "core/graph/FlowFormatException.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Serves both as the registered type id and as the default type in Add, so a test that names no
// type gets a KindsNode.
constexpr const char* kKinds = "kinds";

// One input and one output of each kind that matters, plus an input that accepts back edges.
class KindsNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {kKinds, "Kinds", "Ports of several kinds.", "Test", "test"}; }
  // Text, Json and Bin inputs share their names with the outputs, so a test picks a fitting or
  // clashing pair by name alone. The "back" input is built without the helper because it needs
  // AcceptsBackEdge, and it is not marked Required.
  std::vector<PortDescriptor> Inputs() const override {
    return {Port("text", PortKind::Text), Port("json", PortKind::Json), Port("bin", PortKind::Binary),
            PortDescriptor{.Name = "back", .Kind = PortKind::Json, .AcceptsBackEdge = true}};
  }
  std::vector<PortDescriptor> Outputs() const override {
    return {Port("text", PortKind::Text), Port("json", PortKind::Json), Port("bin", PortKind::Binary)};
  }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  // The tests here only build and edit graphs, so an empty result is enough to satisfy the
  // interface.
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }

private:
  static PortDescriptor Port(std::string name, PortKind kind) {
    return PortDescriptor{.Name = std::move(name), .Kind = kind, .Required = true};
  }
};

// Keeps the iteration order of the container, which is what the order tests compare. It calls Id()
// as a function, so it fits nodes; connections carry Id as a field and need the helpers below.
std::vector<std::string> Ids(const auto& map) {
  std::vector<std::string> ids;
  for (const auto& entry : map) ids.push_back(entry.Id());
  return ids;
}

// For the lists of dropped connections that RemoveNode and the Reconcile calls return.
std::vector<std::string> ConnectionIds(const std::vector<ConnectionModel>& connections) {
  std::vector<std::string> ids;
  for (const ConnectionModel& connection : connections) ids.push_back(connection.Id);
  return ids;
}

// Same result for the graph's live container, so what remains can be compared in the same form as
// what was dropped.
std::vector<std::string> ConnectionIds(const InsertionMap<ConnectionModel>& connections) {
  std::vector<std::string> ids;
  for (const ConnectionModel& connection : connections) ids.push_back(connection.Id);
  return ids;
}

class GraphModelTest : public ::testing::Test {
protected:
  // The kinds type joins the kit registry before the graph is built on it, since AddNode throws
  // UnknownNodeTypeException for a type id the registry lacks. GoogleTest constructs a fresh
  // fixture per test, so ids and freed slots do not carry over between tests.
  GraphModelTest() {
    auto registry = testkit::MakeKitRegistry();
    registry->Register(std::make_shared<NodeFactory<KindsNode>>());
    graph_ = std::make_unique<GraphModel>(registry);
  }

  // Mind the argument order: AddNode takes the type id first and the node id second, while
  // LoadNode takes them the other way round. The returned reference is to the node inside the
  // graph, so edits through it change the graph.
  NodeModel& Add(const char* id, std::string_view typeId = kKinds) { return graph_->AddNode(typeId, id, 0, 0); }

  // For connections a test expects to succeed. A failed ASSERT_TRUE returns from this helper only,
  // not from the calling test, so later checks still run and may fail as a consequence. The error
  // is dereferenced only on failure, when the refusal text is streamed.
  void Connect(const char* id, const char* from, const char* fromPort, const char* to, const char* toPort) {
    std::optional<ConnectionModel> connection;
    std::optional<std::string> error;
    ASSERT_TRUE(graph_->TryConnect(from, fromPort, to, toPort, connection, error, std::nullopt, id)) << *error;
  }

  // A → B → C along the Json ports.
  void Chain() {
    // The nodes come first because a connection to a missing endpoint is refused. Only the Json
    // ports are used, which leaves the text, bin and back inputs free for the tests to connect.
    Add("A");
    Add("B");
    Add("C");
    Connect("ab", "A", "json", "B", "json");
    Connect("bc", "B", "json", "C", "json");
  }

  // Turns an exception into its text so that it can be compared with EXPECT_EQ. The exception type
  // is lost here, so tests that care about it repeat the call under EXPECT_THROW.
  template <class Call>
  static std::string MessageOf(Call call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    // Returned when nothing was thrown, so a missing refusal shows up as a text mismatch.
    return "(no error)";
  }

  std::unique_ptr<GraphModel> graph_;
};

// One refused connection with the code ValidateConnection gives and the text TryConnect gives for
// it.
struct ConnectionCase {
  const char* from;
  const char* fromPort;
  const char* to;
  const char* toPort;
  std::int32_t code;
  const char* message;
};

// Besides the codes, the rows pin which rule wins when several are broken. A.bin to A.text is also
// a self-loop but reports 3, so kinds are checked before self-loops. C.text to B.json would also
// close a cycle but reports 5, so a taken input is reported before a cycle.
TEST_F(GraphModelTest, ConnectionRulesGiveTheirCodesAndTexts) {
  Chain();
  // Occupies B.back so that the A.json to B.back row meets a taken input. It is accepted although
  // B already leads to C, because that input accepts back edges.
  Connect("into-back", "C", "text", "B", "back");
  const ConnectionCase cases[] = {
      {"X", "json", "A", "json", 1, "connection '(new)': endpoint node not found ('X' -> 'A')."},
      {"A", "json", "Y", "json", 1, "connection '(new)': endpoint node not found ('A' -> 'Y')."},
      {"A", "nope", "B", "text", 2, "connection '(new)': port not found (output 'nope' on 'A', input 'text' on 'B')."},
      {"A", "json", "B", "out", 2, "connection '(new)': port not found (output 'json' on 'A', input 'out' on 'B')."},
      {"A", "text", "B", "bin", 3, "connection '(new)': incompatible port kinds ('A.text' -> 'B.bin')."},
      {"A", "bin", "B", "text", 3, "connection '(new)': incompatible port kinds ('A.bin' -> 'B.text')."},
      {"A", "text", "A", "text", 4, "connection '(new)': self-loop on node 'A'."},
      {"A", "json", "A", "back", 4, "connection '(new)': self-loop on node 'A'."},
      {"A", "bin", "A", "text", 3, "connection '(new)': incompatible port kinds ('A.bin' -> 'A.text')."},
      {"C", "text", "B", "json", 5, "connection '(new)': input 'B.json' already has an inbound connection."},
      {"A", "json", "B", "back", 5, "connection '(new)': input 'B.back' already has an inbound connection."},
      {"C", "json", "A", "json", 6, "connection '(new)': would create a cycle ('C' -> 'A')."},
      {"C", "text", "B", "text", 6, "connection '(new)': would create a cycle ('C' -> 'B')."},
  };
  // Snapshot taken before the refused attempts; the comparison after the loop shows that none of
  // them changed the graph.
  const std::vector<std::string> before = ConnectionIds(graph_->Connections());
  for (const ConnectionCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "." + c.fromPort + " -> " + c.to + "." + c.toPort);
    EXPECT_EQ(graph_->ValidateConnection(c.from, c.fromPort, c.to, c.toPort), c.code);
    // Starts with a value so that the check below proves a refusal clears the output argument
    // instead of leaving the old connection in it.
    std::optional<ConnectionModel> connection = ConnectionModel{"stale"};
    std::optional<std::string> error;
    EXPECT_FALSE(graph_->TryConnect(c.from, c.fromPort, c.to, c.toPort, connection, error));
    EXPECT_EQ(connection, std::nullopt);
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(graph_->Connect(c.from, c.fromPort, c.to, c.toPort), std::nullopt);
  }
  EXPECT_EQ(ConnectionIds(graph_->Connections()), before);
  // Codes outside 1 to 6 fall back to a generic text without endpoints. That includes 0, which
  // ValidateConnection returns for an acceptable connection.
  EXPECT_EQ(GraphModel::DescribeFailure("c9", 0, "a", "o", "b", "i"), "connection 'c9': invalid.");
  EXPECT_EQ(GraphModel::DescribeFailure("c9", 7, "a", "o", "b", "i"), "connection 'c9': invalid.");
}

TEST_F(GraphModelTest, BackEdgeInputsCloseLoopsWithoutCountingAsCycles) {
  Chain();
  // C → A would be a cycle, but not into A's back-edge input.
  EXPECT_EQ(graph_->ValidateConnection("C", "json", "A", "back"), 0);
  Connect("loop", "C", "json", "A", "back");
  // A → C is forward; C reaches A only through the back edge, so this is no cycle either.
  EXPECT_FALSE(graph_->CreatesCycle("A", "C"));
  // Uses the text ports because C.json is already taken by "bc".
  Connect("skip", "A", "text", "C", "text");
  // CreatesCycle is given nodes, not ports, so it answers true for C to A even though the
  // connection into A.back was accepted above. The port exemption is applied by
  // ValidateConnection.
  EXPECT_TRUE(graph_->CreatesCycle("C", "A"));
}

// A.text to B.text is valid in itself, so the first two refusals come from the id alone. With the
// unknown node Z and the duplicate "ab" together, the endpoint text wins, and it says '(new)'
// rather than the requested id.
TEST_F(GraphModelTest, TryConnectChecksTheEndpointsBeforeTheId) {
  Chain();
  std::optional<ConnectionModel> connection;
  std::optional<std::string> error;
  EXPECT_FALSE(graph_->TryConnect("A", "text", "B", "text", connection, error, std::nullopt, "ab"));
  EXPECT_EQ(error, "duplicate connection id 'ab'.");
  EXPECT_FALSE(graph_->TryConnect("A", "text", "B", "text", connection, error, std::nullopt, " "));
  EXPECT_EQ(error, "connection id must be non-empty.");
  EXPECT_FALSE(graph_->TryConnect("A", "text", "Z", "text", connection, error, std::nullopt, "ab"));
  EXPECT_EQ(error, "connection '(new)': endpoint node not found ('A' -> 'Z').");

  // Capacity 0 is stored as 0 and stays distinct from no capacity. The error still holds the
  // previous refusal at this point, so the nullopt check below shows that success clears it.
  ASSERT_TRUE(graph_->TryConnect("A", "text", "B", "text", connection, error, 0, "cap"));
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(connection, (ConnectionModel{"cap", "A", "text", "B", "text", 0}));
  EXPECT_EQ(*graph_->FindConnection("cap"), *connection);

  // Without an id the graph makes one: the prefix "c_" plus 26 more characters gives the 28
  // checked below.
  const std::optional<ConnectionModel> generated = graph_->Connect("A", "bin", "B", "bin", 4);
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->Id.size(), 28u);
  EXPECT_EQ(generated->Id.substr(0, 2), "c_");
  EXPECT_EQ(generated->Capacity, 4);
}

// Freed slots are reused last in, first out, and iteration follows slots, not age. A, B, C hold
// slots 0, 1, 2; removing B frees slot 1 and D takes it, giving A, D, C.
TEST_F(GraphModelTest, AdditionsAfterRemovalsTakeTheMostRecentlyFreedSlot) {
  Add("A");
  Add("B");
  Add("C");
  graph_->RemoveNode("B");
  Add("D");
  EXPECT_EQ(Ids(graph_->Nodes()), (std::vector<std::string>{"A", "D", "C"}));

  // Slot 0 is freed first, then slot 2. E therefore takes 2, F takes 0, and G finds no free slot
  // and is appended as 3, which reads F, D, E, G.
  graph_->RemoveNode("A");
  graph_->RemoveNode("C");
  Add("E");
  Add("F");
  Add("G");
  EXPECT_EQ(Ids(graph_->Nodes()), (std::vector<std::string>{"F", "D", "E", "G"}));

  // Connections follow the same rule; removing a node frees its connections' slots in graph order.
  Connect("c1", "F", "json", "D", "json");
  Connect("c2", "D", "json", "E", "json");
  Connect("c3", "E", "json", "G", "json");
  // Drops c1 from slot 0 and then c2 from slot 1. The next connection, c4, takes slot 1 and c5
  // takes slot 0, so iteration reads c5, c4, c3.
  graph_->RemoveNode("D");
  Connect("c4", "F", "text", "E", "text");
  Connect("c5", "F", "bin", "G", "bin");
  EXPECT_EQ(ConnectionIds(graph_->Connections()), (std::vector<std::string>{"c5", "c4", "c3"}));
}

TEST_F(GraphModelTest, ACloneKeepsOrderAndRulesAndIsIndependent) {
  Chain();
  graph_->RemoveNode("A");  // frees a node slot and a connection slot
  graph_->FindNode("B")->X = 40;
  GraphModel copy = graph_->Clone();
  EXPECT_EQ(Ids(copy.Nodes()), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(ConnectionIds(copy.Connections()), (std::vector<std::string>{"bc"}));
  EXPECT_EQ(copy.FindNode("B")->X, 40);
  // The copy enforces the same rules: C's json input is taken, C → B would close a cycle.
  EXPECT_EQ(copy.ValidateConnection("B", "json", "C", "json"), GraphModel::kInputTaken);
  // C to B would also close a cycle, but the kind mismatch is reported first, in the copy as in
  // the original.
  EXPECT_EQ(copy.ValidateConnection("C", "json", "B", "bin"), GraphModel::kIncompatibleKinds);
  EXPECT_EQ(copy.ValidateConnection("C", "text", "B", "text"), GraphModel::kCycle);
  // It reuses the freed slot as the original would, and writes to either side stay on that side.
  copy.AddNode(kKinds, "D", 0, 0);
  graph_->FindNode("B")->X = 99;
  // Removes "bc" from the original together with C; the copy must still list both at the end.
  graph_->RemoveNode("C");
  EXPECT_EQ(Ids(copy.Nodes()), (std::vector<std::string>{"D", "B", "C"}));
  EXPECT_EQ(copy.FindNode("B")->X, 40);
  EXPECT_EQ(ConnectionIds(copy.Connections()), (std::vector<std::string>{"bc"}));
}

// Incoming and outgoing connections come back in one list in graph order: "ab" and "db" enter B,
// "bc" leaves it. "ad" does not touch B and must survive. An unknown id returns an empty list and
// removes nothing.
TEST_F(GraphModelTest, RemoveNodeReturnsExactlyItsConnections) {
  Chain();
  Add("D");
  Connect("db", "D", "text", "B", "text");
  Connect("ad", "A", "text", "D", "json");
  EXPECT_TRUE(graph_->RemoveNode("nobody").empty());
  EXPECT_EQ(graph_->Nodes().size(), 4u);

  EXPECT_EQ(ConnectionIds(graph_->RemoveNode("B")), (std::vector<std::string>{"ab", "bc", "db"}));
  EXPECT_EQ(ConnectionIds(graph_->Connections()), std::vector<std::string>{"ad"});
  EXPECT_EQ(graph_->FindNode("B"), nullptr);
  // The freed input can be connected again.
  Add("B");
  Connect("again", "A", "json", "B", "json");
}

TEST_F(GraphModelTest, NodeIdsAreCheckedWithTheTextsOfEachOperation) {
  // The ellipsis character U+2026 written as its UTF-8 bytes, so the expected texts do not depend
  // on the encoding of the source file.
  const std::string ellipsis = "\xE2\x80\xA6";
  // Gives the last row an existing id to collide with. It is also the one node counted after the
  // loop.
  Add("taken");
  struct IdCase {
    std::string id;
    std::string addMessage;
    std::string loadMessage;
  };
  // The two operations word the same refusal differently: LoadNode adds the "Flow format error: "
  // prefix and writes "it collides" where AddNode writes "collides". An id made only of blanks
  // counts as empty.
  const IdCase cases[] = {
      {"", "node id must be non-empty.", "Flow format error: node id must be non-empty."},
      {" \t", "node id must be non-empty.", "Flow format error: node id must be non-empty."},
      {"var", "node id 'var' is reserved (collides with the {{var." + ellipsis + "}} template namespace).",
       "Flow format error: node id 'var' is reserved (it collides with the {{var." + ellipsis +
           "}} template namespace)."},
      {"secret", "node id 'secret' is reserved (collides with the {{secret." + ellipsis + "}} template namespace).",
       "Flow format error: node id 'secret' is reserved (it collides with the {{secret." + ellipsis +
           "}} template namespace)."},
      {"taken", "duplicate node id 'taken'.", "Flow format error: duplicate node id 'taken'."},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    // Each operation runs twice, once for its text and once for its exception type. That works
    // because a refused call adds no node; otherwise the second run would fail as a duplicate.
    EXPECT_EQ(MessageOf([&] { graph_->AddNode(kKinds, c.id, 0, 0); }), c.addMessage);
    EXPECT_THROW(graph_->AddNode(kKinds, c.id, 0, 0), InvalidArgumentError);
    EXPECT_EQ(MessageOf([&] { graph_->LoadNode(c.id, kKinds, {}, 0, 0); }), c.loadMessage);
    EXPECT_THROW(graph_->LoadNode(c.id, kKinds, {}, 0, 0), FlowFormatException);
  }
  EXPECT_EQ(graph_->Nodes().size(), 1u);
  // Reserved ids match exactly and with case, so "Var", "Secret" and the longer "variable" are
  // accepted.
  Add("Var");
  graph_->LoadNode("variable", kKinds, {}, 0, 0);
  graph_->LoadNode("Secret", kKinds, {}, 0, 0);
  EXPECT_EQ(Ids(graph_->Nodes()), (std::vector<std::string>{"taken", "Var", "variable", "Secret"}));

  const NodeModel& generated = graph_->AddNode(kKinds, std::nullopt, 1.5, -2);
  EXPECT_EQ(generated.Id().size(), 28u);
  EXPECT_EQ(generated.Id().substr(0, 2), "n_");
  EXPECT_EQ(generated.X, 1.5);
  EXPECT_EQ(generated.Y, -2);
}

TEST_F(GraphModelTest, AddNodeStartsFromTheDefaultsAndAllowsOneFlowInputAndResult) {
  EXPECT_THROW(graph_->AddNode("no.such", "n", 0, 0), UnknownNodeTypeException);
  const NodeModel& source = Add("s", "test.source");
  EXPECT_EQ(source.TypeId(), "test.source");
  // Parameters without a default are still present, with a null value, so the key set matches the
  // declaration from the start.
  EXPECT_EQ(source.Parameters(), (ParameterValues{{"key", std::nullopt}, {"value", std::nullopt}}));
  const NodeModel& input = Add("in", "flow.input");
  // The ports of flow.input are derived from its parameter: the default text "request" yields the
  // single output of that name.
  EXPECT_EQ(input.Parameters(), (ParameterValues{{"artifacts", "request"}}));
  ASSERT_EQ(input.Outputs().size(), 1u);
  EXPECT_EQ(input.Outputs()[0].Name, "request");
  Add("out", "flow.result");

  EXPECT_EQ(MessageOf([&] { Add("in2", "flow.input"); }), "a flow can contain at most one flow input.");
  EXPECT_EQ(MessageOf([&] { Add("out2", "flow.result"); }), "a flow can contain at most one flow result.");
  // The limit comes before the id checks.
  EXPECT_EQ(MessageOf([&] { Add("var", "flow.input"); }), "a flow can contain at most one flow input.");
  // The reader loads what the editor refuses; the contract check reports it.
  graph_->LoadNode("in2", "flow.input", {}, 0, 0);
  graph_->LoadNode("out2", "flow.result", {}, 0, 0);
  EXPECT_EQ(graph_->Nodes().size(), 5u);
}

// One undeclared name refuses the whole node, even though "failures" beside it is valid, and no
// node n1 is left behind. The later load can therefore use the same id.
TEST_F(GraphModelTest, LoadNodeOverridesDefaultsAndRefusesUnknownParameters) {
  EXPECT_EQ(MessageOf([&] {
              graph_->LoadNode("n1", "test.fail", {{"failures", "3"}, {"bogus", "x"}}, 0, 0);
            }),
            "Flow format error: node 'n1' (test.fail): unknown parameter 'bogus'.");
  EXPECT_EQ(graph_->FindNode("n1"), nullptr);
  EXPECT_THROW(graph_->LoadNode("n1", "no.such", {}, 0, 0), UnknownNodeTypeException);

  graph_->LoadNode("n1", "test.fail", {{"error", std::nullopt}, {"failures", "3"}}, 4, 5);
  const NodeModel& node = *graph_->FindNode("n1");
  // "key" was not supplied and keeps its null default, while the two supplied parameters hold the
  // loaded values.
  EXPECT_EQ(node.Parameters(), (ParameterValues{{"key", std::nullopt}, {"failures", "3"}, {"error", std::nullopt}}));
  EXPECT_EQ(node.X, 4);

  // The artifacts text holds one output per line as name and kind, and a "?" after the name makes
  // it optional. "b?:Binary" becomes output b with Required false. Outputs are already resolved
  // from the loaded text when LoadNode returns.
  graph_->LoadNode("in", "flow.input", {{"artifacts", "a:Text\nb?:Binary"}}, 0, 0);
  const NodeModel& input = *graph_->FindNode("in");
  ASSERT_EQ(input.Outputs().size(), 2u);
  EXPECT_EQ(input.Outputs()[1],
            (PortDescriptor{.Name = "b", .Kind = PortKind::Binary, .Required = false, .MaxBurst = 1, .MinBurst = 1}));
}

TEST_F(GraphModelTest, SetParameterReplacesOnlyDeclaredParameters) {
  NodeModel& node = Add("p", "test.fail");
  node.SetParameter("failures", "4");
  node.SetParameter("error", std::nullopt);
  EXPECT_EQ(node.Parameters(), (ParameterValues{{"key", std::nullopt}, {"failures", "4"}, {"error", std::nullopt}}));
  // The refusal names the node's type id, not its id "p", and leaves the three declared parameters
  // as they were.
  EXPECT_EQ(MessageOf([&] { node.SetParameter("nope", "x"); }), "Node 'test.fail' has no parameter 'nope'.");
  EXPECT_THROW(node.SetParameter("nope", "x"), InvalidArgumentError);
  EXPECT_EQ(node.Parameters().size(), 3u);
  // ParameterTexts leaves out null parameters, so only "failures" remains of the three.
  EXPECT_EQ(node.ParameterTexts(), (ParameterMap{{"failures", "4"}}));
}

// Unlike TryConnect, which reports '(new)', LoadConnection puts the given id into its endpoint and
// cycle texts. Refusals are thrown as FlowFormatException and add nothing.
TEST_F(GraphModelTest, LoadConnectionNamesItsIdInEveryRefusal) {
  Chain();
  EXPECT_EQ(MessageOf([&] { graph_->LoadConnection("", "A", "text", "B", "text", std::nullopt); }),
            "Flow format error: connection id must be non-empty.");
  EXPECT_EQ(MessageOf([&] { graph_->LoadConnection("ab", "A", "text", "B", "text", std::nullopt); }),
            "Flow format error: duplicate connection id 'ab'.");
  EXPECT_EQ(MessageOf([&] { graph_->LoadConnection("ca", "C", "json", "A", "json", std::nullopt); }),
            "Flow format error: connection 'ca': would create a cycle ('C' -> 'A').");
  EXPECT_EQ(MessageOf([&] { graph_->LoadConnection("zz", "A", "json", "Q", "json", std::nullopt); }),
            "Flow format error: connection 'zz': endpoint node not found ('A' -> 'Q').");
  EXPECT_THROW(graph_->LoadConnection("ca", "C", "json", "A", "json", std::nullopt), FlowFormatException);
  // A negative capacity is loaded and returned unchanged.
  EXPECT_EQ(graph_->LoadConnection("neg", "A", "text", "B", "text", -1),
            (ConnectionModel{"neg", "A", "text", "B", "text", -1}));
  // "ab" and "bc" from the chain plus "neg".
  EXPECT_EQ(graph_->Connections().size(), 3u);
}

TEST_F(GraphModelTest, ReconcileInputsDropsOnlyVanishedAndMisfittingConnections) {
  Add("X");
  Add("Y");
  // Fields without a kind accept what is connected next: Text into a, Json into b and Binary into
  // c.
  graph_->LoadNode("out", "flow.result", {{"fields", "a\nb\nc"}}, 0, 0);
  Connect("xa", "X", "text", "out", "a");
  Connect("xb", "X", "json", "out", "b");
  Connect("xc", "X", "bin", "out", "c");
  Connect("xy", "X", "json", "Y", "json");

  NodeModel& result = *graph_->FindNode("out");
  // Field a now demands Binary, which the Text source of "xa" does not fit, and b is gone, which
  // strands "xb". "xc" still fits, and "xy" does not involve this node.
  result.SetParameter("fields", "a:Binary\nc");
  EXPECT_EQ(result.Inputs().size(), 3u);  // not re-resolved until reconciled
  EXPECT_EQ(ConnectionIds(graph_->ReconcileInputs("out")), (std::vector<std::string>{"xa", "xb"}));
  ASSERT_EQ(result.Inputs().size(), 2u);
  EXPECT_EQ(result.Inputs()[0].Kind, PortKind::Binary);
  EXPECT_EQ(ConnectionIds(graph_->Connections()), (std::vector<std::string>{"xc", "xy"}));
  // The vanished input is free again once it comes back.
  result.SetParameter("fields", "a:Binary\nb\nc");
  // Adding an input drops nothing, so the list is empty. The call is still needed, because the
  // node's inputs are resolved again only when reconciled.
  EXPECT_TRUE(graph_->ReconcileInputs("out").empty());
  Connect("xb2", "X", "json", "out", "b");
  EXPECT_TRUE(graph_->ReconcileInputs("nobody").empty());
}

// Mirror of the input case, seen from the source side. Output a turns Binary and no longer fits
// P.text, b disappears, and c keeps its connection to Q.
TEST_F(GraphModelTest, ReconcileOutputsDropsOnlyVanishedAndMisfittingConnections) {
  graph_->LoadNode("in", "flow.input", {{"artifacts", "a:Text\nb\nc"}}, 0, 0);
  Add("P");
  Add("Q");
  Connect("ap", "in", "a", "P", "text");
  Connect("bp", "in", "b", "P", "json");
  Connect("cq", "in", "c", "Q", "text");

  graph_->FindNode("in")->SetParameter("artifacts", "a:Binary\nc");
  EXPECT_EQ(ConnectionIds(graph_->ReconcileOutputs("in")), (std::vector<std::string>{"ap", "bp"}));
  EXPECT_EQ(ConnectionIds(graph_->Connections()), std::vector<std::string>{"cq"});
  EXPECT_EQ(graph_->FindNode("in")->Outputs().size(), 2u);
}

}  // namespace
}  // namespace quorb
