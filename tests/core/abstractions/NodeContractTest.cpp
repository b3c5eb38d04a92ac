// The node contract: port-kind compatibility, descriptors, defaults, factories, results and scope operations.
#include "core/abstractions/ExactlyOneViolationException.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/NodeFactory.h"
#include "core/abstractions/UnknownNodeTypeException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorb {
namespace {

// Checks the node contract from the outside: which port kinds connect, how descriptors compare and
// derive values, what a node gets when it overrides nothing optional, and how results and scope
// handles behave. PlainNode supplies the defaults test and the factory test; its static
// construction counter is shared between them, so the factory test resets it first. CountingHandle
// counts releases, which shows who owns the process handle at each step of a ScopeOp::Open's life:
// the operation until it is disposed, or the engine once the flag is cleared.
TEST(NodeContract, PortKindCompatibilityTable) {
  using K = PortKind;
  // Rows: source; columns: target Text, Json, Binary, Path.
  const struct {
    // The relation is not symmetric, so source and target must not be swapped: Binary may feed
    // Json but Json may not feed Binary, and likewise for Path and Json.
    K source;
    bool toText, toJson, toBinary, toPath;
  } rows[] = {
      {K::Text, true, true, false, false},
      {K::Json, true, true, false, false},
      {K::Binary, false, true, true, false},
      {K::Path, false, true, false, true},
  };
  for (const auto& row : rows) {
    // The four expectations below are the same lines for each row, so the trace is what names the
    // failing source kind.
    SCOPED_TRACE(PortKindName(row.source));
    EXPECT_EQ(IsCompatible(row.source, K::Text), row.toText);
    EXPECT_EQ(IsCompatible(row.source, K::Json), row.toJson);
    EXPECT_EQ(IsCompatible(row.source, K::Binary), row.toBinary);
    EXPECT_EQ(IsCompatible(row.source, K::Path), row.toPath);
  }
}

TEST(NodeContract, ExactlyOneOnSuccessAndRecordEquality) {
  // Exactly one needs both bounds to be 1. With MinBurst 0 the port may stay silent, and with
  // MaxBurst 2 it may emit twice, so either one alone breaks the promise.
  EXPECT_TRUE((PortDescriptor{.Name = "o", .MaxBurst = 1, .MinBurst = 1}.IsExactlyOneOnSuccess()));
  EXPECT_FALSE((PortDescriptor{.Name = "o", .MaxBurst = 1, .MinBurst = 0}.IsExactlyOneOnSuccess()));
  EXPECT_FALSE((PortDescriptor{.Name = "o", .MaxBurst = 2, .MinBurst = 1}.IsExactlyOneOnSuccess()));

  const PortDescriptor a{"in", PortKind::Json, true, 3, true, 1};
  PortDescriptor b = a;
  EXPECT_EQ(a, b);
  // Equal descriptors must hash equally, or an unordered container would miss an entry that
  // compares equal to the key.
  EXPECT_EQ(std::hash<PortDescriptor>{}(a), std::hash<PortDescriptor>{}(b));
  b.Name = "In";  // names compare ordinally
  EXPECT_NE(a, b);

  // With no editor given, the kind decides: Json gets Multiline, Path gets Path, Binary falls back
  // to Text. The last case sets Secret on a Json parameter, and the explicit choice wins over
  // Multiline.
  EXPECT_EQ((ParameterDescriptor{.Name = "p", .Kind = PortKind::Json}.EffectiveEditor()), ParameterEditor::Multiline);
  EXPECT_EQ((ParameterDescriptor{.Name = "p", .Kind = PortKind::Path}.EffectiveEditor()), ParameterEditor::Path);
  EXPECT_EQ((ParameterDescriptor{.Name = "p", .Kind = PortKind::Binary}.EffectiveEditor()), ParameterEditor::Text);
  EXPECT_EQ((ParameterDescriptor{.Name = "p", .Kind = PortKind::Json, .Editor = ParameterEditor::Secret}
                 .EffectiveEditor()),
            ParameterEditor::Secret);
}

// Overrides none of the optional operations.
class PlainNode : public INode {
public:
  // Shared by all PlainNode objects and never reset by the class itself. It counts default
  // constructions; a copy would not raise it.
  inline static int constructed = 0;
  PlainNode() { ++constructed; }
  NodeDescriptor Descriptor() const override { return {"test.plain", "Plain", "Does nothing.", "Test", "icon"}; }
  // One required and one optional port, so a default that ignored Required would show up as an
  // extra port in the activation policy.
  std::vector<PortDescriptor> Inputs() const override {
    return {{.Name = "a", .Required = true}, {.Name = "b", .Required = false}};
  }
  std::vector<PortDescriptor> Outputs() const override { return {{.Name = "out", .MinBurst = 1}}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {{.Name = "p", .Default = "1"}}; }
  // Echoes the payload of "a" to "out", which lets a test follow a value from input to output. The
  // stop token is ignored because nothing here waits.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    return NodeResult{.Outputs = NodeResult::One("out", input.Payload("a"))};
  }
};

TEST(NodeContract, DefaultsOfOptionalOperations) {
  PlainNode node;
  // The default policy waits for required inputs: out of "a" and "b" only "a" is listed. The
  // parameter value passed in has no effect on that.
  const ActivationPolicy policy = node.ActivationFor(node.Inputs(), {{"p", "x"}});
  EXPECT_EQ(policy.Kind, ActivationKind::AllOf);
  EXPECT_EQ(policy.Ports, std::vector<std::string>{"a"});
  EXPECT_TRUE(policy.AfterPorts.empty());
  EXPECT_FALSE(policy.TolerateMissing);
  EXPECT_TRUE(node.RoutingOutputs().empty());
  EXPECT_TRUE(node.ScatterOutputs().empty());
  EXPECT_FALSE(node.Timer().has_value());
  EXPECT_EQ(node.OnError(), OnError::Stop);
  EXPECT_EQ(node.RetryCount(), 0);

  // Both ports stay listed, and TolerateMissing tells this policy apart from the required form.
  const ActivationPolicy optional = ActivationPolicy::AllOfOptional({"x", "y"});
  EXPECT_EQ(optional.Ports, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(optional.TolerateMissing);
  // Neither descriptor sets Required, so both ports count as optional and the filter leaves an
  // empty list.
  EXPECT_TRUE(ActivationPolicy::AllOfRequired({{.Name = "u"}, {.Name = "v"}}).Ports.empty());
}

TEST(NodeContract, FactoryBuildsDefinitionOnceAndFreshInstances) {
  // Other tests construct PlainNode in the same process, so without this reset the exact count
  // below would depend on test order.
  PlainNode::constructed = 0;
  const NodeFactory<PlainNode> factory;
  // Constructing the factory creates one node to read its definition, before any call to Create.
  EXPECT_EQ(PlainNode::constructed, 1);
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.TypeId(), "test.plain");
  EXPECT_EQ(definition.Inputs.size(), 2u);
  EXPECT_EQ(definition.Parameters.at(0).Default, "1");
  // Comparing addresses, not contents, proves that the definition is kept and handed out by
  // reference instead of being rebuilt.
  EXPECT_EQ(&factory.Definition(), &definition);
  EXPECT_EQ(definition, NodeDefinition::FromNode(PlainNode()));

  auto first = factory.Create();
  auto second = factory.Create();
  // Both instances are still alive here, so different addresses really mean different nodes and
  // not reused memory.
  EXPECT_NE(first.get(), second.get());
  NodeExecutionInput input;
  input.Inputs.emplace("a", Message{Value("hi"), MessageMetadata::Empty()});
  const NodeResult result = first->ExecuteAsync(input, {});
  EXPECT_EQ(result.Outputs.at("out").at(0).Payload, Value("hi"));
  // A port without a consumed message yields the absent value, not an error.
  EXPECT_TRUE(input.Payload("b").IsAbsent());
}

TEST(NodeContract, ResultFactories) {
  // A failure carries its text in Error and no outputs. Warnings stay unset, which is distinct
  // from an empty list.
  const NodeResult failure = NodeResult::Failure("closesScope is required");
  EXPECT_EQ(failure.Status, NodeStatus::Failed);
  EXPECT_TRUE(failure.Outputs.empty());
  EXPECT_EQ(failure.Error, "closesScope is required");
  EXPECT_EQ(failure.ScopeOp, nullptr);
  EXPECT_FALSE(failure.Warnings.has_value());

  // Each value becomes a list holding one message with empty metadata, so "b" maps to a single
  // message with the int32 value 2.
  const NodeResult success = NodeResult::Success({{"a", Value("x")}, {"b", Value(std::int32_t{2})}});
  EXPECT_EQ(success.Status, NodeStatus::Success);
  EXPECT_FALSE(success.Error.has_value());
  ASSERT_EQ(success.Outputs.size(), 2u);
  for (const auto& [port, messages] : success.Outputs) {
    // Stops the test before indexing, since messages[0] on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(messages.size(), 1u) << port;
    EXPECT_TRUE(messages[0].Metadata.SameAs(MessageMetadata::Empty()));
  }
  EXPECT_EQ(success.Outputs.at("b")[0].Payload, Value(std::int32_t{2}));

  const NodeOutputs one = NodeResult::One("out", Value("p"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.at("out"), (std::vector<Message>{Message{Value("p"), MessageMetadata::Empty()}}));

  // The same address twice shows one shared empty result, not a new object per call.
  EXPECT_EQ(&NodeResult::Empty(), &NodeResult::Empty());
  EXPECT_EQ(NodeResult::Empty().Status, NodeStatus::Success);
  EXPECT_TRUE(NodeResult::Empty().Outputs.empty());

  // WithWarning returns a changed copy. Clearing the warnings of that copy must give back the
  // original, which proves that no other member was altered.
  const NodeResult warned = success.WithWarning("careful");
  EXPECT_EQ(warned.Warnings, std::vector<std::string>{"careful"});
  NodeResult unwarned = warned;
  unwarned.Warnings.reset();
  EXPECT_EQ(unwarned, success);
  EXPECT_FALSE(success.Warnings.has_value());
}

class CountingHandle : public IProcessHandle {
public:
  int disposed = 0;
  bool failDispose = false;
  void KillTreeAsync(std::chrono::milliseconds, KillStrategy, std::stop_token) override {}
  void Dispose() override {
    // Counted before the throw, so a failed release still shows up as an attempt.
    ++disposed;
    if (failDispose) throw std::runtime_error("reap failed");
  }
};

TEST(NodeContract, ScopeOpenDisposesItsHandleAtMostOnce) {
  auto handle = std::make_shared<CountingHandle>();
  {
    // The inner block ends the life of the operation, so its destructor has run by the time the
    // count is checked again.
    ScopeOp::Open open(ScopeMarker{"s", 42, "abc"}, handle, "graceful", 10);
    EXPECT_TRUE(open.OwnsHandle);
    // The first call releases the handle and clears OwnsHandle; the second sees the cleared flag
    // and does nothing.
    open.Dispose();
    open.Dispose();
    EXPECT_FALSE(open.OwnsHandle);
    EXPECT_EQ(handle->disposed, 1);
  }
  EXPECT_EQ(handle->disposed, 1);  // the destructor found nothing left to release

  // Taken over by the engine: neither Dispose nor the destructor touches the handle.
  auto taken = std::make_shared<CountingHandle>();
  {
    ScopeOp::Open open(ScopeMarker{"s", 0, ""}, taken, "force", 0);
    // Clearing the flag is how ownership moves away; from then on the new owner has to release the
    // handle.
    open.OwnsHandle = false;
    open.Dispose();
  }
  EXPECT_EQ(taken->disposed, 0);

  // Dropped without being taken over or disposed: released once, a failing release swallowed.
  auto dropped = std::make_shared<CountingHandle>();
  // The release now fails inside a destructor. An exception leaving it would end the process, so
  // the error has to be swallowed there.
  dropped->failDispose = true;
  { NodeResult result{.Outputs = NodeResult::One("out", Value("id")),
                      .ScopeOp = std::make_shared<ScopeOp::Open>(ScopeMarker{"s", 0, ""}, dropped, "", 5)}; }
  EXPECT_EQ(dropped->disposed, 1);

  // An explicit Dispose passes the handle's error on, and still never disposes twice.
  auto failing = std::make_shared<CountingHandle>();
  failing->failDispose = true;
  ScopeOp::Open open(ScopeMarker{"s", 0, ""}, failing, "", 5);
  EXPECT_THROW(open.Dispose(), std::runtime_error);
  // The failed first attempt has already given up ownership, so this call neither throws nor
  // reaches the handle, and the count stays at 1.
  open.Dispose();
  EXPECT_EQ(failing->disposed, 1);

  const ScopeOp::Close close("s");
  EXPECT_EQ(close.ScopeId, "s");
}

TEST(NodeContract, ErrorTexts) {
  const UnknownNodeTypeException unknown("x.y");
  EXPECT_STREQ(unknown.what(), "No node is registered for typeId 'x.y'.");
  EXPECT_EQ(unknown.TypeId(), "x.y");
  // The text is compared in full, including the count of 2, so a change of wording has to be made
  // here too.
  const ExactlyOneViolationException violation("n1", "out", 2);
  EXPECT_STREQ(violation.what(),
               "Node 'n1' output 'out' is exact-one-on-success but emitted 2 message(s) on a successful activation "
               "(expected exactly 1).");
  EXPECT_EQ(violation.Count(), 2);
}

}  // namespace
}  // namespace quorb
