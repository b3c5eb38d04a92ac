// Tests of the flow document ↔ record conversion: the load checks in order, sorting and the worked example.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/abstractions/INode.h"
#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/graph/FlowFormatException.h"
#include "core/serialization/FlowDocumentAssembler.h"
#include "core/serialization/yaml/FlowSamples.h"
#include "core/serialization/yaml/YamlFlowReader.h"
#include "core/serialization/yaml/YamlFlowWriter.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/KitRegistry.h"

namespace quorb {
namespace {

// A node type that only describes itself: the two types of the worked example.
class DescribedNode final : public INode {
public:
  // The lists are taken by value and moved in, so each node owns its description and does not
  // depend on the factory call that made it.
  DescribedNode(std::string typeId, std::vector<PortDescriptor> inputs, std::vector<PortDescriptor> outputs,
                std::vector<ParameterDescriptor> parameters)
      : typeId_(std::move(typeId)),
        inputs_(std::move(inputs)),
        outputs_(std::move(outputs)),
        parameters_(std::move(parameters)) {}
  // The type id also serves as the second field, as no test here looks at the descriptive texts.
  NodeDescriptor Descriptor() const override { return {typeId_, typeId_, "A described node.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return inputs_; }
  std::vector<PortDescriptor> Outputs() const override { return outputs_; }
  std::vector<ParameterDescriptor> Parameters() const override { return parameters_; }
  // The assembler tests load and save graphs but never run them, so an empty result is enough.
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }

private:
  std::string typeId_;
  std::vector<PortDescriptor> inputs_;
  std::vector<PortDescriptor> outputs_;
  std::vector<ParameterDescriptor> parameters_;
};

// The worked example uses two types that are added here to those of the kit. Each factory call
// builds a new node with the same ports and parameters, which loading needs in order to accept the
// example's nodes and connections.
std::shared_ptr<NodeRegistry> Registry() {
  auto registry = testkit::MakeKitRegistry();
  // The parameter placeholder is declared without a default, unlike the other three, whose
  // defaults are texts even for the number and the flag. An empty default, as for template, is not
  // the same as none.
  registry->Register(std::make_shared<testkit::FunctionNodeFactory>([] {
    return std::make_unique<DescribedNode>(
        "text.format", std::vector<PortDescriptor>{}, std::vector<PortDescriptor>{{.Name = "result"}},
        std::vector<ParameterDescriptor>{{.Name = "inputCount", .Default = "1"},
                                         {.Name = "optionalInputs", .Default = "false"},
                                         {.Name = "placeholder"},
                                         {.Name = "template", .Default = ""}});
  }));
  // This type has one input and no output or parameters, so it can only be the receiving end of a
  // connection.
  registry->Register(std::make_shared<testkit::FunctionNodeFactory>([] {
    return std::make_unique<DescribedNode>("output.preview", std::vector<PortDescriptor>{{.Name = "value"}},
                                           std::vector<PortDescriptor>{}, std::vector<ParameterDescriptor>{});
  }));
  return registry;
}

// Each test starts from a record that loads without error and changes what it is about, so a
// failure can be traced to that change.
class FlowDocumentAssemblerTest : public ::testing::Test {
protected:
  // A valid record of two pass nodes joined by one connection.
  static FlowDto Valid() {
    // Neither node gets a position, which the test of UiOmitted relies on. Optional parts such as
    // the name, the times and the variables are left out too, so the record also shows how little
    // is enough to load.
    FlowDto dto;
    dto.SchemaVersion = "0.1";
    dto.Id = "f_x";
    NodeDto a("a", std::string(testkit::kPass));
    NodeDto b("b", std::string(testkit::kPass));
    // Only a gets a parameter value. The node b stays without a parameter map, which must be
    // accepted too.
    a.Parameters = FlowTextMap{{"key", "one"}};
    dto.Nodes = std::vector<NodeDto>{a, b};
    dto.Connections = std::vector<ConnectionDto>{ConnectionDto("c", "a", "out", "b", "in")};
    return dto;
  }

  // The registry is passed along because loading checks type ids and parameter names against it.
  FlowDocument Load(const FlowDto& dto) { return FlowDocumentAssembler::ToDocument(dto, registry_); }

  // Turns the outcome of a load into text that can be compared. Only a format error is caught;
  // another exception leaves the helper and fails the test. Arguments are evaluated before the try
  // block is entered, so an error thrown while YAML is being read for the argument is not caught
  // here either.
  std::string LoadError(const FlowDto& dto) {
    try {
      Load(dto);
    } catch (const FlowFormatException& e) {
      return e.what();
    }
    // This text cannot be mistaken for a real message, since those expected here begin with "Flow
    // format error: ".
    return "<no error>";
  }

  // Built anew for each test, since the test framework creates a new fixture object every time.
  std::shared_ptr<NodeRegistry> registry_ = Registry();
};

// Goes from text to record to document and back again. The final comparison of texts is strict: a
// change in quoting, order or line breaks fails it even if the meaning stays the same.
TEST_F(FlowDocumentAssemblerTest, WorkedExampleReadsToADocumentAndWritesBackByteForByte) {
  const std::string text = testing::WorkedExampleText();
  const FlowDocument document = Load(*YamlFlowReader::Read(text));
  // The two times differ in their last argument, 0 and 60, so a load that dropped or unified it
  // would fail here. The description holds a line break that must survive as well.
  EXPECT_EQ(document.Metadata, (FlowMetadata{"f_demo", "Greeting", "Says hello.\nTwice.",
                                             testing::Time(2025, 3, 4, 5, 6, 7, 1'200'000, 0),
                                             testing::Time(2025, 3, 5, 10, 0, 0, 0, 60)}));
  // The value of count stays the text "3"; variables are not turned into numbers.
  EXPECT_EQ(document.Variables, (FlowVariables{{"GREETING", "Hello, world"}, {"count", "3"}}));
  EXPECT_EQ(document.Format, FlowFormat::Yaml);
  EXPECT_FALSE(document.UiOmitted);
  // Stops the test if the node count is wrong, because the lookups below depend on the graph
  // having been loaded as expected.
  ASSERT_EQ(document.Graph->Nodes().size(), 2u);
  const NodeModel* a = document.Graph->FindNode("n_a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->X, 80);
  // The fraction must be kept, so coordinates cannot be treated as whole numbers.
  EXPECT_EQ(a->Y, 120.5);
  // The blank line in the middle and the single line break at the end are both part of the value.
  EXPECT_EQ(*a->FindParameter("template"), "Hello\n\nBye\n");
  EXPECT_EQ(document.Graph->FindConnection("c_1")->Capacity, 16);

  // The record is checked before the text. If this comparison fails, the conversion from the
  // document is at fault; if only the next one fails, look at the YAML writer.
  const FlowDto dto = FlowDocumentAssembler::ToDto(document);
  EXPECT_EQ(dto, testing::WorkedExampleDto());
  EXPECT_EQ(YamlFlowWriter::Write(dto), text);
}

// Several edits break two things at once, and the expected message shows which check comes first.
// With the schema version and the id both removed, the version is reported; with the id and the
// nodes removed, the id is. The order found this way is version, id, nodes, connections,
// variables, nodes one by one, then connections one by one. Moving a check can therefore change
// the message a user sees.
TEST_F(FlowDocumentAssemblerTest, LoadChecksRunInOrder) {
  using Edit = std::function<void(FlowDto&)>;
  // The edit is applied to a fresh valid record, so it needs to state just the difference.
  struct Case {
    std::string what;
    Edit edit;
    std::string message;  // empty: accepted
  };
  // The type id begins with "trigger." but gets the ordinary message for an unknown type. The
  // message about persistent triggers is meant for particular ids, not for the prefix.
  const std::string unknownMessage = "node 'x': No node is registered for typeId 'trigger.custom'.";
  // Variables are checked entry by entry, not all names first. With a-b followed by a null b, the
  // name a-b is reported; with a null A followed by the bad name a-, the null value is. A null
  // variable is refused, while a null parameter value is accepted. The version must match exactly:
  // neither " 0.1" nor "0.10" passes for "0.1".
  const Case cases[] = {
      {"schema absent", [](FlowDto& d) { d.SchemaVersion.reset(); d.Id.reset(); }, "missing 'schemaVersion'."},
      {"schema blank", [](FlowDto& d) { d.SchemaVersion = " \t"; }, "missing 'schemaVersion'."},
      {"schema spaced", [](FlowDto& d) { d.SchemaVersion = " 0.1"; },
       "unsupported schemaVersion ' 0.1' (this build expects '0.1'). Migration is not supported."},
      {"schema 0.10", [](FlowDto& d) { d.SchemaVersion = "0.10"; },
       "unsupported schemaVersion '0.10' (this build expects '0.1'). Migration is not supported."},
      {"schema 1.0", [](FlowDto& d) { d.SchemaVersion = "1.0"; d.Nodes.reset(); },
       "unsupported schemaVersion '1.0' (this build expects '0.1'). Migration is not supported."},
      {"id absent", [](FlowDto& d) { d.Id.reset(); d.Nodes.reset(); }, "missing flow 'id'."},
      {"id blank", [](FlowDto& d) { d.Id = "\xE3\x80\x80"; }, "missing flow 'id'."},
      {"nodes absent", [](FlowDto& d) { d.Nodes.reset(); d.Connections.reset(); }, "missing 'nodes'."},
      {"connections absent", [](FlowDto& d) { d.Connections.reset(); d.Variables = FlowTextMap{{"-", "x"}}; },
       "missing 'connections'."},
      {"variable digits and underscore", [](FlowDto& d) { d.Variables = FlowTextMap{{"123", "a"}, {"_", ""}}; },
       ""},
      {"variable hyphen", [](FlowDto& d) { d.Variables = FlowTextMap{{"a-b", "x"}, {"b", std::nullopt}}; },
       "variable name 'a-b' is invalid: names must match [A-Za-z0-9_]+."},
      {"variable space", [](FlowDto& d) { d.Variables = FlowTextMap{{"a b", "x"}}; },
       "variable name 'a b' is invalid: names must match [A-Za-z0-9_]+."},
      {"variable non-ASCII", [](FlowDto& d) { d.Variables = FlowTextMap{{"caf\xC3\xA9", "x"}}; },
       "variable name 'caf\xC3\xA9' is invalid: names must match [A-Za-z0-9_]+."},
      {"variable empty", [](FlowDto& d) { d.Variables = FlowTextMap{{"", "x"}}; },
       "variable name '' is invalid: names must match [A-Za-z0-9_]+."},
      {"variable line break", [](FlowDto& d) { d.Variables = FlowTextMap{{"a\n", "x"}}; },
       "variable name 'a\n' is invalid: names must match [A-Za-z0-9_]+."},
      {"variable null", [](FlowDto& d) { d.Variables = FlowTextMap{{"A", std::nullopt}, {"a-", "x"}}; },
       "variable 'A' has a null value."},
      {"node id blank", [](FlowDto& d) { (*d.Nodes)[1].Id = " "; (*d.Nodes)[1].TypeId = ""; },
       "a node is missing 'id'."},
      {"type id blank", [](FlowDto& d) { (*d.Nodes)[1].TypeId = ""; }, "node 'b' is missing 'typeId'."},
      {"persistent trigger",
       [](FlowDto& d) { d.Nodes->push_back(NodeDto("x", "trigger.http")); },
       "node 'x' uses trigger source 'trigger.http' \xE2\x80\x94 persistent triggers require the Quorb Runtime; "
       "this build runs one-shot flows only."},
      {"git trigger", [](FlowDto& d) { d.Nodes->push_back(NodeDto("x", "git.trigger")); },
       "node 'x' uses trigger source 'git.trigger' \xE2\x80\x94 persistent triggers require the Quorb Runtime; "
       "this build runs one-shot flows only."},
      {"trigger case-sensitive", [](FlowDto& d) { d.Nodes->push_back(NodeDto("x", "Trigger.timer")); },
       "node 'x': No node is registered for typeId 'Trigger.timer'."},
      {"other unknown type", [](FlowDto& d) { d.Nodes->push_back(NodeDto("x", "trigger.custom")); },
       unknownMessage},
      {"graph: reserved id", [](FlowDto& d) { (*d.Nodes)[1].Id = "secret"; },
       "node id 'secret' is reserved (it collides with the {{secret.\xE2\x80\xA6}} template namespace)."},
      {"graph: duplicate node", [](FlowDto& d) { (*d.Nodes)[1].Id = "a"; }, "duplicate node id 'a'."},
      {"graph: unknown parameter", [](FlowDto& d) { (*d.Nodes)[0].Parameters = FlowTextMap{{"nope", "1"}}; },
       "node 'a' (test.pass): unknown parameter 'nope'."},
      {"absent parameter value", [](FlowDto& d) { (*d.Nodes)[0].Parameters = FlowTextMap{{"key", std::nullopt}}; },
       ""},
      {"connection id blank", [](FlowDto& d) { d.Connections->push_back(ConnectionDto("", "", "", "", "")); },
       "a connection is missing 'id'."},
      {"connection endpoint blank",
       [](FlowDto& d) { d.Connections->push_back(ConnectionDto("c2", "a", "out", "b", " ")); },
       "connection 'c2' is missing an endpoint field."},
      {"graph: missing node",
       [](FlowDto& d) { d.Connections->push_back(ConnectionDto("c2", "a", "out", "zz", "in")); },
       "connection 'c2': endpoint node not found ('a' -> 'zz')."},
      {"graph: duplicate connection",
       [](FlowDto& d) { d.Connections->push_back(ConnectionDto("c", "b", "out", "a", "in")); },
       "duplicate connection id 'c'."},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps one edit from leaking into the next.
    FlowDto dto = Valid();
    c.edit(dto);
    // The table leaves out the common start of the messages, which is added here. An empty message
    // stands for a load without error. The case name is appended because the message alone may not
    // tell which row failed.
    EXPECT_EQ(LoadError(dto), c.message.empty() ? "<no error>" : "Flow format error: " + c.message) << c.what;
  }
}

// The format error replaces the registry's error but carries it along, so callers can still get at
// the type id without parsing the message.
TEST_F(FlowDocumentAssemblerTest, UnknownTypeKeepsTheRegistryErrorAsInner) {
  FlowDto dto = Valid();
  dto.Nodes->push_back(NodeDto("x", "trigger.file"));
  try {
    Load(dto);
    FAIL();
  } catch (const FlowFormatException& e) {
    // Must stop the test when there is no inner error, since rethrowing a null exception pointer
    // is undefined behaviour.
    ASSERT_TRUE(e.Inner());
    try {
      // Rethrowing is the way to find the type of a stored exception. If it is not the expected
      // one, it escapes this handler and fails the test.
      std::rethrow_exception(e.Inner());
    } catch (const UnknownNodeTypeException& inner) {
      EXPECT_EQ(inner.TypeId(), "trigger.file");
    }
  }
}

// Covers three states in turn: two nodes without positions give true, one position among two nodes
// gives false, and no nodes at all gives false.
TEST_F(FlowDocumentAssemblerTest, UiOmittedOnlyWhenNodesExistAndNoneHasAPosition) {
  FlowDto dto = Valid();
  FlowDocument document = Load(dto);
  EXPECT_TRUE(document.UiOmitted);
  // A node without a position is placed at 0, 0. The coordinates alone cannot tell that from a
  // real position at the origin, which is why the flag is kept separately.
  EXPECT_EQ(document.Graph->FindNode("a")->X, 0);
  EXPECT_EQ(document.Graph->FindNode("a")->Y, 0);

  (*dto.Nodes)[1].Ui = UiDto{5, 6};
  document = Load(dto);
  EXPECT_FALSE(document.UiOmitted);
  EXPECT_EQ(document.Graph->FindNode("b")->X, 5);

  // The connections have to go along with the nodes. The one left over would name nodes that no
  // longer exist, and the load would fail before the flag could be checked.
  dto.Nodes->clear();
  dto.Connections->clear();
  EXPECT_FALSE(Load(dto).UiOmitted);
}

TEST_F(FlowDocumentAssemblerTest, ConnectionMayNameANodeListedAfterIt) {
  FlowDto dto = Valid();
  // After the swap the target b is listed before the source a, and the connection from a to b must
  // still be found.
  std::swap((*dto.Nodes)[0], (*dto.Nodes)[1]);
  EXPECT_EQ(Load(dto).Graph->Connections().size(), 1u);
}

// Sorting makes the saved file independent of the order in which the graph was built or edited.
TEST_F(FlowDocumentAssemblerTest, RecordIsSortedWhateverTheGraphOrder) {
  auto graph = std::make_shared<GraphModel>(registry_);
  // The ids mix upper and lower case and are added out of order. Comparing them byte by byte puts
  // capitals first, giving A2, B, a, b; an order that ignores case would give a, A2 and then the
  // two forms of b.
  for (const char* id : {"b", "a", "B", "A2"}) graph->LoadNode(id, testkit::kPass, {}, 1, 2);
  // The connection ids are chosen to disagree with the order of their source nodes, so the test
  // can tell the two apart.
  graph->LoadConnection("c_9", "a", "out", "b", "in", std::nullopt);
  graph->LoadConnection("c_1", "b", "out", "B", "in", 4);
  graph->LoadConnection("c_5", "B", "out", "A2", "in", std::nullopt);
  FlowDocument document{FlowMetadata{"f_x", std::nullopt, std::nullopt, {}, {}}, graph, FlowVariables{}, FlowFormat::Yaml,
                        true};

  const FlowDto dto = FlowDocumentAssembler::ToDto(document);
  EXPECT_EQ(dto.SchemaVersion, "0.1");
  // The document's empty variables become an absent entry in the record, not an empty map.
  EXPECT_FALSE(dto.Variables.has_value());
  EXPECT_FALSE(dto.Name.has_value());
  std::vector<std::string> nodeIds;
  for (const NodeDto& node : *dto.Nodes) {
    nodeIds.push_back(node.Id);
    // The nodes were loaded without parameters, yet the record lists the declared key with no
    // value. An unset parameter is thus still visible in the record.
    EXPECT_EQ(node.Parameters, (FlowTextMap{{"key", std::nullopt}}));
    EXPECT_EQ(node.Ui, (UiDto{1, 2}));  // positions are always written, UiOmitted or not
  }
  EXPECT_EQ(nodeIds, (std::vector<std::string>{"A2", "B", "a", "b"}));
  std::vector<std::string> connectionIds;
  for (const ConnectionDto& c : *dto.Connections) connectionIds.push_back(c.Id);
  // The sources are B, a and b in this order, so connections follow their source node. Sorting by
  // connection id would have given c_1, c_5, c_9.
  EXPECT_EQ(connectionIds, (std::vector<std::string>{"c_5", "c_9", "c_1"}));
  // The capacity moves with its connection: c_1 was loaded second but ends up last.
  EXPECT_EQ((*dto.Connections)[2].Capacity, 4);

  document.Variables = {{"b", "2"}, {"B", "1"}};
  EXPECT_EQ(FlowDocumentAssembler::ToDto(document).Variables, (FlowTextMap{{"B", "1"}, {"b", "2"}}));
}

// Reads the smallest flow and writes it again. The absent name and description must not turn into
// empty entries, while the absent times are written out.
TEST_F(FlowDocumentAssemblerTest, AbsentTextsStayAbsentAndMissingTimesAreTheEarliest) {
  // The version is left unquoted on purpose: it must be read as the text 0.1, not as a number, to
  // pass the exact match. The writer puts it in quotes.
  const std::string text =
      "schemaVersion: 0.1\n"
      "id: f_x\n"
      "nodes: []\n"
      "connections: []\n";
  const FlowDocument document = Load(*YamlFlowReader::Read(text));
  EXPECT_FALSE(document.Metadata.Name.has_value());
  EXPECT_FALSE(document.Metadata.Description.has_value());
  // Both times come out as the first moment of year 1 at offset zero, so a flow that had no times
  // gains two lines when saved.
  EXPECT_EQ(YamlFlowWriter::Write(FlowDocumentAssembler::ToDto(document)),
            "schemaVersion: \"0.1\"\n"
            "id: f_x\n"
            "createdAt: \"0001-01-01T00:00:00+00:00\"\n"
            "modifiedAt: \"0001-01-01T00:00:00+00:00\"\n"
            "nodes: []\n"
            "connections: []\n");
}

// Keys are case-sensitive, and an unknown key is no error in itself. The reader accepts the text,
// and the load then finds no id.
TEST_F(FlowDocumentAssemblerTest, CapitalisedIdKeyIsIgnored) {
  EXPECT_EQ(LoadError(*YamlFlowReader::Read("schemaVersion: '0.1'\nId: f_x\nnodes: []\nconnections: []\n")),
            "Flow format error: missing flow 'id'.");
}

// The reader must let a node without an id through: it runs outside the helper's try block, so the
// error expected here has to come from the load.
TEST_F(FlowDocumentAssemblerTest, NodeWithoutIdFailsAfterItsCoordinates) {
  EXPECT_EQ(LoadError(*YamlFlowReader::Read("schemaVersion: '0.1'\nid: f\nnodes: [{typeId: test.pass}]\n"
                                            "connections: []\n")),
            "Flow format error: a node is missing 'id'.");
}

}  // namespace
}  // namespace quorb
