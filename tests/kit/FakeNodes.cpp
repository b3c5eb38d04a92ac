// The kit's fake node types.
#include "tests/kit/FakeNodes.h"

#include "core/abstractions/ScopeOp.h"
#include "core/abstractions/Value.h"
#include "core/builtins/ParameterText.h"
#include "core/common/NumberText.h"
#include "core/concurrency/Cancellation.h"
#include "tests/kit/RecordingProcessHandle.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quorb::testkit {
namespace {

// Node types whose behaviour a test sets through text parameters and watches through a shared
// probe. An activation first records its type id and key, then acts: it passes the payload on,
// fails, throws, waits, routes, scatters, or attaches a scope operation to its result. Types other
// than the source inherit the single `in` port from the pass-through type and override only what
// differs. Numeric parameters arrive as text and fall back to their declared default when they
// don't parse, so a typo in a test yields default behaviour, not an error.
PortDescriptor In() { return PortDescriptor{.Name = "in", .Kind = PortKind::Json, .Required = true}; }

// The defaults describe a port that gets exactly one message. A `minBurst` of 0 is for ports that
// an activation may leave without any, such as the router's unused branch.
PortDescriptor Out(std::string name, std::int32_t minBurst = 1, std::int32_t maxBurst = 1) {
  return PortDescriptor{
      .Name = std::move(name), .Kind = PortKind::Json, .Required = true, .MaxBurst = maxBurst, .MinBurst = minBurst};
}

// A `defaultValue` of nullopt declares a parameter without a default, which differs from one whose
// default is the empty text.
ParameterDescriptor TextParameter(std::string name, std::optional<std::string> defaultValue,
                                  std::optional<std::string> label = std::nullopt) {
  return ParameterDescriptor{.Name = std::move(name), .Default = std::move(defaultValue), .Label = std::move(label)};
}

NodeResult Emit(std::string port, Value payload) {
  NodeResult result;
  result.Outputs = NodeResult::One(std::move(port), std::move(payload));
  return result;
}

}  // namespace

FakeNode::FakeNode(std::string_view typeId, std::shared_ptr<KitProbe> probe)
    : typeId_(typeId), probe_(std::move(probe)) {}

NodeDescriptor FakeNode::Descriptor() const {
  return {typeId_, typeId_, "A fake node type of the test kit.", "Test", "test"};
}

ParameterDescriptor FakeNode::KeyParameter() { return TextParameter("key", std::nullopt); }

// Called first in each ExecuteAsync, so the log shows the activation even when the node then
// fails, throws or blocks.
std::string FakeNode::RecordActivation(const NodeExecutionInput& input) const {
  std::string key(ParameterOr(input.Parameters, "key", ""));
  probe_->Record(typeId_ + ":" + key);
  return key;
}

std::vector<PortDescriptor> SourceNode::Inputs() const { return {}; }
std::vector<PortDescriptor> SourceNode::Outputs() const { return {Out("out")}; }
std::vector<ParameterDescriptor> SourceNode::Parameters() const {
  return {KeyParameter(), TextParameter("value", std::nullopt)};
}
NodeResult SourceNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  // Looked up with find, not ParameterOr, to keep an absent `value` (an empty Value) apart from
  // one that is present but blank (a Value holding empty text).
  const auto value = input.Parameters.find("value");
  return Emit("out", value == input.Parameters.end() ? Value() : Value(value->second));
}

std::vector<PortDescriptor> PassNode::Inputs() const { return {In()}; }
std::vector<PortDescriptor> PassNode::Outputs() const { return {Out("out")}; }
std::vector<ParameterDescriptor> PassNode::Parameters() const { return {KeyParameter()}; }
NodeResult PassNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  return Emit("out", input.Payload("in"));
}

FailNode::FailNode(std::string_view typeId, std::shared_ptr<KitProbe> probe) : PassNode(typeId, std::move(probe)) {}

std::vector<PortDescriptor> FailNode::Outputs() const {
  if (typeId_ == kFailToErrorPort) return {Out("out"), Out("error", 0)};
  return {Out("out")};
}
std::vector<ParameterDescriptor> FailNode::Parameters() const {
  return {KeyParameter(), TextParameter("failures", "1"), TextParameter("error", "fake failure")};
}
// The plain and retry variants both fall through to Stop; those two differ only in RetryCount.
quorb::OnError FailNode::OnError() const {
  if (typeId_ == kFailContinue) return quorb::OnError::Continue;
  if (typeId_ == kFailToErrorPort) return quorb::OnError::Error;
  return quorb::OnError::Stop;
}
std::int32_t FailNode::RetryCount() const { return typeId_ == kFailRetry ? 2 : 0; }
NodeResult FailNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const std::string key = RecordActivation(input);
  // The count lives in the probe, not in the node, so it survives when a new instance handles the
  // next attempt. Its name holds the key but not the type id: fail nodes of different variants
  // with the same key share one count, so give them distinct keys. With `failures` "2", attempts 1
  // and 2 fail and attempt 3 passes `in` on; with "0" none fails.
  const std::int32_t attempt = probe_->Increment("fail:" + key);
  const std::int32_t failures = TryParseInt32(ParameterOr(input.Parameters, "failures", "1")).value_or(1);
  if (attempt <= failures)
    return NodeResult::Failure(std::string(ParameterOr(input.Parameters, "error", "fake failure")));
  return Emit("out", input.Payload("in"));
}

std::vector<ParameterDescriptor> ThrowNode::Parameters() const {
  return {KeyParameter(), TextParameter("message", "fake exception")};
}
NodeResult ThrowNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  // Recorded before the throw, since nothing after it runs. Unlike FailNode, the error leaves as
  // an exception instead of a failed NodeResult.
  RecordActivation(input);
  throw std::runtime_error(std::string(ParameterOr(input.Parameters, "message", "fake exception")));
}

std::vector<PortDescriptor> WaitForCancelNode::Outputs() const { return {Out("out", 0)}; }
std::vector<ParameterDescriptor> WaitForCancelNode::Parameters() const {
  return {KeyParameter(), TextParameter("timeoutMs", "30000")};
}
NodeResult WaitForCancelNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const std::string key = RecordActivation(input);
  const std::int32_t timeoutMs = TryParseInt32(ParameterOr(input.Parameters, "timeoutMs", "30000")).value_or(30000);
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing notifies `wake` and the predicate is always false, so the wait ends only through a
  // stop request or the time limit; spurious wake-ups go back to waiting. A negative `timeoutMs`
  // counts as 0 and, without a stop request, times out at once.
  wake.wait_for(lock, cancellation, std::chrono::milliseconds(std::max(timeoutMs, 0)), [] { return false; });
  // The token decides, not the wait's result, so a stop that arrives together with the time-out
  // counts as a cancellation.
  if (!cancellation.stop_requested()) return NodeResult::Failure("wait-for-cancel timed out");
  probe_->Record(typeId_ + ":" + key + ":canceled");
  throw OperationCanceledError();
}

// Both ports allow zero messages because one activation feeds at most one of them.
std::vector<PortDescriptor> RouterNode::Outputs() const { return {Out("a", 0), Out("b", 0)}; }
std::vector<ParameterDescriptor> RouterNode::Parameters() const {
  return {KeyParameter(), TextParameter("route", "a")};
}
std::vector<std::string> RouterNode::RoutingOutputs() const { return {"a", "b"}; }
NodeResult RouterNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  const std::string_view route = ParameterOr(input.Parameters, "route", "a");
  // An unknown route is no failure: the activation is still recorded and completes with nothing
  // emitted. The match is exact, so "A" counts as unknown.
  if (route != "a" && route != "b") return NodeResult::Empty();
  return Emit(std::string(route), input.Payload("in"));
}

std::vector<PortDescriptor> ScatterNode::Outputs() const { return {Out("parts", 0, kMaxParts)}; }
std::vector<ParameterDescriptor> ScatterNode::Parameters() const {
  return {KeyParameter(), TextParameter("count", "3")};
}
std::vector<std::string> ScatterNode::ScatterOutputs() const { return {"parts"}; }
NodeResult ScatterNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  // The clamp keeps the burst within the port's declared maximum: "20" gives 16 parts, "-1" gives
  // none, and text that isn't a number gives 3.
  const std::int32_t count =
      std::clamp(TryParseInt32(ParameterOr(input.Parameters, "count", "3")).value_or(3), 0, kMaxParts);
  std::vector<Message> parts;
  for (std::int32_t i = 0; i < count; ++i) parts.push_back(Message{Value(i), MessageMetadata::Empty()});
  NodeResult result;
  // With a count of 0 the port has no entry in Outputs at all, rather than an entry with an empty
  // list.
  if (count > 0) result.Outputs.emplace("parts", std::move(parts));
  return result;
}

std::vector<ParameterDescriptor> ScopeOpenNode::Parameters() const {
  return {KeyParameter(), TextParameter("scopeId", std::nullopt, "Scope id"), TextParameter("killStrategy", "graceful"),
          TextParameter("graceSeconds", "5"), TextParameter("killFails", "false")};
}
NodeResult ScopeOpenNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  std::string scopeId(ParameterOr(input.Parameters, "scopeId", ""));
  // Only the exact text "true" turns this on; "True" or "1" leaves the kill succeeding.
  const bool killFails = ParameterOr(input.Parameters, "killFails", "false") == "true";
  // `scopeId` is copied here, not moved, because the marker below needs it too. The handle gets
  // the same probe, so its reports land in the same log as the node's activations.
  auto handle = std::make_shared<RecordingProcessHandle>(probe_, scopeId, killFails);
  NodeResult result = Emit("out", input.Payload("in"));
  // The scope operation travels on the result beside the payload, so this node still emits on
  // `out` like a pass node. The strategy text is handed on unchecked.
  result.ScopeOp =
      std::make_shared<ScopeOp::Open>(ScopeMarker{scopeId, 0, "kit"}, std::move(handle),
                                      std::string(ParameterOr(input.Parameters, "killStrategy", "graceful")),
                                      TryParseInt32(ParameterOr(input.Parameters, "graceSeconds", "5")).value_or(5));
  return result;
}

std::vector<ParameterDescriptor> ScopeCloseNode::Parameters() const {
  return {KeyParameter(), TextParameter("closesScope", std::nullopt, "Closes scope id")};
}
NodeResult ScopeCloseNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  RecordActivation(input);
  NodeResult result = Emit("out", input.Payload("in"));
  // A missing `closesScope` becomes an empty id; this node does not reject it.
  result.ScopeOp = std::make_shared<ScopeOp::Close>(std::string(ParameterOr(input.Parameters, "closesScope", "")));
  return result;
}

}  // namespace quorb::testkit
