// ExecutorHarness: extra node types for engine tests, event descriptions, a fake debugger, the harness itself.
#include "tests/core/execution/ExecutorHarness.h"

#include "core/builtins/ParameterText.h"
#include "core/common/NumberText.h"
#include "core/concurrency/Cancellation.h"
#include "core/dataflow/PayloadText.h"

#include <algorithm>
#include <future>
#include <random>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorb::testkit {

namespace {

// Builds small graphs of scripted nodes, runs them on a real executor and worker pool, and turns
// what happened into lines of text a test can compare. The node types share one probe, one latch
// and, for MeetNode, one meeting, so a test can record, hold and line up their bodies. A test adds
// nodes, connects them and calls Run or RunBounded; the subscription made in the constructor
// gathers events under eventsMutex_, and the RunRecord carries a copy. WaitForEvent and LinesOf
// search the text from Describe, so a change to its wording changes what they find.
PortDescriptor JsonIn(std::string name) {
  return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json, .Required = true};
}

// The arguments come minimum first, while the initializer names MaxBurst first because designated
// initializers must follow the order of declaration. A pair of 0, 1 therefore means that a result
// may leave the port empty.
PortDescriptor JsonOut(std::string name, std::int32_t minBurst, std::int32_t maxBurst) {
  return PortDescriptor{
      .Name = std::move(name), .Kind = PortKind::Json, .Required = true, .MaxBurst = maxBurst, .MinBurst = minBurst};
}

// Leaving out the default gives a descriptor with no default at all, which differs from passing an
// empty string.
ParameterDescriptor Text(std::string name, std::optional<std::string> defaultValue = std::nullopt) {
  return ParameterDescriptor{.Name = std::move(name), .Default = std::move(defaultValue)};
}

NodeResult One(std::string port, Value payload) {
  NodeResult result;
  result.Outputs = NodeResult::One(std::move(port), std::move(payload));
  return result;
}

// The common shape of the harness's node types: a descriptor in the "Test" category and a probe record.
class HarnessNode : public INode {
public:
  HarnessNode(std::string_view typeId, std::shared_ptr<KitProbe> probe, std::shared_ptr<Latch> latch)
      : typeId_(typeId), probe_(std::move(probe)), latch_(std::move(latch)) {}
  NodeDescriptor Descriptor() const override { return {typeId_, typeId_, "A node type of the engine tests.", "Test", "test"}; }

protected:
  // The record reads type id, colon, key. A node without a key still records, as its type id
  // followed by a bare colon.
  void Record(const NodeExecutionInput& input) const {
    probe_->Record(typeId_ + ":" + std::string(ParameterOr(input.Parameters, "key", "")));
  }

  std::string typeId_;
  std::shared_ptr<KitProbe> probe_;
  std::shared_ptr<Latch> latch_;
};

// Passes its input on unchanged after writing the pieces of its lines parameter to standard
// output, one Write for each piece.
class EchoNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {JsonIn("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key"), Text("lines", "")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    std::string_view lines = ParameterOr(input.Parameters, "lines", "");
    // For "a||b" this writes a, an empty line and b; for "a|" it writes just a, because the empty
    // rest ends the loop.
    while (!lines.empty()) {
      const std::size_t bar = lines.find('|');
      input.Output->Write(OutputStream::StdOut, lines.substr(0, bar));
      // Without the npos case the sum would wrap to 0, lines would stay the same and the loop
      // would not end.
      lines = bar == std::string_view::npos ? std::string_view() : lines.substr(bar + 1);
    }
    return One("out", input.Payload("in"));
  }
};

// A source that scatters the integers 0 to count - 1 as separate messages; a count of 3 gives 0, 1
// and 2. A count that is no number falls back to 2.
class SplitNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("parts", 0, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key"), Text("count", "2")}; }
  std::vector<std::string> ScatterOutputs() const override { return {"parts"}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    const std::int32_t count = TryParseInt32(ParameterOr(input.Parameters, "count", "2")).value_or(2);
    NodeResult result;
    // Indexing creates the port's list before the loop, so a count of 0 still returns "parts",
    // with no messages in it.
    auto& parts = result.Outputs["parts"];
    for (std::int32_t i = 0; i < count; ++i) parts.push_back(Message{Value(i), MessageMetadata::Empty()});
    return result;
  }
};

// Holds back one chosen payload and lets others through. Fed by a SplitNode with hold at 0, the
// activation for 0 waits at the latch while those for 1 and up finish, which gives a test a known
// order of completion.
class LatchNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {JsonIn("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key"), Text("hold", "0")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override {
    Record(input);
    const Value payload = input.Payload("in");
    const std::int32_t hold = TryParseInt32(ParameterOr(input.Parameters, "hold", "0")).value_or(0);
    // The payload kind is tested before AsInt32, so a text payload passes straight through. Wait
    // answers false when a stop came while the latch was still closed, and that becomes a
    // cancellation instead of a result.
    if (payload.Kind() == ValueKind::Int32 && payload.AsInt32() == hold && !latch_->Wait(cancellation)) {
      throw OperationCanceledError();
    }
    return One("out", payload);
  }
};

// Stands for a body that does not react to cancellation: it ignores its token and waits until the
// latch opens. A test that uses it must open the latch, or leave that to the harness destructor.
class StubbornNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    latch_->Wait();
    return One("out", Value("late"));
  }
};

// Returns two messages on a port declared with a burst of exactly 1, so its result breaks its own
// declaration. The optional input lets it be used with or without a predecessor.
class TwiceNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override {
    return {PortDescriptor{.Name = "in", .Kind = PortKind::Json, .Required = false}};
  }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    NodeResult result;
    result.Outputs["out"] = {Message{Value("one"), MessageMetadata::Empty()},
                             Message{Value("two"), MessageMetadata::Empty()}};
    return result;
  }
};

// Sleeps for a random time so that parallel activations finish in changing order.
class JitterNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {JsonIn("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override {
    return {Text("key"), Text("maxMicros", "400"), Text("value")};
  }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    // A negative maxMicros becomes 0, since the distribution below needs its lower bound not to
    // exceed its upper one.
    const std::int32_t most =
        std::max(0, TryParseInt32(ParameterOr(input.Parameters, "maxMicros", "400")).value_or(400));
    // One generator per thread: bodies running in parallel share no generator state and need no
    // lock. The random seed makes the delays differ from run to run.
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<std::int32_t>(0, most)(random)));
    const std::string value(ParameterOr(input.Parameters, "value", ""));
    // An empty value means pass the input through; any other text replaces the payload.
    return One("out", value.empty() ? input.Payload("in") : Value(value));
  }
};

// Gives the same two messages as TwiceNode, but from a port whose declared minimum is 0 and
// without an input.
class PairNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 0, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    NodeResult result;
    result.Outputs["out"] = {Message{Value("one"), MessageMetadata::Empty()},
                             Message{Value("two"), MessageMetadata::Empty()}};
    return result;
  }
};

// Takes kWideInputs required inputs and reports what arrived on each as one text, such as "in1=a
// in2=b " with a space after every entry. The order is the one in which input.Inputs iterates.
class WideNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override {
    std::vector<PortDescriptor> ports;
    for (std::int32_t k = 1; k <= kWideInputs; ++k) ports.push_back(JsonIn("in" + std::to_string(k)));
    return ports;
  }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    std::string seen;
    for (const auto& [port, message] : input.Inputs) seen += port + "=" + PayloadText::Of(message.Payload) + " ";
    NodeResult result;
    result.Outputs = NodeResult::One("out", Value(seen));
    return result;
  }
};

// Asks for failures to be handled as OnError::Error while declaring no port but "out", and then
// fails every time.
class ErrorlessNode final : public HarnessNode {
public:
  using HarnessNode::HarnessNode;
  std::vector<PortDescriptor> Inputs() const override { return {JsonIn("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key")}; }
  // The enum needs its namespace here, because inside the class the plain name OnError means this
  // method.
  quorb::OnError OnError() const override { return quorb::OnError::Error; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    return NodeResult::Failure("no error output");
  }
};

// A rendezvous: each body waits until its group of count arrivals is complete, so success proves
// that the bodies ran at the same time. Arrivals are counted in the one Meeting that all these
// nodes of a harness share.
class MeetNode final : public HarnessNode {
public:
  MeetNode(std::string_view typeId, std::shared_ptr<KitProbe> probe, std::shared_ptr<Latch> latch,
           std::shared_ptr<Meeting> meeting)
      : HarnessNode(typeId, std::move(probe), std::move(latch)), meeting_(std::move(meeting)) {}
  std::vector<PortDescriptor> Inputs() const override { return {JsonIn("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonOut("out", 1, 1)}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {Text("key"), Text("count", "2")}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override {
    Record(input);
    const std::int64_t count = TryParseInt32(ParameterOr(input.Parameters, "count", "2")).value_or(2);
    std::unique_lock lock(meeting_->Mutex);
    const std::int64_t me = ++meeting_->Arrivals;
    // Rounds the arrival number up to the end of its group. With a count of 2, arrivals 1 and 2
    // both wait for 2, and arrivals 3 and 4 wait for 4, so a later group isn't satisfied by an
    // earlier one.
    const std::int64_t target = ((me - 1) / count + 1) * count;
    meeting_->Arrived.notify_all();
    // The wait gives up the mutex, which is what lets the next body arrive. A stop request also
    // satisfies the predicate, so the target is compared once more afterwards to tell a full group
    // from a cancelled wait.
    const bool met = meeting_->Arrived.wait_for(lock, std::chrono::seconds(10), [&] {
      return meeting_->Arrivals >= target || cancellation.stop_requested();
    }) && meeting_->Arrivals >= target;
    if (!met) return NodeResult::Failure("met too few");
    return One("out", input.Payload("in"));
  }

private:
  std::shared_ptr<Meeting> meeting_;
};

template <class T>
void RegisterHarnessNode(NodeRegistry& registry, std::string_view typeId, const std::shared_ptr<KitProbe>& probe,
                         const std::shared_ptr<Latch>& latch) {
  // The type id is copied into the closure because the factory outlives this call and a view might
  // not. Nodes made by it share the same probe and latch.
  registry.Register(std::make_shared<FunctionNodeFactory>(
      [typeId = std::string(typeId), probe, latch] { return std::make_unique<T>(typeId, probe, latch); }));
}

// These names appear in the "ended" lines of Describe. The switch has no default label, so a
// compiler can warn about an enumerator without a name.
const char* OutcomeName(ActivationOutcome outcome) {
  switch (outcome) {
    case ActivationOutcome::Completed:
      return "Completed";
    case ActivationOutcome::Failed:
      return "Failed";
    case ActivationOutcome::Retrying:
      return "Retrying";
    case ActivationOutcome::Canceled:
      return "Canceled";
    case ActivationOutcome::Abandoned:
      return "Abandoned";
  }
  return "?";
}

}  // namespace

void Latch::Open() {
  {
    // The flag changes under the mutex, so a waiter can't test it as false, miss the notification
    // and then sleep on.
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

// The result is the state of the latch, not of the token: an open latch gives true even if a stop
// was requested, and false means stopped while closed.
bool Latch::Wait(std::stop_token token) {
  std::unique_lock lock(mutex_);
  return opened_.wait(lock, token, [this] { return open_; });
}

bool Latch::Wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
  return true;
}

std::string RunRecord::ErrorText() const {
  // Rethrowing a null exception_ptr is undefined, so a run without an error has to leave here.
  if (!Error) return "";
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string Describe(const ExecutionEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NodeStarted>) {
          return "started " + e.NodeId;
        } else if constexpr (std::is_same_v<T, NodeCompleted>) {
          return "completed " + e.NodeId;
        } else if constexpr (std::is_same_v<T, NodeFailed>) {
          return "failed " + e.NodeId + ": " + e.Error;
        } else if constexpr (std::is_same_v<T, GraphCompleted>) {
          // Any status other than Success reads as Failed.
          return std::string("graph ") + (e.Result.Status == ExecutionStatus::Success ? "Success" : "Failed");
        } else if constexpr (std::is_same_v<T, NodeStatusReported>) {
          return "status " + e.NodeId + " " + e.Status;
        } else if constexpr (std::is_same_v<T, ScopeTeardownStarted>) {
          return "teardown " + e.ScopeId + " " + e.Reason;
        } else if constexpr (std::is_same_v<T, ScopeTeardownCompleted>) {
          return "torn down " + e.ScopeId;
        } else if constexpr (std::is_same_v<T, ScopeTeardownFailed>) {
          return "teardown failed " + e.ScopeId + ": " + e.Error;
        } else if constexpr (std::is_same_v<T, ActivationStarted>) {
          return "activation " + e.NodeId + " " + std::to_string(e.Activation) + " " + std::to_string(e.Attempt);
        } else if constexpr (std::is_same_v<T, NodeOutputReceived>) {
          // Text comes last because it is free text and may contain spaces.
          return "output " + e.NodeId + " " + std::to_string(e.Activation) + " " + e.Text;
        } else {
          // Takes whatever event type the branches above leave over, so a new type without these
          // fields fails to compile here. An example is "ended a 2 Failed: boom"; the part from
          // the colon on appears when the event has an error.
          std::string text = "ended " + e.NodeId + " " + std::to_string(e.Activation) + " " + OutcomeName(e.Outcome);
          if (e.Error) text += ": " + *e.Error;
          return text;
        }
      },
      event);
}

std::vector<std::string> LinesOf(const std::vector<ExecutionEvent>& events, std::string_view node) {
  const std::string name(node);
  std::vector<std::string> lines;
  for (std::string& line : Describe(events)) {
    // Matches the node as a whole word: "started a" by its end, "activation a 1 0" by the spaces
    // and "failed a: boom" by the colon. A node called ab is not taken for a.
    if (line.ends_with(" " + name) || line.find(" " + name + " ") != std::string::npos ||
        line.find(" " + name + ":") != std::string::npos) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Joins the port's messages from every completion of the node, in the order of the events. A
// completion without that port adds nothing.
std::vector<Message> CompletedMessages(const std::vector<ExecutionEvent>& events, std::string_view node,
                                       std::string_view port) {
  std::vector<Message> messages;
  for (const ExecutionEvent& event : events) {
    const auto* completed = std::get_if<NodeCompleted>(&event);
    if (completed == nullptr || completed->NodeId != node) continue;
    const auto found = completed->Result.Outputs.find(port);
    if (found != completed->Result.Outputs.end()) {
      messages.insert(messages.end(), found->second.begin(), found->second.end());
    }
  }
  return messages;
}

std::vector<std::string> Describe(const std::vector<ExecutionEvent>& events) {
  std::vector<std::string> lines;
  lines.reserve(events.size());
  for (const ExecutionEvent& event : events) lines.push_back(Describe(event));
  return lines;
}

bool FakeDebugger::ShouldPauseBefore(std::string_view nodeId) {
  std::lock_guard lock(mutex_);
  // Presence is all that counts, so setting the same breakpoint twice changes nothing.
  return std::find(breakpoints_.begin(), breakpoints_.end(), nodeId) != breakpoints_.end();
}

void FakeDebugger::OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) {
  {
    std::lock_guard lock(mutex_);
    pauses_.emplace_back(nodeId, inputs);
  }
  changed_.notify_all();
}

void FakeDebugger::SetBreakpoint(std::string nodeId) {
  std::lock_guard lock(mutex_);
  breakpoints_.push_back(std::move(nodeId));
}

// Here n is the total number of pauses recorded so far, not the number still to come: after one
// pause, waiting for the next takes 2. Pauses that came before the call count, and a timeout gives
// false.
bool FakeDebugger::WaitForPause(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pauses_.size() >= n; });
}

// Returns a copy made under the lock, so a test can read it while further pauses arrive.
std::vector<std::pair<std::string, DebugInputs>> FakeDebugger::Pauses() {
  std::lock_guard lock(mutex_);
  return pauses_;
}

// MakeKitRegistry receives probe_, so the probe must be initialized before the registry. Members
// initialize in the order the class declares them, whatever the order of this list.
ExecutorHarness::ExecutorHarness()
    : probe_(std::make_shared<KitProbe>()),
      latch_(std::make_shared<Latch>()),
      meeting_(std::make_shared<Meeting>()),
      registry_(MakeKitRegistry(probe_)),
      pool_(std::make_unique<WorkerPool>()) {
  RegisterHarnessNode<EchoNode>(*registry_, kEcho, probe_, latch_);
  RegisterHarnessNode<SplitNode>(*registry_, kSplit, probe_, latch_);
  RegisterHarnessNode<LatchNode>(*registry_, kLatch, probe_, latch_);
  RegisterHarnessNode<StubbornNode>(*registry_, kStubborn, probe_, latch_);
  RegisterHarnessNode<TwiceNode>(*registry_, kTwice, probe_, latch_);
  RegisterHarnessNode<ErrorlessNode>(*registry_, kErrorless, probe_, latch_);
  RegisterHarnessNode<WideNode>(*registry_, kWide, probe_, latch_);
  RegisterHarnessNode<PairNode>(*registry_, kPair, probe_, latch_);
  RegisterHarnessNode<JitterNode>(*registry_, kJitter, probe_, latch_);
  // MeetNode takes a fourth argument, so the template above can't build it. The closure holds
  // shared pointers instead of the harness itself.
  registry_->Register(std::make_shared<FunctionNodeFactory>([probe = probe_, latch = latch_, meeting = meeting_] {
    return std::make_unique<MeetNode>(kMeet, probe, latch, meeting);
  }));
  graph_ = std::make_unique<GraphModel>(registry_);
  // Built with the same registry as the graph, so the types a test adds are the ones the executor
  // can create.
  executor_ = std::make_unique<GraphExecutor>(registry_, *pool_);
  subscription_ = executor_->Events().Subscribe([this](const ExecutionEvent& event) {
    {
      // The lock ends before the notification below, so a woken WaitForEvent can take the mutex at
      // once.
      std::lock_guard lock(eventsMutex_);
      events_.push_back(event);
    }
    eventsChanged_.notify_all();
  });
}

ExecutorHarness::~ExecutorHarness() {
  // Bodies a test left waiting (stubborn ones) finish before the pool is torn down.
  latch_->Open();
  // The handler uses members of this object, so its subscription ends first. The executor then
  // goes before the pool it was built on.
  subscription_.Unsubscribe();
  executor_.reset();
  pool_.reset();
}

// Returns the id so that a test can add a node and keep its name for Connect in one statement.
std::string ExecutorHarness::Add(std::string id, std::string_view type, ParameterValues parameters) {
  graph_->LoadNode(id, type, parameters, 0, 0);
  return id;
}

void ExecutorHarness::Connect(std::string_view from, std::string_view fromPort, std::string_view to,
                              std::string_view toPort, std::optional<std::int32_t> capacity,
                              std::optional<std::string> id) {
  // The argument of value_or is evaluated even when an id is given, so a named connection uses up
  // a number too: after c1 and a named one, the next default is c3.
  graph_->LoadConnection(id.value_or("c" + std::to_string(++connections_)), from, fromPort, to, toPort, capacity);
}

std::vector<ExecutionEvent> ExecutorHarness::EventsSoFar() {
  std::lock_guard lock(eventsMutex_);
  return events_;
}

// Counts the events since the last Run began whose whole text equals the line, including those
// recorded before this call. A timeout returns false.
bool ExecutorHarness::WaitForEvent(std::string_view line, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(eventsMutex_);
  return eventsChanged_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const ExecutionEvent& e) {
             return Describe(e) == line;
           })) >= count;
  });
}

RunRecord ExecutorHarness::Run(ExecutionOptions options, std::optional<FlowInvocation> invocation,
                               std::stop_token token) {
  {
    // Drops the events of an earlier run. The lock must not last into ExecuteAsync: the event
    // handler takes the same mutex and would block.
    std::lock_guard lock(eventsMutex_);
    events_.clear();
  }
  RunRecord record;
  try {
    record.Result = executor_->ExecuteAsync(*graph_, std::move(invocation), options, std::move(token));
  } catch (...) {
    // Keeping the exception instead of letting it pass gives the caller the events that led up to
    // it as well.
    record.Error = std::current_exception();
  }
  std::lock_guard lock(eventsMutex_);
  record.Events = events_;
  return record;
}

// Runs on a second thread so that this one can watch the clock. A run that misses the bound is
// asked to stop and its record is still collected.
RunRecord ExecutorHarness::RunBounded(std::chrono::milliseconds bound, ExecutionOptions options,
                                      std::optional<FlowInvocation> invocation) {
  std::stop_source stop;
  // The async policy matters: a deferred task would not start during wait_for, would never be
  // ready and would be reported as hung.
  auto running =
      std::async(std::launch::async, [&] { return Run(std::move(options), std::move(invocation), stop.get_token()); });
  const bool ended = running.wait_for(bound) == std::future_status::ready;
  // A cancelled run ends within its settle time: the wait below is bounded by the engine.
  if (!ended) stop.request_stop();
  RunRecord record = running.get();
  // Hung means the bound passed before the run ended, even though it did end after the stop
  // request.
  record.Hung = !ended;
  return record;
}

}  // namespace quorb::testkit
