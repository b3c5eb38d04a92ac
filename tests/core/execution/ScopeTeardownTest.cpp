// Lifecycle scopes through GraphExecutor: markers on messages, teardown on close, newest-first drains at the end
// of a run, failing kills, cancellation, and scope openings the engine never adopts.
#include "core/abstractions/ExactlyOneViolationException.h"
#include "core/abstractions/ReservedKeys.h"
#include "core/abstractions/ScopeOp.h"
#include "core/builtins/ParameterText.h"
#include "core/concurrency/Cancellation.h"
#include "core/execution/ScopeLedger.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/RecordingProcessHandle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An upper bound for waits on other threads. Tests that pass normally go on as soon as the awaited
// record or event appears.
constexpr auto kWait = 10s;

// in → out (exactly one), waiting until the activation is cancelled; it then throws OperationCanceledError.
constexpr std::string_view kHold = "test.scope.hold";
// Opens scope `scopeId` as test.scope.open does, but per `mode`: "fail" returns a failed result carrying the
// opening, "empty" succeeds with nothing on `out`, "held" waits for the harness's latch (ignoring
// cancellation) and then succeeds.
constexpr std::string_view kOpenVariant = "test.scope.variant";
// in → out, failing with "tripped" once its latch opens.
constexpr std::string_view kTrip = "test.scope.trip";
// in → out; declares the end of scope `closesScope` but closes the scope named by `closes` (an engine bug the
// static checks cannot see).
constexpr std::string_view kMisclose = "test.scope.misclose";

// Both burst limits are 1, so a body that succeeds must put exactly one message on such an output.
// The "empty" mode of the opening node relies on breaking that rule.
PortDescriptor JsonPort(std::string name) {
  return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json, .Required = true, .MaxBurst = 1, .MinBurst = 1};
}

// Shares the ports, the descriptor and the recording among the test nodes. Each derived body calls
// Record before it blocks or returns, so a test can wait on the probe to learn that the body is
// running.
class ScopeTestNode : public INode {
public:
  ScopeTestNode(std::string_view typeId, std::shared_ptr<KitProbe> probe, std::shared_ptr<Latch> latch)
      : typeId_(typeId), probe_(std::move(probe)), latch_(std::move(latch)) {}
  NodeDescriptor Descriptor() const override { return {typeId_, typeId_, "A node type of the scope tests.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return {JsonPort("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonPort("out")}; }

protected:
  // Writes the type id, a colon and the key. The nodes in these tests set no key, so the record
  // ends at the colon, as in "test.scope.hold:", and that is the text the tests wait for.
  std::string Record(const NodeExecutionInput& input) const {
    std::string key(ParameterOr(input.Parameters, "key", ""));
    probe_->Record(typeId_ + ":" + key);
    return key;
  }

  std::string typeId_;
  std::shared_ptr<KitProbe> probe_;
  std::shared_ptr<Latch> latch_;
};

class HoldNode final : public ScopeTestNode {
public:
  using ScopeTestNode::ScopeTestNode;
  std::vector<ParameterDescriptor> Parameters() const override { return {ParameterDescriptor{.Name = "key"}}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override {
    Record(input);
    // Nothing ever notifies this condition and its predicate stays false, so the wait ends on a
    // stop request or on the timeout. The `_any` variant is needed because it has the overload
    // that takes a stop token.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, cancellation, kWait, [] { return false; });
    // Turns a stop that never comes into a failed node instead of a test that hangs.
    if (!cancellation.stop_requested()) return NodeResult::Failure("hold timed out");
    throw OperationCanceledError();
  }
};

class OpenVariantNode final : public ScopeTestNode {
public:
  using ScopeTestNode::ScopeTestNode;
  std::vector<ParameterDescriptor> Parameters() const override {
    return {ParameterDescriptor{.Name = "key"}, ParameterDescriptor{.Name = "scopeId", .Label = "Scope id"},
            ParameterDescriptor{.Name = "mode"}};
  }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    const std::string scopeId(ParameterOr(input.Parameters, "scopeId", ""));
    const std::string_view mode = ParameterOr(input.Parameters, "mode", "");
    // Waits without a stop token, so the body's thread stays here until the test opens the
    // harness's gate. A test using this mode must open the gate even after the run has returned.
    if (mode == "held") latch_->Wait();
    NodeResult result;
    if (mode == "fail") {
      result = NodeResult::Failure("variant failed");
    } else if (mode != "empty") {
      // The "empty" mode skips this and still reports success, which breaks the exactly-one rule
      // of the output. The "held" mode passes its input on like a normal opening.
      result.Outputs = NodeResult::One("out", input.Payload("in"));
    }
    // The opening is attached in every mode, also to a failed or an empty result, so in each case
    // there is a handle that has to be disposed although the scope is never entered.
    result.ScopeOp = std::make_shared<ScopeOp::Open>(
        ScopeMarker{scopeId, 0, "variant"}, std::make_shared<RecordingProcessHandle>(probe_, scopeId), "graceful", 5);
    return result;
  }
};

// A pointer that does not own: the harness outlives every body it runs.
template <class T>
std::shared_ptr<T> Unowned(T& object) {
  // The aliasing constructor shares ownership with an empty pointer: the result points at the
  // object but has no control block, so releasing it deletes nothing.
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

class TripNode final : public ScopeTestNode {
public:
  using ScopeTestNode::ScopeTestNode;
  std::vector<ParameterDescriptor> Parameters() const override { return {ParameterDescriptor{.Name = "key"}}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override {
    Record(input);
    // A stop that arrives before the latch opens ends the body as cancelled instead of as the
    // "tripped" failure.
    if (!latch_->Wait(cancellation)) throw OperationCanceledError();
    return NodeResult::Failure("tripped");
  }
};

class MiscloseNode final : public ScopeTestNode {
public:
  using ScopeTestNode::ScopeTestNode;
  std::vector<ParameterDescriptor> Parameters() const override {
    return {ParameterDescriptor{.Name = "key"}, ParameterDescriptor{.Name = "closesScope", .Label = "Closes scope id"},
            ParameterDescriptor{.Name = "closes"}};
  }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    Record(input);
    NodeResult result;
    result.Outputs = NodeResult::One("out", input.Payload("in"));
    // The graph is checked against `closesScope`, while this operation carries `closes`. Giving
    // the two different ids yields a graph that is accepted and a close that names the wrong
    // scope.
    result.ScopeOp = std::make_shared<ScopeOp::Close>(std::string(ParameterOr(input.Parameters, "closes", "")));
    return result;
  }
};

// Registers `typeId` with nodes waiting on `latch` (the harness's own by default).
template <class T>
void RegisterScopeTestNode(ExecutorHarness& h, std::string_view typeId, Latch* latch = nullptr) {
  // The factory outlives this call, so it copies the type id out of the view into a string of its
  // own. Probe and latch are borrowed, and each created node shares them.
  h.Registry()->Register(std::make_shared<FunctionNodeFactory>(
      [typeId = std::string(typeId), probe = Unowned(h.Probe()), latch = Unowned(latch ? *latch : h.Gate())] {
        return std::make_unique<T>(typeId, probe, latch);
      }));
}

// The descriptions of the scope teardown events, in order.
std::vector<std::string> TeardownLines(const std::vector<ExecutionEvent>& events) {
  std::vector<std::string> lines;
  for (const ExecutionEvent& event : events) {
    // Keeps the three teardown event kinds in their order and drops the rest, so a test can
    // compare the whole list exactly and notice an extra or repeated event.
    if (std::holds_alternative<ScopeTeardownStarted>(event) || std::holds_alternative<ScopeTeardownCompleted>(event) ||
        std::holds_alternative<ScopeTeardownFailed>(event)) {
      lines.push_back(Describe(event));
    }
  }
  return lines;
}

// The probe's kill and dispose records, in order.
std::vector<std::string> HandleCalls(const KitProbe& probe) {
  // A kill record holds the scope id, the strategy as a number and the grace time in milliseconds:
  // "kill:S:2:3000" is terminate-only with 3 seconds.
  std::vector<std::string> calls;
  for (const std::string& event : probe.Events()) {
    if (event.starts_with("kill:") || event.starts_with("dispose:")) calls.push_back(event);
  }
  return calls;
}

// Gives the position of the first matching line, or -1 when there is none. As -1 is below every
// real position, a comparison of two positions means something just when the earlier line is known
// to exist.
std::ptrdiff_t IndexOf(const std::vector<ExecutionEvent>& events, std::string_view line) {
  const std::vector<std::string> lines = Describe(events);
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : found - lines.begin();
}

// The scope markers the first message on `out` of `node`'s NodeCompleted carries, as scope ids.
std::vector<std::string> MarkersOf(const std::vector<ExecutionEvent>& events, std::string_view node) {
  std::vector<std::string> scopes;
  for (const ExecutionEvent& event : events) {
    const auto* completed = std::get_if<NodeCompleted>(&event);
    if (completed == nullptr || completed->NodeId != node) continue;
    // Expects a completed node to have at least one message on `out`; a missing port would throw
    // here. A node that never completed gives an empty list.
    for (const auto& [key, value] : completed->Result.Outputs.at("out").front().Metadata.Entries()) {
      if (!key.starts_with(ReservedKeys::kScopePrefix)) continue;
      const auto* marker = std::get_if<ScopeMarker>(&value);
      // The id inside the marker must also match the key it is stored under, so a marker filed
      // under another scope's key is not counted.
      if (marker != nullptr && key == ReservedKeys::ScopeKey(marker->ScopeId)) scopes.push_back(marker->ScopeId);
    }
  }
  return scopes;
}

TEST(ScopeExecutor, ScopesLeftOpenAreTornDownNewestFirstAtQuiescence) {
  ExecutorHarness h;
  h.Add("src", kSource, {{"value", "x"}});
  h.Add("openA", kScopeOpen, {{"scopeId", "A"}});
  h.Add("openB", kScopeOpen, {{"scopeId", "B"}});
  // Fails inside both scopes, so neither closing node is reached and A and B are still open when
  // the run goes quiet. The closing nodes must exist all the same, because an opening without its
  // end is refused before the run starts.
  h.Add("f", kFail);
  h.Add("closeB", kScopeClose, {{"closesScope", "B"}});
  h.Add("closeA", kScopeClose, {{"closesScope", "A"}});
  h.Connect("src", "out", "openA", "in");
  h.Connect("openA", "out", "openB", "in");
  h.Connect("openB", "out", "f", "in");
  h.Connect("f", "out", "closeB", "in");
  h.Connect("closeB", "out", "closeA", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
  // Both teardowns are announced, newest first, before either is reported done. The handle calls
  // below show that B is killed and disposed before A is touched.
  EXPECT_THAT(TeardownLines(run.Events), ElementsAre("teardown B quiescence", "teardown A quiescence", "torn down B",
                                                     "torn down A"));
  EXPECT_LT(IndexOf(run.Events, "torn down A"), IndexOf(run.Events, "graph Failed"));
  // The openings set neither strategy nor grace, so these records also pin the defaults: strategy
  // 0 and 5 seconds.
  EXPECT_THAT(HandleCalls(h.Probe()), ElementsAre("kill:B:0:5000", "dispose:B", "kill:A:0:5000", "dispose:A"));
  EXPECT_THAT(MarkersOf(run.Events, "openA"), ElementsAre("A"));
  // An inner opening adds its marker to those already on the message, so B's output carries both.
  EXPECT_THAT(MarkersOf(run.Events, "openB"), ElementsAre("A", "B"));
}

TEST(ScopeExecutor, EndNodeClosesItsScopeBeforeItCompletesWithTheOpeningsKillStrategy) {
  struct Case {
    std::string strategy;
    std::string grace;
    std::string kill;
  };
  // Grace is given in seconds and reaches the handle in milliseconds, so "3" becomes 3000. Force
  // drops the grace, giving 0 in spite of the 7, and "Force" with a capital is not recognized and
  // so runs as graceful with its own 2 seconds.
  const Case cases[] = {
      {"graceful", "5", "kill:S:0:5000"},
      {"force", "7", "kill:S:1:0"},
      {"terminate-only", "3", "kill:S:2:3000"},
      {"Force", "2", "kill:S:0:2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    ExecutorHarness h;
    h.Add("src", kSource, {{"value", "x"}});
    h.Add("open", kScopeOpen, {{"scopeId", "S"}, {"killStrategy", c.strategy}, {"graceSeconds", c.grace}});
    h.Add("mid", kPass);
    h.Add("close", kScopeClose, {{"closesScope", "S"}});
    h.Add("after", kPass);
    h.Connect("src", "out", "open", "in");
    h.Connect("open", "out", "mid", "in");
    h.Connect("mid", "out", "close", "in");
    h.Connect("close", "out", "after", "in");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    EXPECT_THAT(TeardownLines(run.Events), ElementsAre("teardown S close", "torn down S"));
    const std::ptrdiff_t started = IndexOf(run.Events, "teardown S close");
    // Places the teardown inside the closing node's run: it begins after the node has started and
    // before the node is reported complete.
    EXPECT_LT(IndexOf(run.Events, "started close"), started);
    EXPECT_LT(started, IndexOf(run.Events, "completed close"));
    EXPECT_LT(IndexOf(run.Events, "torn down S"), IndexOf(run.Events, "graph Success"));
    EXPECT_THAT(HandleCalls(h.Probe()), ElementsAre(c.kill, "dispose:S"));
    // Inside the scope every message carries its marker; from the closing node on, none does.
    EXPECT_THAT(MarkersOf(run.Events, "open"), ElementsAre("S"));
    EXPECT_THAT(MarkersOf(run.Events, "mid"), ElementsAre("S"));
    EXPECT_THAT(MarkersOf(run.Events, "close"), IsEmpty());
    EXPECT_THAT(MarkersOf(run.Events, "after"), IsEmpty());
  }
}

TEST(ScopeExecutor, FailingKillReportsTeardownFailedAndStillDisposesOnce) {
  struct Case {
    bool closed;  // torn down by its end node, else by the drain at the end of the run
    std::vector<std::string> teardown;
  };
  const Case cases[] = {
      {true, {"teardown S close", "teardown failed S: fake kill failure"}},
      {false, {"teardown S quiescence", "teardown failed S: fake kill failure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    ExecutorHarness h;
    h.Add("src", kSource, {{"value", "x"}});
    h.Add("open", kScopeOpen, {{"scopeId", "S"}, {"killFails", "true"}});
    // Chooses the path: a passing node lets the end node close the scope, a failing one leaves it
    // to the drain. The failed status in the second case comes from this node and not from the
    // kill.
    h.Add("mid", c.closed ? kPass : kFail);
    h.Add("close", kScopeClose, {{"closesScope", "S"}});
    h.Connect("src", "out", "open", "in");
    h.Connect("open", "out", "mid", "in");
    h.Connect("mid", "out", "close", "in");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    // A failed teardown does not fail the run.
    EXPECT_EQ(run.Result->Status, c.closed ? ExecutionStatus::Success : ExecutionStatus::Failed);
    EXPECT_THAT(TeardownLines(run.Events), ::testing::ElementsAreArray(c.teardown));
    // The handle is disposed after the kill has thrown, and neither call is repeated.
    EXPECT_THAT(HandleCalls(h.Probe()), ElementsAre("kill:S:0:5000", "dispose:S"));
  }
}

TEST(ScopeExecutor, CancellationSettlesTheBodiesThenTearsDownWithReasonCancel) {
  ExecutorHarness h;
  RegisterScopeTestNode<HoldNode>(h, kHold);
  h.Add("src", kSource, {{"value", "x"}});
  h.Add("open", kScopeOpen, {{"scopeId", "S"}});
  h.Add("hold", kHold);
  h.Add("close", kScopeClose, {{"closesScope", "S"}});
  h.Connect("src", "out", "open", "in");
  h.Connect("open", "out", "hold", "in");
  h.Connect("hold", "out", "close", "in");
  std::stop_source stop;
  ExecutionOptions options = ExecutionOptions::Default();
  // Activity events are off by default, and the "ended hold" line compared below is one of them.
  options.EmitNodeActivity = true;
  // Run blocks until the graph is finished, so it needs a thread of its own while this one waits
  // for the right moment to stop it.
  auto running = std::async(std::launch::async, [&] { return h.Run(options, std::nullopt, stop.get_token()); });
  // Once the hold body has recorded itself the scope is certainly open. Stopping earlier could end
  // the run before there was a scope to tear down.
  ASSERT_TRUE(h.Probe().WaitFor("test.scope.hold:", kWait));

  stop.request_stop();
  const RunRecord run = running.get();

  EXPECT_TRUE(run.FailedWith<OperationCanceledError>()) << run.ErrorText();
  EXPECT_THAT(TeardownLines(run.Events), ElementsAre("teardown S cancel", "torn down S"));
  // The running body was given its chance to end before the scope went.
  EXPECT_LT(IndexOf(run.Events, "ended hold 1 Canceled"), IndexOf(run.Events, "teardown S cancel"));
  // A cancelled run ends with the exception alone: neither final graph event is sent.
  EXPECT_EQ(IndexOf(run.Events, "graph Success"), -1);
  EXPECT_EQ(IndexOf(run.Events, "graph Failed"), -1);
  EXPECT_THAT(HandleCalls(h.Probe()), ElementsAre("kill:S:0:5000", "dispose:S"));
}

// Scope openings the engine never adopts have their handle disposed once and never killed.
TEST(ScopeExecutor, ScopeOpeningsThatAreNotAdoptedAreDisposedOnce) {
  struct Case {
    std::string name;
    std::string mode;
    bool stopBesides;  // a node outside the scope fails and stops the run while the opening runs
    // 30 s leaves ample time for the held opening to report while the run settles. With 50 ms the
    // run gives up on it and ends first.
    std::chrono::milliseconds settle;
    std::vector<std::string> teardown;
  };
  const Case cases[] = {
      // The failed result carries the opening.
      {"failed", "fail", false, 30s, {"teardown A quiescence", "torn down A"}},
      // The opening breaks its exactly-one output: the run ends with the violation and tears down the scope
      // around it.
      {"violation", "empty", false, 30s, {"teardown A invariant-violation", "torn down A"}},
      // The opening reports after the stop, while the run settles.
      {"after stop", "held", true, 30s, {"teardown A quiescence", "torn down A"}},
      // The opening reports after the run has ended.
      {"late", "held", true, 50ms, {"teardown A quiescence", "torn down A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutorHarness h;
    // Separate from the harness's gate, so the stop can be triggered while the opening is still
    // held.
    Latch trip;
    RegisterScopeTestNode<OpenVariantNode>(h, kOpenVariant);
    RegisterScopeTestNode<TripNode>(h, kTrip, &trip);
    h.Add("src", kSource, {{"value", "x"}});
    h.Add("openA", kScopeOpen, {{"scopeId", "A"}});
    h.Add("variant", kOpenVariant, {{"scopeId", "V"}, {"mode", c.mode}});
    h.Add("closeV", kScopeClose, {{"closesScope", "V"}});
    h.Add("closeA", kScopeClose, {{"closesScope", "A"}});
    h.Connect("src", "out", "openA", "in");
    h.Connect("openA", "out", "variant", "in");
    h.Connect("variant", "out", "closeV", "in");
    h.Connect("closeV", "out", "closeA", "in");
    if (c.stopBesides) {
      h.Add("trip", kTrip);
      // Fed from the source directly, so this node runs beside scope A and can fail while the
      // opening is still waiting inside it.
      h.Connect("src", "out", "trip", "in");
    }
    ExecutionOptions options = ExecutionOptions::Default();
    options.SettleTimeout = c.settle;

    auto running = std::async(std::launch::async, [&] { return h.Run(options); });
    if (c.stopBesides) {
      // The run stops while the opening runs.
      ASSERT_TRUE(h.Probe().WaitFor("test.scope.variant:", kWait));
      trip.Open();
      // With the long settle time, the failure is awaited first and the gate opened after it, so
      // the opening reports to a run that is already stopping. In the late case the gate stays
      // shut here and the run has to return without that body.
      if (c.settle == 30s) {
        ASSERT_TRUE(h.WaitForEvent("failed trip: tripped", 1, kWait));
        h.Gate().Open();
      }
    }
    const RunRecord run = running.get();
    // Releases the opening of the late case, whose body is still blocked after the run has
    // returned. In the other cases opening the gate changes nothing.
    h.Gate().Open();

    if (c.mode == "empty") {
      EXPECT_TRUE(run.FailedWith<ExactlyOneViolationException>()) << run.ErrorText();
    } else {
      ASSERT_EQ(run.ErrorText(), "");
      EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
    }
    EXPECT_THAT(TeardownLines(run.Events), ::testing::ElementsAreArray(c.teardown));
    // In the late case the disposal happens after the run has ended, so it has to be awaited
    // before it can be counted.
    ASSERT_TRUE(h.Probe().WaitFor("dispose:V", kWait));
    EXPECT_EQ(h.Probe().Occurrences("dispose:V"), 1u);
    // This is the record a kill would leave, built from the opening's "graceful" and 5 seconds, so
    // its absence shows that the process was never told to end.
    EXPECT_EQ(h.Probe().Occurrences("kill:V:0:5000"), 0u);
    EXPECT_EQ(h.Probe().Occurrences("dispose:A"), 1u);
  }
}

TEST(ScopeExecutor, LedgerClosesOnlyItsTopAndDrainsOnce) {
  auto probe = std::make_shared<KitProbe>();
  // Builds an entry whose finalizer reports to the shared probe, so the order of calls across
  // scopes can be read from one list.
  auto entry = [&](const std::string& id, bool killFails = false) {
    return ScopeEntry{id, MakeScopeFinalizer(std::make_shared<RecordingProcessHandle>(probe, id, killFails),
                                             KillStrategy::Graceful, 1000ms)};
  };
  ScopeLedger ledger;
  try {
    ledger.CloseTopAsync("A", {});
    ADD_FAILURE() << "a close on the empty ledger passed";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "ScopeLedger close underflow (scope 'A' on empty stack) \xE2\x80\x94 scheduler/validation bug.");
  }
  ledger.Push(entry("A"));
  // The failing kill sits in the middle of the stack, so the drain has to get past it to reach A.
  ledger.Push(entry("B", true));
  ledger.Push(entry("C"));
  EXPECT_THAT(ledger.OpenScopeIds(), ElementsAre("C", "B", "A"));
  try {
    // The refused close must neither run a finalizer nor change the stack: C is closed normally
    // next, and the first record in the probe is the kill of C.
    ledger.CloseTopAsync("B", {});
    ADD_FAILURE() << "a close below the top passed";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(),
                 "ScopeLedger improper nesting: closing 'B' but top is 'C' \xE2\x80\x94 scheduler/validation bug.");
  }
  const ScopeTeardownResult closed = ledger.CloseTopAsync("C", {});
  EXPECT_EQ(closed.ScopeId, "C");
  EXPECT_EQ(closed.Failure, nullptr);

  const std::vector<ScopeTeardownResult> drained = ledger.DrainOnceAsync("quiescence", {});
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].ScopeId, "B");
  // A failing finalizer is reported in its own result instead of being thrown, which lets the
  // drain go on to A.
  ASSERT_NE(drained[0].Failure, nullptr);
  EXPECT_EQ(drained[0].FailureMessage(), "fake kill failure");
  EXPECT_EQ(drained[1].ScopeId, "A");
  EXPECT_EQ(drained[1].Failure, nullptr);
  EXPECT_THAT(ledger.OpenScopeIds(), IsEmpty());

  // The ledger drains once: a scope pushed later is left to its close.
  ledger.Push(entry("D"));
  EXPECT_THAT(ledger.DrainOnceAsync("owner-fault", {}), IsEmpty());
  // D is still open and appears nowhere in this list, as the second drain returned without
  // touching it. B's failed kill is followed by its dispose all the same.
  EXPECT_THAT(probe->Events(), ElementsAre("kill:C:0:1000", "dispose:C", "kill:B:0:1000", "dispose:B",
                                           "kill:A:0:1000", "dispose:A"));
}

TEST(ScopeExecutor, CloseOfAScopeNotOnTopEndsTheRunAfterEveryScopeIsTornDownOnce) {
  ExecutorHarness h;
  RegisterScopeTestNode<MiscloseNode>(h, kMisclose);
  h.Add("src", kSource, {{"value", "x"}});
  h.Add("openA", kScopeOpen, {{"scopeId", "A"}});
  h.Add("openB", kScopeOpen, {{"scopeId", "B"}});
  // The declared end pairs with B, so the graph is accepted, but at run time the node asks to
  // close A while B is on top of the ledger.
  h.Add("mis", kMisclose, {{"closesScope", "B"}, {"closes", "A"}});
  h.Add("closeA", kScopeClose, {{"closesScope", "A"}});
  h.Connect("src", "out", "openA", "in");
  h.Connect("openA", "out", "openB", "in");
  h.Connect("openB", "out", "mis", "in");
  h.Connect("mis", "out", "closeA", "in");

  const RunRecord run = h.Run();

  // The ledger's refusal becomes the error of the whole run, not a failure of the one node, and no
  // final graph event is sent.
  EXPECT_EQ(run.ErrorText(),
            "ScopeLedger improper nesting: closing 'A' but top is 'B' \xE2\x80\x94 scheduler/validation bug.");
  EXPECT_THAT(TeardownLines(run.Events),
              ElementsAre("teardown A close", "teardown A close", "teardown B quiescence", "teardown A quiescence",
                          "torn down B", "torn down A"));
  EXPECT_EQ(IndexOf(run.Events, "graph Success"), -1);
  // The start of A's teardown is announced several times above, but the handles show what was
  // really done: one kill and one dispose for each scope, B before A.
  EXPECT_THAT(HandleCalls(h.Probe()), ElementsAre("kill:B:0:5000", "dispose:B", "kill:A:0:5000", "dispose:A"));
}

// A handle whose kill and dispose fail as told, counting the calls.
class FailingHandle final : public IProcessHandle {
public:
  FailingHandle(bool killFails, bool disposeFails) : killFails_(killFails), disposeFails_(disposeFails) {}
  void KillTreeAsync(std::chrono::milliseconds, KillStrategy, std::stop_token) override {
    // Counts before it may throw, so a failing call is counted as well.
    ++kills;
    if (killFails_) throw std::runtime_error("kill failed");
  }
  void Dispose() override {
    ++disposals;
    if (disposeFails_) throw std::runtime_error("dispose failed");
  }
  int kills = 0;
  int disposals = 0;

private:
  bool killFails_;
  bool disposeFails_;
};

TEST(ScopeExecutor, FinalizerDisposesOnceAfterTheKillAndReportsTheKillsErrorFirst) {
  struct Case {
    bool killFails;
    bool disposeFails;
    std::string failure;  // "" when the teardown completes
  };
  // When both calls fail, the kill's error is the one reported. A dispose that fails alone is
  // reported too, so it is not lost behind a kill that worked.
  const Case cases[] = {
      {false, false, ""},
      {true, false, "kill failed"},
      {false, true, "dispose failed"},
      {true, true, "kill failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // The test keeps its own reference to the handle, so the counters can still be read after the
    // finalizer has run.
    const auto handle = std::make_shared<FailingHandle>(c.killFails, c.disposeFails);
    const ScopeEntry entry{"S", MakeScopeFinalizer(handle, KillStrategy::Force, 0ms)};
    // Runs the entry's finalizer without any ledger. Errors come back in the result, so a throwing
    // handle does not end the test.
    const ScopeTeardownResult result = ScopeLedger::RunFinalizerAsync(entry, {});
    EXPECT_EQ(result.Failure == nullptr ? "" : result.FailureMessage(), c.failure);
    EXPECT_EQ(handle->kills, 1);
    // Exactly one disposal is expected in all four cases, also when the dispose call itself
    // throws: it is not tried again.
    EXPECT_EQ(handle->disposals, 1);
  }
}

}  // namespace
}  // namespace quorb::testkit
