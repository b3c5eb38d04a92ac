// NodeInvocation and PortCoercion: gathered inputs, the missing-input error, consumed metadata, stamped results,
// parameter resolution in loop frames, and text coercion of structured payloads.
#include "core/execution/NodeInvocation.h"

#include "core/abstractions/MessageIdSource.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/execution/PortCoercion.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

constexpr const char* kTextSink = "t.textSink";

// One Text input `text`, one Json input `json`; `out`.
class TextSinkNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {kTextSink, "Text sink", "Text and JSON inputs.", "Test", "t"}; }
  // The spare input is optional and stays unconnected, so tests can offer it a message and see it
  // left out.
  std::vector<PortDescriptor> Inputs() const override {
    return {PortDescriptor{.Name = "text", .Kind = PortKind::Text, .Required = true},
            PortDescriptor{.Name = "json", .Kind = PortKind::Json, .Required = true},
            PortDescriptor{.Name = "spare", .Kind = PortKind::Json}};
  }
  std::vector<PortDescriptor> Outputs() const override {
    return {PortDescriptor{.Name = "out", .Kind = PortKind::Json, .MinBurst = 1}};
  }
  std::vector<ParameterDescriptor> Parameters() const override { return {ParameterDescriptor{.Name = "key"}}; }
  // The tests call the NodeInvocation functions directly and never run the node, so it has nothing
  // to compute.
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }
};

// Loop sets given by the test: (node, port) → set; anything else top level.
class FixedLoopSets final : public IOutputLoopSets {
public:
  explicit FixedLoopSets(std::map<PortKey, LoopScope> sets) : sets_(std::move(sets)) {}
  // Returns a reference into this object. The empty set is a member because a temporary would
  // dangle, and it stands for an output outside all loops.
  const LoopScope& OutputLoopSet(std::string_view nodeId, std::string_view port) const override {
    const auto found = sets_.find(PortKey{std::string(nodeId), std::string(port)});
    return found == sets_.end() ? empty_ : found->second;
  }

private:
  std::map<PortKey, LoopScope> sets_;
  LoopScope empty_;
};

// The payload holds the parsed element and not a plain string, so a number such as 1.50 keeps its
// spelling when it is later turned into text.
Value Json(std::string_view text) {
  return Value(std::make_shared<const json::JsonElement>(json::JsonDocument::Parse(text)->Root()));
}

// The tag marks where a message came from, so a test can tell whose metadata was passed on and in
// which order.
MessageMetadata Tagged(std::string tag) { return MessageMetadata().With("tag", Value(std::move(tag))); }

// A missing tag gives an empty string rather than an error, so it shows up as a mismatch in the
// compared list.
std::string TagOf(const MessageMetadata& metadata) {
  const MetadataValue* value = metadata.Find("tag");
  return value ? std::get<Value>(*value).AsText() : "";
}

// a → sink.text, b → sink.json; sink.spare unconnected. c and d stand alone.
class NodeInvocationTest : public ::testing::Test {
protected:
  // The graph is built from the registry, so registry_ must stay declared before graph_: members
  // are initialized in the order of their declaration.
  NodeInvocationTest() : registry_(testkit::MakeKitRegistry()), graph_(registry_) {
    // Has to happen before the sink is added below, as the graph looks the type up by its name.
    registry_->Register(std::make_shared<testkit::FunctionNodeFactory>([] { return std::make_unique<TextSinkNode>(); }));
    graph_.AddNode("test.source", "a", 0, 0);
    graph_.AddNode("test.source", "b", 0, 0);
    graph_.AddNode("test.source", "c", 0, 0);
    graph_.AddNode(kTextSink, "sink", 0, 0);
    graph_.AddNode("merge.join", "join", 0, 0);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // connection is only recorded here.
    EXPECT_TRUE(graph_.Connect("a", "out", "sink", "text").has_value());
    EXPECT_TRUE(graph_.Connect("b", "out", "sink", "json").has_value());
    // Built once both connections exist; a connection added later by a test would not be in it.
    connections_ = NodeInvocation::ConnectionsByInput(graph_);
  }

  const NodeModel& Sink() const { return *graph_.FindNode("sink"); }

  std::shared_ptr<NodeRegistry> registry_;
  GraphModel graph_;
  NodeInvocation::InputConnections connections_;
};

TEST_F(NodeInvocationTest, ConnectionsByInputKeyTheirTargets) {
  ASSERT_EQ(connections_.size(), 2u);
  // The key is the receiving node and port, and the value tells where the input comes from.
  EXPECT_EQ(connections_.at(PortKey{"sink", "text"}).FromNode, "a");
  EXPECT_EQ(connections_.at(PortKey{"sink", "json"}).FromNode, "b");
  // Comparing addresses proves that the graph's own node is returned and not a copy.
  EXPECT_EQ(&NodeInvocation::RequireNode(graph_, "sink"), &Sink());
  try {
    NodeInvocation::RequireNode(graph_, "ghost");
    FAIL() << "no error";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "No node 'ghost' exists in the graph.");
  }
}

TEST_F(NodeInvocationTest, GatherFromDequeuedCoercesAndSkipsWhatItMay) {
  // The payload is a JSON string, so the text port has to receive abc without its quotes.
  const Message text{Json(R"("abc")"), Tagged("a")};
  const Message json{Json(R"({"k": 1.50})"), Tagged("b")};
  const std::string missingText =
      "Input port 'json' of node 'sink' is connected from 'b.out', which produced no value.";

  // With both flags off, each connected input must have a message. The one offered for spare is
  // dropped because no connection leads there.
  NodeInvocation::InputMessages both = NodeInvocation::GatherFromDequeued(
      connections_, Sink(), {{"text", text}, {"json", json}, {"spare", json}}, false, false);
  ASSERT_EQ(both.size(), 2u);  // the unconnected port is never gathered
  EXPECT_EQ(both.at("text").Payload, Value("abc"));
  // Coercion replaces the payload only; the metadata is passed on as it was.
  EXPECT_TRUE(both.at("text").Metadata.SameAs(text.Metadata));
  EXPECT_EQ(both.at("json"), json);

  try {
    NodeInvocation::GatherFromDequeued(connections_, Sink(), {{"text", text}}, false, false);
    FAIL() << "no error";
  } catch (const InvalidOperationError& error) {
    EXPECT_EQ(error.what(), missingText);
  }
  // Either flag alone lets the missing json input be skipped, and the map then holds just the text
  // input.
  EXPECT_EQ(NodeInvocation::GatherFromDequeued(connections_, Sink(), {{"text", text}}, true, false).size(), 1u);
  EXPECT_EQ(NodeInvocation::GatherFromDequeued(connections_, Sink(), {{"text", text}}, false, true).size(), 1u);
  try {
    // The second flag still needs at least one value. With none at all, the error names the first
    // connected port, text.
    NodeInvocation::GatherFromDequeued(connections_, Sink(), {}, false, true);
    FAIL() << "no error";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Input port 'text' of node 'sink' is connected from 'a.out', which produced no value.");
  }
}

TEST_F(NodeInvocationTest, GatherInputsReadsRootValuesOfTheStore) {
  PortValueStore store;
  // Recorded inside an iteration of loop L. Gathering from the store looks only under the root, so
  // this value stays invisible to it.
  store.Record("b", "out", Correlation::Of({{"L", LoopFrame{"i", 0}}}, std::nullopt), Message{Value(1), {}});
  const std::string missingA =
      "Input port 'text' of node 'sink' is connected from 'a.out', which produced no value.";
  // Nothing under the root: a tolerant node fails for its first missing port.
  try {
    // The last argument makes the node tolerant: it may lack some inputs, but not all of them.
    NodeInvocation::GatherInputs(connections_, Sink(), store, true);
    FAIL() << "no error";
  } catch (const InvalidOperationError& error) {
    EXPECT_EQ(error.what(), missingA);
  }
  // The same output can hold values under several correlations; this one does not replace the loop
  // value, it adds the root value that gathering finds.
  store.Record("b", "out", Correlation::Root(), Message{Value(std::int32_t{7}), {}});
  const NodeInvocation::InputMessages tolerant = NodeInvocation::GatherInputs(connections_, Sink(), store, true);
  ASSERT_EQ(tolerant.size(), 1u);
  EXPECT_EQ(tolerant.at("json").Payload, Value(std::int32_t{7}));
  // Without tolerance the missing text input is an error, although json is now there.
  EXPECT_THROW(NodeInvocation::GatherInputs(connections_, Sink(), store, false), InvalidOperationError);

  store.Record("a", "out", Correlation::Root(), Message{Value(std::int32_t{3}), {}});
  const NodeInvocation::InputMessages all = NodeInvocation::GatherInputs(connections_, Sink(), store, false);
  EXPECT_EQ(all.at("text").Payload, Value("3"));  // coerced for the text port
}

TEST_F(NodeInvocationTest, ConsumedMetadataTakesInputsThenEachReferenceOnce) {
  NodeModel& join = *graph_.FindNode("join");
  // Parameters are walked in ordinal name order (gatherBy, inputCount, policy), not in the type's order.
  join.SetParameter("policy", "{{a.out}} {{c.out}} {{ghost.out}}");
  // The two references stand in the reverse order of those in policy, so the result shows which
  // parameter was walked first.
  join.SetParameter("gatherBy", "{{c.out}}{{a.out}}");
  // A parameter without a value contributes no references and must not fail the walk.
  join.SetParameter("inputCount", std::nullopt);
  PortValueStore store;
  store.Record("a", "out", Correlation::Root(), Message{Value(1), Tagged("ref-a")});
  store.Record("c", "out", Correlation::Root(), Message{Value(2), Tagged("ref-c")});
  // Listed in reverse on purpose: the inputs are still consumed in the order of their names.
  const NodeInvocation::InputMessages inputs{{"in2", Message{Value(3), Tagged("in2")}},
                                             {"in1", Message{Value(4), Tagged("in1")}}};
  std::vector<std::string> tags;
  for (const MessageMetadata& metadata : NodeInvocation::ConsumedMetadata(join, inputs, store)) {
    tags.push_back(TagOf(metadata));
  }
  // After in1 and in2, gatherBy yields c and then a. In policy both were already seen, and ghost
  // has no recorded value, so nothing more is added.
  EXPECT_EQ(tags, (std::vector<std::string>{"in1", "in2", "ref-c", "ref-a"}));
}

TEST_F(NodeInvocationTest, TheSchedulerReadsReferencesInTheLoopFramesOfTheOutput) {
  NodeModel& sink = *graph_.FindNode("sink");
  // Two output references and one variable; the variable has no message behind it and so adds no
  // metadata.
  sink.SetParameter("key", "{{a.out}}/{{c.out}}/{{var.x}}");
  const Correlation outer = Correlation::Of({{"L", LoopFrame{"i", 1}}}, std::nullopt);
  // The activation runs inside M, which is nested in L. Its L frame equals the one in outer, so
  // dropping the M frame gives exactly the key under which the outer values are stored.
  const Correlation activation = Correlation::Of({{"L", LoopFrame{"i", 1}}, {"M", LoopFrame{"j", 0}}}, std::nullopt);
  PortValueStore store;
  store.Record("a", "out", Correlation::Root(), Message{Value("a-root"), Tagged("a-root")});
  store.Record("a", "out", outer, Message{Value("a-outer"), Tagged("a-outer")});
  store.Record("c", "out", Correlation::Root(), Message{Value("c-root"), Tagged("c-root")});
  // A trap: c also has a value under the outer frames, but c lies in no loop, so its root value
  // must be taken and not the most specific one.
  store.Record("c", "out", outer, Message{Value("c-outer"), Tagged("c-outer")});
  // a's output lies in loop L; c's at the top level.
  const FixedLoopSets loops({{PortKey{"a", "out"}, LoopScope{"L"}}});
  const auto variables = std::make_shared<DictionaryVariableSource>(DictionaryVariableSource::Map{{"x", "X"}});

  std::vector<std::string> tags;
  // The activation is cut down to the loops that contain the referenced output. For a that leaves
  // L and finds a-outer; for c nothing is left, which is the root.
  for (const MessageMetadata& metadata : NodeInvocation::ConsumedMetadata(sink, {}, store, activation, loops)) {
    tags.push_back(TagOf(metadata));
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"a-outer", "c-root"}));

  // Parameters follow the same frame rule as the metadata, so the text a node sees and the
  // metadata it consumes stem from the same messages.
  const ParameterValues resolved = NodeInvocation::ResolveParameters(sink, store, variables, activation, loops);
  EXPECT_EQ(resolved, (ParameterValues{{"key", "a-outer/c-root/X"}}));

  // A context without frames reads each reference at the root, so a now gives a-root.
  const ParameterValues atRoot = NodeInvocation::Resolve(sink, ResolutionContext{&store, variables, {}});
  EXPECT_EQ(atRoot, (ParameterValues{{"key", "a-root/c-root/X"}}));

  // A parameter without a value keeps its key and stays without a value; it does not turn into an
  // empty string.
  sink.SetParameter("key", std::nullopt);
  EXPECT_EQ(NodeInvocation::Resolve(sink, ResolutionContext{&store, variables, {}}),
            (ParameterValues{{"key", std::nullopt}}));
  // b has recorded nothing. Resolving fails on such a reference, while collecting consumed
  // metadata just passes over it, as with ghost in the test before.
  sink.SetParameter("key", "{{b.out}}");
  EXPECT_THROW(NodeInvocation::Resolve(sink, ResolutionContext{&store, variables, {}}), TemplateResolutionException);
}

TEST(NodeInvocation, WrapResultStampsOutputsWithTheMergedMetadata) {
  const MetadataReducers reducers(std::make_shared<MonotonicMessageIdSource>());
  const MessageMetadata input = MessageMetadata()
                                    .With("msg:id", MessageId{"m5", {}})
                                    .With("loop:L", LoopFrame{"i", 2})
                                    .With("custom", Value("theirs"))
                                    .With("other", Value("x"));
  // The node tries to set loop and message keys itself; these belong to the engine, and only
  // custom may get through.
  const MessageMetadata own = MessageMetadata()
                                  .With("loop:L", LoopFrame{"forged", 9})
                                  .With("msg:id", MessageId{"m99", {}})
                                  .With("msg:seq", Value(std::int64_t{4}))
                                  .With("custom", Value("mine"));
  NodeResult result;
  // The second and third messages bring no metadata of their own, so what they carry afterwards
  // comes from the merged input alone.
  result.Outputs = {{"a", {Message{Value(1), own}, Message{Value(2), {}}}}, {"b", {Message{Value(3), {}}}}};
  result.Warnings = std::vector<std::string>{"careful"};

  const NodeResult wrapped = NodeInvocation::WrapResult(result, {input}, reducers);
  ASSERT_EQ(wrapped.Outputs.size(), 2u);
  EXPECT_EQ(wrapped.Warnings, result.Warnings);
  const Message& first = wrapped.Outputs.at("a")[0];
  EXPECT_EQ(first.Payload, Value(1));
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.Metadata.Entries()) keys.push_back(key);
  // Merged keys keep their places and the node's value for custom is written into its existing
  // place. The msg:seq of the node is gone, not appended.
  EXPECT_EQ(keys, (std::vector<std::string>{"msg:id", "loop:L", "custom", "other"}));
  // With a single input its id lives on; neither the node's m99 nor a newly minted id takes its
  // place.
  EXPECT_EQ(std::get<MessageId>(*first.Metadata.Find("msg:id")).Id, "m5");
  EXPECT_EQ(std::get<LoopFrame>(*first.Metadata.Find("loop:L")), (LoopFrame{"i", 2}));
  EXPECT_EQ(std::get<Value>(*first.Metadata.Find("custom")), Value("mine"));
  // Every message of the result carries the same merged metadata under its own keys.
  EXPECT_EQ(std::get<LoopFrame>(*wrapped.Outputs.at("b")[0].Metadata.Find("loop:L")), (LoopFrame{"i", 2}));

  const NodeResult failed = NodeResult::Failure("broken");
  const NodeResult passed = NodeInvocation::WrapResult(failed, {input}, reducers);
  // A failure has no messages to stamp and comes back equal to what went in.
  EXPECT_EQ(passed, failed);
  EXPECT_TRUE(passed.Outputs.empty());
}

TEST(NodeInvocation, CombineDropsReservedKeysOfTheNode) {
  const MessageMetadata merged = MessageMetadata().With("msg:id", MessageId{"m1", {}}).With("k", Value("merged"));
  // The rows mix whole reserved names, such as parts, with names reserved by their prefix, such as
  // scope:s.
  const MessageMetadata own = MessageMetadata()
                                  .With("scope:s", Value("x"))
                                  .With("parts", Value("x"))
                                  .With("merge:partial", Value("x"))
                                  .With("Loop:x", Value("kept"))
                                  .With("k", Value("own"));
  const MessageMetadata combined = NodeInvocation::Combine(merged, own);
  std::vector<std::string> keys;
  for (const auto& [key, value] : combined.Entries()) keys.push_back(key);
  // The match is case-sensitive, so Loop:x is an ordinary key and is kept. It is appended after
  // the merged keys, while k only changes its value in place.
  EXPECT_EQ(keys, (std::vector<std::string>{"msg:id", "k", "Loop:x"}));
  EXPECT_EQ(std::get<Value>(*combined.Find("k")), Value("own"));
}

TEST(PortCoercion, TextPortsReceiveTheJsonText) {
  const PortDescriptor text{.Name = "t", .Kind = PortKind::Text};
  // Parsed JSON keeps its source text, spaces and number forms included, except that a string
  // loses its quotes and null becomes empty. Plain maps and lists are written anew in compact
  // form. Bytes become a quoted Base64 string, so here the quotes do remain.
  const struct {
    Value Payload;
    std::string Expected;
  } cases[] = {
      {Json(R"("abc")"), "abc"},
      {Json("1.50"), "1.50"},
      {Json("true"), "true"},
      {Json("null"), ""},
      {Json(R"({ "b" : 1.0, "a": [1e2] })"), R"({ "b" : 1.0, "a": [1e2] })"},
      {Value(ValueMap{{"a", Value(std::int32_t{1})}, {"b", Value(ValueList{Value(true)})}}), R"({"a":1,"b":[true]})"},
      {Value(2.5), "2.5"},
      {Value(Bytes{1, 2, 3}), "\"AQID\""},
  };
  for (const auto& c : cases) {
    const MessageMetadata metadata = Tagged("kept");
    // The kind of the port alone decides on the coercion; whether the port is required or
    // connected plays no part.
    const Message coerced = PortCoercion::ForInput(text, Message{c.Payload, metadata});
    EXPECT_EQ(coerced.Payload, Value(c.Expected)) << c.Expected;
    EXPECT_TRUE(coerced.Metadata.SameAs(metadata));
  }
}

TEST(PortCoercion, OtherPortsAndTextPayloadsPassUnchanged) {
  const PortDescriptor json{.Name = "j", .Kind = PortKind::Json};
  const PortDescriptor text{.Name = "t", .Kind = PortKind::Text};
  const Message structured{Json(R"({"a":1})"), Tagged("x")};
  // A Json port takes structured payloads as they are, without a round trip through text.
  EXPECT_EQ(PortCoercion::ForInput(json, structured), structured);
  const Message plain{Value("as is"), Tagged("x")};
  EXPECT_EQ(PortCoercion::ForInput(text, plain), plain);
  // An absent payload stays absent, unlike a JSON null, which becomes an empty string on a text
  // port.
  const Message absent{Value(), Tagged("x")};
  EXPECT_EQ(PortCoercion::ForInput(text, absent), absent);
  // A payload the payload JSON writer refuses fails the coercion.
  EXPECT_THROW(PortCoercion::ForInput(text, Message{Value(std::nan("")), {}}), json::JsonException);
}

}  // namespace
}  // namespace quorb
