// DebugController: the state under one lock, and everything that calls out done after leaving it.
#include "core/debug/DebugController.h"

#include "core/abstractions/INonReplayable.h"
#include "core/abstractions/MessageIdSource.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/builtins/MergeNode.h"
#include "core/common/Error.h"
#include "core/dataflow/PortValueStore.h"
#include "core/dataflow/TemplateResolver.h"
#include "core/execution/NodeOutputSink.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace quorb {

namespace {

// Steady time ignores changes to the system clock; the cast drops fractions, so 1.9 ms gives 1.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The context borrows the caller's store and sets no Reader, so node references read that store.
ParameterMap ResolveParameters(const NodeModel& node, const ExecutionOptions& options, const PortValueStore& store) {
  ResolutionContext context;
  context.Store = &store;
  context.Variables = options.Variables;
  ParameterMap parameters;
  for (auto& [name, value] : NodeInvocation::Resolve(node, context)) {
    // A parameter without a value is left out of the map, not stored empty.
    if (value) parameters.emplace(std::move(name), std::move(*value));
  }
  return parameters;
}

}  // namespace

DebugController::DebugController(std::shared_ptr<const INodeDefinitionProvider> registry)
    : registry_(std::move(registry)) {}

DebugController::~DebugController() { Dispose(); }

bool DebugController::ShouldPauseBefore(std::string_view nodeId) { return IsBreakpointSet(nodeId); }

void DebugController::OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) {
  {
    // The node is recorded before the event goes out, so a subscriber that answers with Continue
    // or StepOver finds it.
    std::lock_guard lock(mutex_);
    pausedNode_ = nodeId;
  }
  Publish(BreakpointHit{nodeId, inputs});
}

void DebugController::SetBreakpoint(std::string_view nodeId, bool enabled) {
  std::lock_guard lock(mutex_);
  if (enabled) {
    breakpoints_.emplace(nodeId);
  } else if (const auto found = breakpoints_.find(nodeId); found != breakpoints_.end()) {
    breakpoints_.erase(found);
  }
}

bool DebugController::IsBreakpointSet(std::string_view nodeId) {
  std::lock_guard lock(mutex_);
  return breakpoints_.find(nodeId) != breakpoints_.end();
}

std::stop_token DebugController::BeginRun(std::stop_token cancellation) {
  // Linking and unlinking may run or wait for cancellation callbacks, so both happen outside the lock.
  auto fresh = std::make_unique<LinkedStopSource>(cancellation);
  // Taken now because fresh is moved into runSource_ below, after which it is null.
  std::stop_token token = fresh->Token();
  std::unique_ptr<LinkedStopSource> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(runSource_, std::move(fresh));
    activityCounter_ = 0;
  }
  if (previous) previous->Dispose();
  return token;
}

void DebugController::EndRun() {
  std::unique_ptr<LinkedStopSource> previous;
  {
    std::lock_guard lock(mutex_);
    pausedNode_.reset();
    previous = std::move(runSource_);
  }
  if (previous) previous->Dispose();
}

// Reads and clears in one locked step: when Continue and StepOver race, one gets the node and
// publishes its event, the other gets none.
std::optional<std::string> DebugController::TakePausedNode() {
  std::lock_guard lock(mutex_);
  return std::exchange(pausedNode_, std::nullopt);
}

void DebugController::Continue() {
  // Queued ahead of the resume request, so Resumed comes before a BreakpointHit that the resumed
  // run causes.
  if (std::optional<std::string> paused = TakePausedNode()) Publish(Resumed{std::move(*paused)});
  resume_.Publish(StepMode::Continue);
}

void DebugController::StepOver() {
  if (std::optional<std::string> paused = TakePausedNode()) Publish(Stepped{std::move(*paused)});
  resume_.Publish(StepMode::OneActivation);
}

void DebugController::Abort() {
  // The stop runs the callbacks registered on the run's token (the scheduler's among them) on this thread;
  // doing it after leaving the lock keeps those callbacks free to reach the controller or wait for a thread
  // that does.
  std::optional<std::stop_source> source;
  {
    std::lock_guard lock(mutex_);
    // Copies of a std::stop_source share one stop state, so this one stays usable even if EndRun
    // drops runSource_ once the lock is left.
    if (runSource_) source = runSource_->Source();
    pausedNode_.reset();
  }
  if (source) source->request_stop();
  Publish(Aborted{});
}

// Follows each input back along its connection: with a.out joined to b.in, asking for b looks up
// (a, out) in the snapshot and stores that value under "in".
DebugInputs DebugController::GatherSnapshotInputs(std::string_view nodeId, const GraphModel& graph,
                                                  const PortValueMap& snapshot) {
  const NodeModel& node = NodeInvocation::RequireNode(graph, nodeId);
  const NodeInvocation::InputConnections connections = NodeInvocation::ConnectionsByInput(graph);
  DebugInputs inputs;
  for (const PortDescriptor& port : node.Inputs()) {
    const auto connection = connections.find(std::pair<std::string_view, std::string_view>(node.Id(), port.Name));
    if (connection == connections.end()) continue;
    const auto value = snapshot.find(PortKey{connection->second.FromNode, connection->second.FromPort});
    if (value != snapshot.end()) inputs.insert_or_assign(port.Name, value->second);
  }
  return inputs;
}

NodeResult DebugController::RunSingleAsync(std::string_view nodeId, const GraphModel& graph,
                                           const ExecutionOptions& options, const DebugInputs& inputs,
                                           std::stop_token cancellation) {
  const NodeModel& node = NodeInvocation::RequireNode(graph, nodeId);
  NodeInvocation::InputMessages messages;
  for (const auto& [port, value] : inputs) messages.insert_or_assign(port, Message{value, MessageMetadata::Empty()});
  // Template references to other nodes read this empty store, so they have nothing to read.
  const PortValueStore store;
  ParameterMap parameters = ResolveParameters(node, options, store);
  return ExecuteNode(node, options, std::move(messages), std::move(parameters), store, std::move(cancellation));
}

NodeResult DebugController::ReplayAsync(std::string_view nodeId, const GraphModel& graph,
                                        const ExecutionOptions& options, const PortValueMap& snapshot,
                                        std::stop_token cancellation) {
  const NodeModel& node = NodeInvocation::RequireNode(graph, nodeId);
  const PortValueStore store = PortValueStore::From(snapshot);
  // This instance is asked only for its activation policy; ExecuteNode creates another one to run.
  const std::unique_ptr<INode> prototype = registry_->Factory(node.TypeId()).Create();
  const ActivationPolicy policy = prototype->ActivationFor(node.Inputs(), node.ParameterTexts());
  // Three conditions must hold: an AnyOf policy, a node that is not a MergeNode, and no input that
  // accepts a back edge. A non-merge AnyOf node with two plain inputs gives true; let one of them
  // accept a back edge and it gives false.
  const bool anyOf = policy.Kind == ActivationKind::AnyOf &&
                     dynamic_cast<const MergeNode*>(prototype.get()) == nullptr &&
                     std::none_of(node.Inputs().begin(), node.Inputs().end(),
                                  [](const PortDescriptor& port) { return port.AcceptsBackEdge; });
  NodeInvocation::InputMessages messages =
      NodeInvocation::GatherInputs(NodeInvocation::ConnectionsByInput(graph), node, store, anyOf);
  ParameterMap parameters = ResolveParameters(node, options, store);
  return ExecuteNode(node, options, std::move(messages), std::move(parameters), store, std::move(cancellation));
}

// The shared end of RunSingleAsync and ReplayAsync. Refusal and metadata come first, then the
// node's call with its optional activity events, then the wrapping. Each way out of that call goes
// through end once.
NodeResult DebugController::ExecuteNode(const NodeModel& node, const ExecutionOptions& options,
                                        NodeInvocation::InputMessages inputs, ParameterMap parameters,
                                        const PortValueStore& store, std::stop_token cancellation) {
  const std::unique_ptr<INode> instance = registry_->Factory(node.TypeId()).Create();
  // The refusal comes before ActivationStarted, so a refused node leaves no open activation.
  if (dynamic_cast<const INonReplayable*>(instance.get()) != nullptr) {
    throw InvalidOperationError("Node '" + node.Id() + "' (" + node.TypeId() +
                                ") is non-replayable: it cannot be run or replayed in single-node debug (its "
                                "lifecycle side effects require the scheduler). spec \xC2\xA7"
                                "6.1");
  }

  // Read before the activation begins (nothing it raises may leave an activation open) and before the inputs
  // move into the node's input.
  const std::vector<MessageMetadata> consumed = NodeInvocation::ConsumedMetadata(node, inputs, store);

  std::int32_t activation = 0;
  std::shared_ptr<NodeOutputSink> sink;
  const auto started = std::chrono::steady_clock::now();
  if (options.EmitNodeActivity) {
    {
      std::lock_guard lock(mutex_);
      // Incremented before use, so the first activation after BeginRun is number 1. Without
      // EmitNodeActivity the counter is untouched.
      activation = ++activityCounter_;
    }
    // The callback keeps a bare this, so the controller must outlive the sink's calls to it.
    sink = std::make_shared<NodeOutputSink>(
        node.Id(), activation, [this](ExecutionEvent event) { Publish(DebugActivity{std::move(event)}); }, nullptr,
        kSingleRunStreamCap);
    // Published before the node is handed the sink, so the start is queued ahead of the node's
    // output.
    Publish(DebugActivity{ActivationStarted{node.Id(), activation, 1}});
  }
  const auto end = [&](ActivationOutcome outcome, std::optional<std::string> error) {
    if (!sink) return;
    // Whatever Close publishes on this thread is queued before ActivationEnded.
    sink->Close();
    Publish(DebugActivity{ActivationEnded{node.Id(), activation, outcome, ElapsedMs(started), std::move(error)}});
  };

  NodeExecutionInput input{std::move(inputs), std::move(parameters),
                           sink ? std::shared_ptr<INodeOutput>(sink) : NodeOutput::NoOutput()};
  NodeResult result;
  try {
    result = instance->ExecuteAsync(input, cancellation);
  } catch (const OperationCanceledError&) {
    // The token decides, not the exception type: a node that throws OperationCanceledError while
    // no stop was requested ends as Failed. Either way the error is rethrown.
    if (cancellation.stop_requested()) {
      end(ActivationOutcome::Canceled, std::nullopt);
    } else {
      end(ActivationOutcome::Failed, std::string(OperationCanceledError().what()));
    }
    throw;
  } catch (const std::exception& error) {
    end(ActivationOutcome::Failed, std::string(error.what()));
    throw;
  } catch (...) {
    end(ActivationOutcome::Failed, std::string("unknown error"));
    throw;
  }
  // A node may also report failure by returning it; nothing is thrown then, and the failed result
  // is still wrapped and returned.
  if (result.Status == NodeStatus::Failed) {
    end(ActivationOutcome::Failed, result.Error);
  } else {
    end(ActivationOutcome::Completed, std::nullopt);
  }
  const MetadataReducers reducers(std::make_shared<MonotonicMessageIdSource>());
  return NodeInvocation::WrapResult(result, consumed, reducers);
}

// Taking the pointer leaves runSource_ null, so a second call, such as the destructor's after an
// explicit Dispose, does nothing.
void DebugController::Dispose() {
  std::unique_ptr<LinkedStopSource> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(runSource_);
  }
  if (previous) previous->Dispose();
}

void DebugController::Publish(const DebugEvent& event) {
  {
    std::lock_guard lock(publishMutex_);
    publishQueue_.push_back(event);
    // Someone is already delivering, perhaps this very thread inside a subscriber's callback. The
    // event waits in the queue, so Publish can return before it is delivered.
    if (draining_) return;
    draining_ = true;
  }
  for (;;) {
    std::optional<DebugEvent> next;
    {
      std::lock_guard lock(publishMutex_);
      // Finding the queue empty and clearing the flag happen under one lock. Otherwise an event
      // pushed between the two would see draining_ true and be left queued with nobody delivering.
      if (publishQueue_.empty()) {
        draining_ = false;
        return;
      }
      next = std::move(publishQueue_.front());
      publishQueue_.pop_front();
    }
    try {
      // Delivered with publishMutex_ free: a subscriber that publishes would otherwise lock the
      // same non-recursive mutex again.
      events_.Publish(*next);
    } catch (...) {
      // A subscriber's error reaches this publisher; what is still queued goes out with the next event.
      std::lock_guard lock(publishMutex_);
      // Left true, the flag would make each later Publish queue its event and return, with no one
      // draining.
      draining_ = false;
      throw;
    }
  }
}

}  // namespace quorb
