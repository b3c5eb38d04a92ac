// EagerScheduler: the dataflow scheduler of one run — construction, admission and launch, completion and commit.
//
// Cancellation contract (the one place it is written down):
// - RunAsync takes the caller's stop token. A token stopped before the run starts raises OperationCanceledError
//   at once: nothing is seeded, launched or emitted.
// - The run owns one stop source linked to the caller's token. Every node body and every timer wait observes
//   that source's token; the hard stop (a failure under Stop, a fail-loud control node, the step cap, the
//   caller's cancellation, an exactly-one violation) requests it.
// - The loop blocks only while waiting on its inbox, and that wait observes the caller's token. A stop there
//   hard-stops the run, gives the running bodies up to SettleTimeout to report, applies what they reported,
//   drains the open scopes with "cancel" and raises OperationCanceledError. No GraphCompleted is emitted.
// - After a hard stop for a failure or the step cap the loop still waits for the running bodies, but no longer
//   than SettleTimeout from the stop: a body that ignores its token cannot keep a stopped run alive. Whatever
//   is still open when the run ends is closed as Abandoned.
// - A body that reports after its run has ended posts into an inbox nobody reads: the inbox, the gate and the
//   running set are shared with the bodies, so a late body never touches freed state.
// - Scope teardowns are never given a cancelled token.
#pragma once

#include "core/abstractions/Message.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/TimerSpec.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/InboxQueue.h"
#include "core/concurrency/CountingGate.h"
#include "core/concurrency/HandOffQueue.h"
#include "core/concurrency/Subject.h"
#include "core/concurrency/WorkerPool.h"
#include "core/dataflow/Correlation.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/dataflow/PortValueStore.h"
#include "core/execution/ActivationTable.h"
#include "core/execution/ArmedTimer.h"
#include "core/execution/EdgeQueue.h"
#include "core/dataflow/FlatIndex.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/ExecutionOptions.h"
#include "core/execution/FlowInvocation.h"
#include "core/execution/GatherTable.h"
#include "core/execution/IDebugController.h"
#include "core/execution/LoopInstanceTable.h"
#include "core/execution/NodeInvocation.h"
#include "core/execution/NodeOutputSink.h"
#include "core/execution/OutcomeMap.h"
#include "core/execution/OutputBudget.h"
#include "core/execution/QuiescenceLedger.h"
#include "core/execution/ReadinessTracker.h"
#include "core/execution/SchedulerEvent.h"
#include "core/execution/ScopeLedger.h"
#include "core/graph/GraphModel.h"
#include "core/graph/NodeModel.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorb {

class LoopValidation;

// Runs one flow once. Built on the caller's thread (the static checks run there and refuse what cannot run),
// then run once by RunAsync and dropped. All scheduler state is touched by the scheduler loop alone: the thread
// that calls the constructor and RunAsync, or, while that thread waits, the pool thread it lent the loop to, one
// turn at a time; node bodies run on the worker pool and report through the inbox only.
class EagerScheduler {
public:
  // Posts events, in order, to the run's event queue; never waits. The loop hands over its own events in
  // batches (once per turn, and before every body starts, so a body's output lines follow its start events);
  // live-output sinks hand over one line at a time.
  using EmitCallback = std::function<void(std::vector<ExecutionEvent>)>;

  // Builds the run: stores the inputs, subscribes to the debugger's resume requests, checks the options and
  // the graph (options, contract, loops, lifecycle scopes, edge capacities, cycles — the first refusal
  // wins), asks each node type how its nodes take part in scheduling, and builds every table empty. Throws
  // InvalidGraphException, GraphCycleException, UnknownNodeTypeException or the loop checks' errors; a
  // failed build keeps no debugger subscription. `graph` must outlive the scheduler and stay unchanged
  // meanwhile (the node table refers to its nodes). `invocation` none means no artifacts; `budget` is null
  // when activity events are off. Bodies run on `pool`, which must outlive every body of the run.
  // Caller's thread (the future scheduler loop).
  EagerScheduler(const GraphModel& graph, std::shared_ptr<const INodeDefinitionProvider> registry,
                 ExecutionOptions options, EmitCallback emit, std::shared_ptr<const MetadataReducers> reducers,
                 std::optional<FlowInvocation> invocation, std::shared_ptr<OutputBudget> budget, WorkerPool& pool);
  ~EagerScheduler();

  EagerScheduler(const EagerScheduler&) = delete;
  EagerScheduler& operator=(const EagerScheduler&) = delete;

  // Seeds the flow inputs, runs the flow to quiescence and returns its result after GraphCompleted. Raises
  // OperationCanceledError, StepCapExceededException, FlowInvocationException, ExactlyOneViolationException or
  // an engine invariant error; see the cancellation contract above. Called once. Scheduler loop (the
  // constructing thread).
  ExecutionResult RunAsync(std::stop_token cancellation);

private:
  // Where an edge delivers.
  struct EdgeTarget {
    // The graph's own connection (the graph outlives the scheduler).
    const ConnectionModel* Connection = nullptr;
    std::int32_t ToIndex = -1;
    std::int32_t FromIndex = -1;
    // The target input's row position in the target's readiness rows (-1: none).
    std::int32_t ToRow = -1;
  };

  // The nodes whose templates read one output port, once per reference occurrence, each with its view index:
  // the reader's active correlations (up to Indexed) filed by the hash of what the port's loop set sees of them
  // (RestrictTo), so a value committed at one correlation finds the readers' rows it settles without walking
  // every correlation they were ever active at (a reader inside a loop gains one per iteration).
  struct TemplateReaders {
    struct View {
      FlatIndex ByView;
      std::size_t Indexed = 0;
    };
    std::vector<std::int32_t> Nodes;
    std::vector<View> Views;
  };

  // One node of the node table with its static classification and its per-run admission state.
  struct NodeEntry {
    // The graph's own node: the graph outlives the scheduler and does not change during the run.
    const NodeModel& Model;
    const INodeFactory* Factory = nullptr;
    // Classes, from the type's prototype.
    bool IsLooper = false;
    bool IsTimer = false;
    bool IsTolerant = false;
    bool IsNonBlockingMerge = false;
    bool IsGather = false;
    bool IsAnyOf = false;
    bool HasReadiness = false;
    std::optional<TimerSpec> Timer;
    // The parameter texts when none holds a template: every activation then gets these without resolving.
    std::optional<ParameterMap> StaticParameters;
    // Edges leaving the node, in edge order (a view of the scheduler's edge lists, as are the views below).
    std::span<const std::int32_t> OutboundEdges;
    // The inbound edge of each input port in port order (-1: none).
    std::span<const std::int32_t> InboundByInput;
    // A wide node's input ports (positions in port order) sorted by name, as its inputs map orders them; empty
    // for a node with few inputs or none connected.
    std::span<const std::int32_t> InputsByName;
    // Output port → nodes whose templates read it (once per reference occurrence).
    std::map<std::string, TemplateReaders, std::less<>> TemplateConsumersByPort;
    // The active correlations in the order they became active (a deque: a node inside a loop gains one per
    // iteration, and growing moves none); the index is filled only once the list outgrows a linear search.
    // Kept only for nodes without rows (which IsActive asks) and for template readers (which the template
    // broadcasts walk): for the others the rows themselves tell where the node is active.
    std::deque<Correlation> Active;
    FlatIndex ActiveIndex;
    // The active correlations, in the same order, that may still need a look: those with a recorded outcome are
    // dropped as they are met, so admission and the impossible sweep never walk a node's settled history (a
    // body inside a loop of n iterations costs O(n) in all, not O(n²)). Loopers keep none.
    std::vector<Correlation> Unresolved;
    // The last activation number given to the node.
    std::int32_t LastActivation = 0;

    // Index forms of the tables above, for the hot path: the node's slot in the readiness tracker (-1: none),
    // and per output port (in port order) its port-value slot, its kind and its edges.
    std::int32_t ReadinessSlot = -1;
    struct OutputInfo {
      std::int32_t Slot = -1;
      std::uint8_t Flags = 0;
      // Whether a template reads the port: only then is the metadata of its stored values ever read.
      bool TemplateRead = false;
      // The edges leaving by the port, in edge order.
      std::span<const std::int32_t> Edges;
    };
    std::span<OutputInfo> OutputInfos;
    // Whether any parameter text holds a template (its consumed metadata then includes what templates read).
    bool HasTemplates = false;
    // A looper's inbound edges of "break", "feedback" and "in", in the order it reads them (-1: none).
    std::array<std::int32_t, 3> LooperInbound{-1, -1, -1};
    static constexpr std::size_t kSeedInbound = 2;
    // Activations in flight at the root correlation, and at one other correlation (a node inside a loop runs
    // one iteration at a time); any others are counted in the in-flight index.
    std::int32_t RootInFlight = 0;
    Correlation InFlightCorr;
    std::int32_t InFlightCount = 0;
    // The outcome map's record count of the node when Unresolved was last pruned.
    std::uint64_t PrunedAtRecord = 0;
    // The root version of the node's rows (ReadinessTracker::RootVersion) when admission last found it no
    // candidate at the root: a node inside a loop keeps the root among its unresolved correlations all run long,
    // and its root rows never change.
    std::uint64_t RootIdleAt = ~std::uint64_t{0};
  };

  // Bits of NodeEntry::OutputInfo::Flags.
  static constexpr std::uint8_t kRoutingOutput = 1;
  static constexpr std::uint8_t kScatterOutput = 2;
  static constexpr std::uint8_t kExactlyOneOutput = 4;

  // A (node, correlation) key of the scheduler's own maps.
  struct NodeCorr {
    std::int32_t Node = -1;
    Correlation Corr;
    friend bool operator==(const NodeCorr&, const NodeCorr&) = default;
  };
  struct NodeCorrHash {
    std::size_t operator()(const NodeCorr& key) const noexcept;
  };
  // A (node, port, correlation) triple of the routed-away outputs.
  struct NodePortCorr {
    std::int32_t Node = -1;
    std::string Port;
    Correlation Corr;
    friend bool operator==(const NodePortCorr&, const NodePortCorr&) = default;
  };
  struct NodePortCorrHash {
    std::size_t operator()(const NodePortCorr& key) const noexcept;
  };

  using Stopwatch = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kLinearActiveLimit = 8;
  using InputMessages = NodeInvocation::InputMessages;

  struct DispatchedBody;
  // One running activation. Its inputs are those of its dispatched body, which the loop only reads (the body
  // reads them too, never writes); before dispatch, or without a body, they are kept here.
  struct InFlight {
    std::int32_t Node = -1;
    Correlation Mc;
    Correlation Ac;
    Stopwatch Sw;
    InputMessages Inputs;
    std::shared_ptr<const DispatchedBody> Body;
    const InputMessages& InputsSeen() const;
  };

  // An activation whose ActivationEnded is still to come.
  struct OpenActivity {
    std::int32_t Node = -1;
    std::int32_t Activation = 0;
    std::function<std::int64_t()> Elapsed;
    std::shared_ptr<NodeOutputSink> Sink;
  };

  // A failed activation waiting for its next attempt.
  struct RetryReady {
    std::int32_t Node = -1;
    Correlation Mc;
    Correlation Ac;
    InputMessages Inputs;
    bool PreDispatch = false;
    std::string Error;
  };

  // A message that found its edge queue full.
  struct HeldCommit {
    Message Msg;
    std::int32_t Edge = 0;
  };

  // Committed and held counts of one commit.
  struct CommitCounts {
    std::int64_t Committed = 0;
    std::int64_t Held = 0;
    CommitCounts& operator+=(const CommitCounts& other) {
      Committed += other.Committed;
      Held += other.Held;
      return *this;
    }
  };

  // One body handed to the pool: what the body needs to run, without type erasure. Shared by the in-flight
  // entry; `Self` is the runner's reference, which the runner drops before it reports, so the loop frees what
  // it built.
  struct DispatchedBody {
    std::int64_t Id = 0;
    const INodeFactory* Factory = nullptr;
    NodeExecutionInput Input;
    std::shared_ptr<NodeOutputSink> Sink;
    std::shared_ptr<DispatchedBody> Self;
    // The runner stamps the outputs of a successful body itself (see WrapOnRunner).
    bool WrapOnRunner = false;
    // Set by whoever takes a pending body: the runner that runs it, or the loop when no runner could be had
    // for it (the launch then fails and the body never runs).
    std::atomic<bool> Claimed{false};
  };

  // The run state node bodies share with the loop; kept alive by the bodies that outlive the run.
  struct BodyShared {
    InboxQueue<SchedulerEvent> Inbox;
    // The concurrency gate: taken by a launch, given back by the loop as it takes the body's record in.
    std::unique_ptr<CountingGate> Gate;
    // Keeps the node factories alive for bodies that outlive the run.
    std::shared_ptr<const INodeDefinitionProvider> Registry;
    // The run's metadata merger, for the bodies whose runner stamps their outputs.
    std::shared_ptr<const MetadataReducers> Reducers;
    // The run's token, set once before the first body: bodies copy it here rather than the loop per launch, so
    // its shared count stays with the runners.
    std::stop_token RunToken;
    // Bodies that have finished (the loop counts those it started). A settle that waits for them sets
    // SettleWaiting first; a body that finishes then notifies under RunningMutex, so the fast path takes no lock
    // and the loop never writes the count the bodies write. On a line of their own: the loop reads its
    // neighbours every launch.
    alignas(64) std::atomic<std::int64_t> Finished{0};
    std::atomic<bool> SettleWaiting{false};
    std::mutex RunningMutex;
    std::condition_variable RunningChanged;

    // Runners: pool tasks that run bodies one after another and wait a moment for the next before they give
    // their thread back, so a busy run does not wake a sleeping pool thread for every body. A runner waiting
    // for a body holds a slot in the Looking state; the loop hands it a body by swapping the body's address in.
    static constexpr std::uintptr_t kSlotFree = 0;
    static constexpr std::uintptr_t kSlotLooking = 1;
    static constexpr std::uintptr_t kSlotBusy = 2;
    static constexpr std::size_t kRunnerSlots = 16;
    struct alignas(64) RunnerSlot {
      std::atomic<std::uintptr_t> State{kSlotFree};
    };
    std::array<RunnerSlot, kRunnerSlots> Slots;
    // Slots below this index have been used; the loop looks no further.
    std::atomic<std::size_t> SlotsUsed{0};
    // Whether a used slot's state satisfies `holds`.
    bool AnySlot(bool (*holds)(std::uintptr_t state)) const;

    // Bodies launched while no runner was looking. Runners take them before they look at their slot, so a burst
    // of launches costs the loop one pool wake-up, not one per body; a runner that takes one while more wait
    // posts another runner first, so a long body never keeps the others waiting. A full queue falls back to a
    // runner per body.
    static constexpr std::size_t kPendingBodies = 64;
    HandOffQueue<DispatchedBody*> Pending{kPendingBodies};
    // Runners posted to the pool that have not yet looked at Pending. The loop posts one only when neither a
    // looking runner nor a starting one would see a body it queued.
    std::atomic<std::int32_t> Starting{0};
    WorkerPool* Pool = nullptr;

    // The loop. The run's thread holds it from the start; when it has nothing to do but wait, it lends the
    // loop: a runner that has just reported then takes the loop's turns itself, on its own thread, so a chain of
    // short bodies runs and is scheduled on one core instead of crossing between two for every activation.
    // LoopHeld: a thread runs the loop's turns (the lock that keeps them one at a time). LoopWanted: the run's
    // thread keeps the loop or wants it back; runners then take no turns and wake it instead. `Loop` is
    // dereferenced only by a runner holding the lent loop, while the run's thread waits for it to come back.
    alignas(64) std::atomic<bool> LoopHeld{true};
    std::atomic<bool> LoopWanted{true};
    EagerScheduler* Loop = nullptr;
    // Takes the loop if nobody holds it.
    bool TryHoldLoop();
    // Events a runner's turn left unsent go out with a later turn's batch; the run's thread watches that they do
    // soon (a body may run long). Unsent: the last turn left events unsent. Flushes: batches sent so far.
    // Watched: the run's thread is watching (a runner that leaves events unsent need not wake it).
    alignas(64) std::atomic<bool> Unsent{false};
    std::atomic<std::uint64_t> Flushes{0};
    alignas(64) std::atomic<bool> Watched{false};

    BodyShared() = default;
    BodyShared(const BodyShared&) = delete;
    BodyShared& operator=(const BodyShared&) = delete;
    // A body left pending (its launch failed when no runner could be posted) is freed here.
    ~BodyShared();
  };

  // Node indices kept as bits. Visiting members in ascending order (NextFrom) sees members added ahead of the
  // visit and leaves members added behind it for the next visit, exactly as iterating an ordered set does.
  class NodeWatch {
  public:
    void Resize(std::size_t nodes) {
      words_.assign((nodes + 63) / 64, 0);
      low_ = 0;
      high_ = words_.size();
    }
    void Insert(std::int32_t node) {
      const std::size_t word = static_cast<std::size_t>(node) >> 6;
      words_[word] |= Bit(node);
      if (word < low_) low_ = word;
      if (word >= high_) high_ = word + 1;
    }
    void Erase(std::int32_t node) { words_[static_cast<std::size_t>(node) >> 6] &= ~Bit(node); }
    // The smallest member not below `from`, or -1.
    std::int32_t NextFrom(std::int32_t from) const;

  private:
    static std::uint64_t Bit(std::int32_t node) { return std::uint64_t{1} << (static_cast<unsigned>(node) & 63U); }
    std::vector<std::uint64_t> words_;
    // Every word below low_ and from high_ on is empty, so a visit looks only between them (a large graph has
    // mostly empty words).
    mutable std::size_t low_ = 0;
    mutable std::size_t high_ = 0;
  };

  // ---- Schedule: construction (EagerSchedulerSchedule.cpp) ----
  // What the construction steps hand one another (the node types, each node's activation policy); dropped
  // once the scheduler is built.
  struct Construction;
  void RunStaticChecks(const GraphModel& graph, const Construction& build);
  void ClassifyNodes(Construction& build);
  void BuildEdges(const GraphModel& graph);
  ReadinessTracker BuildReadiness(const Construction& build);
  void BuildIndexTables(const Construction& build);

  // ---- Launch: run loop, admission and launch (EagerSchedulerLaunch.cpp) ----
  ExecutionResult ScheduleRun();
  void WaitForInbox();
  // One turn: the records waiting in the inbox applied, then admission and launches.
  void Turn();
  // Whether events or held live lines wait for the next batch.
  bool EventsUnsent() const;
  // Whether the pending events make a full batch, or held live lines have waited their longest.
  bool BatchDue() const;
  // Whether the records last taken in led to one launch of a body with few inputs: a step along a chain, after
  // which the loop is worth lending (see stepLaunches_).
  bool StepAlongAChain() const;
  // Whether the loop may be lent while it waits: at most one body runs (a runner that finishes it runs the next
  // turn on its own core; with more, the loop's state would move from core to core with every report), and the
  // run is not debugged, paused or stopped.
  bool MayLendLoop() const;
  // Lends the loop to the runners until it is handed back (the run ended, failed or needs the run's thread),
  // records wait that no runner takes, events left unsent are overdue, or the caller stops the run. Returns
  // holding it.
  void LendLoop();
  // Takes the loop back from whoever holds it, once they let go.
  void TakeLoopBack();
  // After a runner's report: takes the loop's turns if it is lent and free. Whoever holds the loop otherwise
  // sees the report as it lets go.
  static void OfferLoop(BodyShared& shared);
  // The turns a runner takes while it holds the lent loop; false when the loop must go back to the run's thread.
  bool RunnerTurns();
  void SeedInvocation();
  void AdmitReadyActivations();
  bool AdmitRetries();
  void DrainInlineNodes();
  void AdmitCandidates();
  bool AdmissionTestPasses(const NodeEntry& node) const;
  // Whether admission stops before its next launch: a runner's turn launches at most runnerLaunches_ bodies
  // and marks the cut (launchCut_) when it would launch more. Counts the launch otherwise.
  bool LaunchCut();
  void LaunchNode(std::int32_t node, const Correlation& mc, const Correlation& ac);
  // Starts the body and returns it, for the in-flight entry to read its inputs from.
  std::shared_ptr<const DispatchedBody> DispatchBody(std::int64_t activationId, std::int32_t node,
                                                     InputMessages inputs, ParameterMap parameters);
  static void RunBodies(const std::shared_ptr<BodyShared>& shared, std::shared_ptr<DispatchedBody> first);
  // A body with one input, whose node reads no template, consumes just that input's metadata: its runner can
  // stamp the outputs with their merge (NodeInvocation::WrapResult) right after the body, on the core that made
  // them, when the merge needs no id and no reducer; the loop then commits them as they come. Returns whether it
  // stamped them; otherwise the loop does it as it takes the result in.
  static bool WrapOnRunner(const BodyShared& shared, const DispatchedBody& body, NodeResult& result);
  // Posts a runner for pending bodies no runner looks for, when they have waited long enough (or at once with
  // `now`); a runner that cannot be had fails their launches.
  void AttendPending(bool now);
  // Runs `body` and reports it. A runner that holds `slot` shows it looking before the report goes out, so the
  // launch the report leads to finds it.
  static void RunBody(BodyShared& shared, std::shared_ptr<DispatchedBody> body, std::atomic<std::uintptr_t>* slot);
  // Runs one pending body, first posting another runner when more wait and none is on its way; false when
  // none was pending. `slot`, when given, is the caller's busy slot: shown looking again either way.
  static bool RunPending(const std::shared_ptr<BodyShared>& shared, std::atomic<std::uintptr_t>* slot);
  // Posts a runner that starts by looking at the pending bodies, counted as starting. Throws as
  // WorkerPool::Post does, uncounted.
  static void PostRunner(const std::shared_ptr<BodyShared>& shared);
  // Before a runner starts a body: posts a runner when bodies are pending and no runner will look for them.
  static void PostRunnerIfPending(const std::shared_ptr<BodyShared>& shared);
  // Whether a runner is looking for a body now, or one posted is about to (it will see a pending body).
  static bool RunnerWillLook(const BodyShared& shared);
  // Whether a runner holds a slot (looking, or running a body it will look for another after).
  static bool AnyRunnerBusy(const BodyShared& shared);
  // Hands `body` to a runner that is looking for one; false when none is.
  bool HandToRunner(DispatchedBody& body);
  bool IsInFlight(std::int32_t node, const Correlation& ac) const;
  // Counts one more (or one fewer) activation of the node in flight at `ac`, as IsInFlight sees them.
  void MarkInFlight(std::int32_t node, const Correlation& ac);
  void UnmarkInFlight(std::int32_t node, const Correlation& ac);
  std::optional<std::int32_t> InboundEdge(std::int32_t node, std::string_view port) const;
  // The edges leaving the node by the output named `port`, in edge order.
  std::span<const std::int32_t> OutboundOf(std::int32_t node, std::string_view port) const;
  void PostCommitProgressed(std::int32_t edge);
  DebugInputs PeekInputs(std::int32_t node, const Correlation& mc) const;
  void OnDebugResume(StepMode mode);
  std::int32_t NextActivation(std::int32_t node);
  void BeginActivity(std::int64_t activationId, std::int32_t node, Stopwatch sw, const RetryReady* retry);
  void BeginTimerActivity(TimerId timer, std::int32_t node);
  void EndActivity(std::int64_t activationId, ActivationOutcome outcome, std::optional<std::string> error);
  void EmitEnd(const OpenActivity& activity, ActivationOutcome outcome, std::optional<std::string> error);
  ParameterMap ResolveParameterMap(const NodeEntry& node, const Correlation& ac) const;
  // The taken messages (by input position) as the body's inputs map.
  static InputMessages GatherInputs(const NodeEntry& node, std::vector<std::optional<Message>>& taken);
  std::optional<Message> TakeMatching(std::int32_t edge, std::int32_t node, const Correlation& ac);
  // Takes the oldest message of a queue that holds one, for the control nodes that read queue heads.
  Message TakeHead(std::int32_t edge);
  // Whether the node may launch (or arm) at `correlation`: ready, or a fail-loud candidate.
  bool IsAdmissionCandidate(const NodeEntry& node, const Correlation& correlation) const;
  bool CountStep();

  // ---- Stalls: bounded queues that keep a run waiting (EagerSchedulerStalls.cpp) ----
  // Whether the loop would wait for ever: work is outstanding, yet nothing runs, no timer is armed, no retry waits,
  // no record is pending (its own or in the inbox) and the run is neither paused nor stopped — so nothing will
  // ever post to the inbox — while admission, which ran after the last change, found nothing to do. Asked only
  // where the loop would otherwise wait (sleep, or lend itself to the runners), so a run that never waits pays
  // nothing; callers test the ledger's InFlight for 0 first, as a run with a body out is never stalled.
  bool Stalled() const;
  // Breaks a stall: the smallest full queue that something waits to write into (a held message, a parked looper
  // output, or an activation back-pressure keeps back) may hold one message more for the rest of the run, and
  // the loop's next turn sees it as if its consumer had taken a message. With no such queue the stall is a broken
  // invariant: throws InvalidOperationError naming what is outstanding.
  void BreakStall();
  // Whether the node has a step that only its outbound queues' lack of room keeps back.
  bool KeptBackForRoom(std::int32_t node) const;
  // The outstanding work of a stalled run, for the error that ends it.
  std::string DescribeStall() const;

  // ---- Commit: completion and commit (EagerSchedulerCommit.cpp) ----
  // Applies one record, taking what it holds (the record is left moved from).
  void Apply(SchedulerEvent&& record);
  void OnCompleted(ActivationCompleted&& record);
  void OnCanceled(const ActivationCanceled& record);
  void OnCommitProgressed(const CommitProgressed& record);
  void ValidateExactlyOneOnSuccess(const NodeEntry& node, const NodeResult& result) const;
  CommitCounts CommitOutputs(std::int32_t node, const NodeResult& result, const Correlation& mc);
  CommitCounts CommitMessage(std::int32_t node, const std::string& port, const Message& message,
                             const Correlation& correlation);
  // CommitMessage for the node's output at `output` (its position among the node's outputs).
  CommitCounts CommitOutputMessage(std::int32_t node, std::size_t output, const Message& message,
                                   const Correlation& correlation);
  // One edge's part of a commit: dropped when the target is done at that correlation, else queued or held.
  CommitCounts CommitToEdge(std::int32_t edge, const Message& message, const Correlation& correlation);
  // The metadata the activation consumed, in port order (what templates read included), into `consumed`.
  void ConsumedMetadata(const NodeEntry& node, const InFlight& entry, std::vector<MessageMetadata>& consumed) const;
  Correlation TargetKey(std::int32_t target, const Correlation& correlation) const;
  void OnEdgeFilled(std::int32_t edge, const Correlation& correlation);
  void EnsureActive(std::int32_t node, const Correlation& correlation);
  void CommitScopeOp(NodeResult& wrapped);
  ExecutionResult Complete(bool failuresRecorded);
  void FinalizeOpenActivities();
  // Gives every output message of the result the loop frames, and the parts frame, of `correlation` it lacks. The
  // outputs of an activation that consumed no message (every input settled empty, and it ran to fail, or because
  // it tolerates that) inherit no frames, yet they belong to the correlation the activation ran at: without them
  // they would travel at the root and strand where their consumers wait at that correlation.
  static void AddMissingFrames(NodeResult& result, const Correlation& correlation);
  // The activation's entry, taken out of the table (never empty: an unknown id throws).
  std::optional<InFlight> TakeInFlight(std::int64_t activationId);

  // ---- Faults, retries and the error port (EagerSchedulerFaults.cpp) ----
  void OnFaulted(const ActivationFaulted& record);
  void HandleFault(std::int32_t node, const Correlation& mc, const Correlation& ac, InputMessages inputs,
                   const std::string& error, std::int64_t elapsedMs, bool preDispatch);
  std::int32_t RetriesRemaining(std::int32_t node, const Correlation& ac, const INode& prototype) const;
  void EndFaultedActivity(std::int64_t activationId, std::int32_t node, const Correlation& ac,
                          const std::string& error);
  void RelaunchForRetry(RetryReady retry);
  void RouteError(std::int32_t node, const Correlation& mc, const Correlation& ac, const InputMessages& inputs,
                  const std::string& error, std::int64_t elapsedMs);
  void FailNode(std::int32_t node, const std::string& error);

  // ---- Impossible inputs and skips (EagerSchedulerSkips.cpp) ----
  bool ResolveImpossibleToFixedPoint();
  void ResolveImpossible(std::int32_t node, const Correlation& cascade, const Correlation& outcome);
  void CascadeImpossibleFrom(std::int32_t node, const Correlation& correlation);
  void RetireQueuedInputs(std::int32_t node, const Correlation& ac);
  void MarkOutputEmpty(std::int32_t node, const std::string& port, const Correlation& correlation);
  void MarkOutputRoutedSkip(std::int32_t node, const std::string& port, const Correlation& correlation);
  // Settles the rows of the port's template readers: with `produced`, those at `correlation`, where a value was
  // just stored; otherwise every row whose value is not stored becomes Empty.
  void ResolveTemplateConsumersForPort(std::int32_t node, const std::string& port, bool produced,
                                       const Correlation& correlation);
  void BroadcastTemplateImpossible(std::int32_t node, const std::string& port, const Correlation& correlation);
  // The positions in `reader`'s active list whose RestrictTo(loops) is `correlation`, ascending, into
  // `positions`; files the reader's correlations made active since the last call first.
  void ReaderPositionsAt(TemplateReaders::View& view, std::int32_t reader, const LoopScope& loops,
                         const Correlation& correlation, std::vector<std::size_t>& positions);
  InputState PullTemplateState(std::string_view producer, std::string_view port, const Correlation& consumer) const;
  bool TargetResolved(std::int32_t edge, const Correlation& correlation) const;
  bool RetireDeadEndedInstances();
  void CascadeDoneImpossible(std::int32_t looper, const Correlation& seed);
  // Skips each looper noted in unseededLoopers_ at its correlation unless it has an outcome there: no instance
  // can start without a seed (a seed row that settled without a message, or no seed connection at all), so
  // neither of its outputs will ever carry a message. True when one was skipped.
  bool SkipUnseededLoopers();
  // Whether a non-blocking merge has forwarded nothing at `correlation` and never will: every connected input
  // (if it has any) settled there without a message.
  bool MergeNeverForwards(std::int32_t merge, const Correlation& correlation) const;
  Correlation ViewOf(std::int32_t node, const Correlation& correlation) const;
  // ViewOf(node, correlation), without a copy when the view is `correlation` itself (a node that is no gather,
  // and no frame of its own): otherwise the view is made into `made` and returned from there.
  const Correlation& ViewIn(std::int32_t node, const Correlation& correlation, Correlation& made) const;
  // correlation.WithoutSelf(key) in the same way.
  static const Correlation& WithoutSelfIn(const Correlation& correlation, std::string_view key, Correlation& made);

  // ---- Loops run inline (EagerSchedulerLoops.cpp) ----
  // A message a looper may consume next: its port and the edge it waits on.
  struct LooperPick {
    std::string_view Port;
    std::int32_t Edge = -1;
  };
  // Fills each looper's LooperInbound once the edges are built.
  void IndexLooperInputs();
  bool DrainReadyLoopers();
  bool EvaluateLooperInline(std::int32_t looper);
  std::optional<LooperPick> SelectLooperMessage(std::int32_t looper) const;
  void EmitLooperOutput(std::int32_t looper, const std::string& port, const Message& message);
  std::pair<std::int32_t, std::optional<std::string>> ParseN(std::int32_t looper, const Correlation& correlation) const;
  void DrainParkedLooperUnits();
  void ClearLoopState();

  // ---- Delay timers (EagerSchedulerTimers.cpp) ----
  bool DrainReadyTimers();
  bool TryArmTimer(std::int32_t node, const Correlation& m, const Correlation& a);
  void OnTimerFired(const TimerFired& record);
  void OnTimerFaulted(const TimerFaulted& record);
  void CancelAndClearTimers();

  // ---- Non-blocking merges, scatters and gathers (EagerSchedulerMerges.cpp) ----
  // The scheduler's side of a gather's table: its entries not yet emitted, in creation order, and the outer
  // correlations of all its entries.
  struct GatherState {
    std::vector<std::pair<Correlation, std::string>> Open;
    std::unordered_set<Correlation> Outers;
  };
  bool DrainReadyMerges();
  bool ForwardOneReadyMerge(std::int32_t node);
  bool EvaluateGather(std::int32_t node);
  bool IngestPart(std::int32_t node, std::int32_t edge, const Correlation& correlation, bool& finished);
  bool ResolveGatherFailure(std::int32_t node, const Correlation& correlation);
  void EmitGather(std::int32_t node, const Correlation& outer, GatherTable::Entry& entry);
  GatherTable::Entry& GatherEntry(std::int32_t node, const Correlation& outer, const std::string& partsId);
  void OpenEmptyScatter(std::int32_t node, const std::string& port, const Correlation& correlation);

  // ---- TearDown: hard stop, settling and scopes (EagerSchedulerTearDown.cpp) ----
  void HardStopCore();
  void ArmSettleDeadline();
  void SettleInFlightOnCancel();
  void DrainScopesOnce(const std::string& reason);
  void AwaitPendingTeardownsAsync();
  static MessageMetadata StripCorrelationFrames(const MessageMetadata& metadata);
  static void DisposeUntransferredScopeOp(const NodeResult& result);

  // ---- Scopes: markers, adoption and closes (EagerSchedulerScopes.cpp); teardown events and the release of
  // late scope openings (EagerSchedulerTearDown.cpp) ----
  using MetadataTransform = std::function<MessageMetadata(const MessageMetadata&)>;
  static NodeResult TransformOutputs(const NodeResult& result, const MetadataTransform& transform);
  static NodeResult StampScopeMarker(const NodeResult& result, const ScopeMarker& marker);
  static NodeResult StripScopeMarker(const NodeResult& result, std::string_view scopeId);
  void AdoptScope(ScopeOp::Open& open);
  void CloseScope(const std::string& scopeId);
  void EmitTerminalDrainEvents();
  void EmitTeardownResult(const ScopeTeardownResult& result);
  void DisposeLateScopeOpens();
  // The open scopes; the close teardowns still running (awaited at the end of the run); the last drain's results.
  ScopeLedger scopeLedger_;
  std::vector<std::future<ScopeTeardownResult>> pendingTeardowns_;
  std::vector<ScopeTeardownResult> drainResults_;
  // ---- end of scopes ----

  // ---- Small helpers ----
  // Built in its place in the batch: an event is a large variant, and each move of one visits it.
  template <class Event>
  void Emit(Event&& event) {
    pendingEvents_.emplace_back(std::forward<Event>(event));
  }
  void FlushEvents();
  // Lets the sinks of activations whose start events have now gone out post their lines directly, after the
  // lines they held.
  void ReleaseHeldSinks();
  // Moves the loop's own records and then every record now in the inbox into the empty `records`, and gives back
  // the gate slots of the bodies whose records were taken.
  void TakeRecords(std::vector<SchedulerEvent>& records);
  // Marks the node for the next admission pass (Touch) or also for the next impossible sweep (TouchAll).
  void Touch(std::int32_t node);
  // Touches a producer whose outbound queue gave up a message: only when it has activations left to launch.
  void TouchProducer(std::int32_t node);
  void TouchAll(std::int32_t node);
  static bool IsActive(const NodeEntry& node, const Correlation& correlation);
  // Drops the node's unresolved correlations whose outcome is recorded, keeping the order of the rest.
  void PruneResolved(std::int32_t node);
  // PruneResolved right after the node's outcome at `ac` was recorded by its activation at `mc`: when that was the
  // only record since the last prune, only correlations seen as `ac` from the node are looked at, without
  // searching the outcome table.
  void PruneSettled(std::int32_t node, const Correlation& mc, const Correlation& ac);
  void SetRow(std::int32_t node, std::string_view port, const Correlation& correlation, InputState state);
  // SetRow for the row at `row` (a position of the node's readiness rows; -1 changes nothing).
  void SetRowAt(std::int32_t node, std::int32_t row, const Correlation& correlation, InputState state);
  // Marks the node for the passes a row change to `state` can matter to.
  void TouchForRow(std::int32_t node, InputState state);
  std::int32_t IndexOf(std::string_view nodeId) const;
  // The node's index, or -1 when the graph has no such node.
  std::int32_t FindIndex(std::string_view nodeId) const;
  const std::string& IdOf(std::int32_t node) const { return nodes_[static_cast<std::size_t>(node)].Model.Id(); }
  NodeEntry& Node(std::int32_t node) { return nodes_[static_cast<std::size_t>(node)]; }
  const NodeEntry& Node(std::int32_t node) const { return nodes_[static_cast<std::size_t>(node)]; }
  std::unique_ptr<INode> Prototype(std::int32_t node) const;
  static std::int64_t ElapsedMs(Stopwatch since);

  // ---- Inputs of the run ----
  std::shared_ptr<const INodeDefinitionProvider> registry_;
  ExecutionOptions options_;
  EmitCallback emit_;
  NodeOutputSink::EmitCallback sinkEmit_;
  // Events of the current loop turn not yet handed to the queue.
  std::vector<ExecutionEvent> pendingEvents_;
  std::shared_ptr<const MetadataReducers> reducers_;
  std::shared_ptr<const IClock> clock_;
  FlowInvocation invocation_;
  std::shared_ptr<OutputBudget> budget_;
  std::shared_ptr<IDebugController> debugger_;
  WorkerPool& pool_;

  // ---- Run state shared with the bodies, and the debugger subscription (posts into the shared inbox) ----
  std::shared_ptr<BodyShared> shared_;
  Subscription debugSubscription_;

  // ---- Graph tables ----
  std::vector<NodeEntry> nodes_;
  std::optional<std::int32_t> flowInputNode_;
  std::optional<std::int32_t> flowResultNode_;
  std::unique_ptr<LoopValidation> loopValidation_;
  std::vector<EdgeQueue> edgeQueues_;
  std::vector<EdgeTarget> edgeTargets_;
  // The node table's edge lists and output records, one block per node, which its views refer to: built whole
  // before any view is taken and never resized afterwards.
  std::vector<std::int32_t> outboundEdges_;
  std::vector<std::int32_t> edgesByOutput_;
  std::vector<std::int32_t> inboundByInput_;
  std::vector<std::int32_t> inputsByName_;
  std::vector<NodeEntry::OutputInfo> outputInfos_;
  // Edges by a port their node does not declare (its ports changed after the wiring); normally none.
  std::map<std::pair<std::int32_t, std::string_view>, std::vector<std::int32_t>> undeclaredOutbound_;
  std::map<std::pair<std::int32_t, std::string_view>, std::int32_t> undeclaredInbound_;
  // The template consumers in the order their entries were first created: (referenced node, port) → nodes.
  std::vector<std::pair<PortKey, std::vector<std::int32_t>>> templateConsumers_;
  std::optional<ReadinessTracker> readiness_;
  // The loop tables and gather tables of the loopers and gathers.
  std::map<std::int32_t, LoopInstanceTable> loopTables_;
  std::map<std::int32_t, GatherTable> gatherTables_;
  std::map<std::int32_t, GatherState> gatherStates_;
  // The scatter nodes whose parts each gather reassembles.
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> scattersOfGather_;
  // The timer nodes and the non-blocking merges, in node-table order.
  std::vector<std::int32_t> timerNodes_;
  std::vector<std::int32_t> mergeNodes_;

  // ---- Run state (scheduler loop only) ----
  std::optional<LinkedStopSource> runSource_;
  std::stop_token callerToken_;
  Stopwatch runStopwatch_{};
  QuiescenceLedger ledger_;
  OutcomeMap outcomes_;
  PortValueStore portValues_;
  ActivationTable<InFlight> inFlight_;
  std::unordered_map<NodeCorr, std::int32_t, NodeCorrHash> inFlightIndex_;
  ActivationTable<OpenActivity> openActivities_;
  std::map<std::int64_t, OpenActivity> timerActivities_;
  std::vector<HeldCommit> heldCommits_;
  std::unordered_map<NodeCorr, std::int32_t, NodeCorrHash> retryBudgets_;
  std::deque<RetryReady> retryQueue_;
  std::map<std::int32_t, std::vector<std::pair<std::int32_t, Message>>> parkedLooperUnits_;
  std::unordered_map<std::int32_t, std::unordered_set<Correlation>> forwardedCorrelations_;
  std::map<std::int64_t, ArmedTimer> armedTimers_;
  std::unordered_set<NodeCorr, NodeCorrHash> armedSet_;
  std::unordered_set<NodePortCorr, NodePortCorrHash> routedAway_;
  std::vector<SchedulerEvent> deferredEvents_;
  // Live-output sinks of activations whose start events are still among the pending events: they hold their
  // lines until the start events have gone out, so a launch need not hand its events over before its body starts.
  // Held lines reach the queue no later than kMaxSinkHold after the first sink began holding.
  std::vector<std::shared_ptr<NodeOutputSink>> heldSinks_;
  Stopwatch heldSince_{};
  // Activations completed this turn, freed after the turn's launches.
  std::vector<InFlight> retired_;
  // What the search for dead-ended loop instances looks at (kept to reuse their storage).
  std::vector<std::int32_t> returnRowsScratch_;
  std::vector<std::string_view> returnPortsScratch_;
  std::vector<std::pair<Correlation, std::string>> activeScratch_;
  // The edges a looper output goes to (kept to reuse its storage).
  std::vector<std::int32_t> looperEdges_;
  // The reader positions a template resolution visits (kept to reuse its storage).
  std::vector<std::size_t> readerPositions_;
  // The metadata a completion consumed (kept to reuse its storage).
  std::vector<MessageMetadata> consumedScratch_;
  // The messages a launch takes, by input (kept to reuse its storage).
  std::vector<std::optional<Message>> launchTaken_;
  // The records of the current loop turn (kept to reuse its storage).
  std::vector<SchedulerEvent> inboxBatch_;
  std::optional<std::int32_t> pausedNode_;
  std::optional<std::int32_t> resumedNode_;
  std::int64_t activationIdCounter_ = 0;
  std::int64_t messageSequence_ = 0;
  // The messages waiting at the loopers' inputs, counted by their queues (see IndexLooperInputs).
  std::int64_t looperInputsQueued_ = 0;
  // The last output metadata found to match the correlation its node ran at, with that correlation: the nodes of
  // a chain pass one metadata on, so the next commit of it at the same correlation needs no comparison. Both are
  // held, so neither object can be freed and another made at its address.
  MessageMetadata matchedMetadata_;
  Correlation matchedCorrelation_;
  std::int64_t partsIdCounter_ = 0;
  std::int64_t stepCounter_ = 0;
  std::int64_t timerIdCounter_ = 0;
  Value officialResult_;
  bool resultCaptured_ = false;
  bool stopped_ = false;
  bool stepCapExceeded_ = false;
  bool paused_ = false;
  bool stepPending_ = false;
  // A looper's return row settled without a message, or the loop tables were cleared, since dead-ended instances
  // were last looked for.
  bool loopsChanged_ = true;
  // Loopers whose seed row settled without a message, with the correlation, since SkipUnseededLoopers last ran
  // (and, from the start, those with no seed connection, at the root).
  std::vector<NodeCorr> unseededLoopers_;

  // Nodes whose state changed since admission (or the impossible sweep) last looked at them, in node-table
  // order: a node left out of a pass could not have launched (or been skipped) in it.
  NodeWatch admitWatch_;
  NodeWatch impossibleWatch_;

  // Ends the wait of a hard-stopped run for bodies that never report; requested SettleTimeout after the stop.
  std::optional<std::stop_source> settleDeadline_;
  std::optional<LinkedStopSource> settleWait_;
  std::stop_source runEnded_;
  // The slot the last body was handed through: a chain hands every body to the same runner.
  std::size_t runnerHint_ = 0;
  // Bodies started on the pool.
  std::int64_t dispatched_ = 0;
  // A body was queued pending while no runner looked (since `unattendedSince_`): a runner is posted for it
  // once the runners busy now had time to come back for it, and at the latest before the loop sleeps.
  bool pendingUnattended_ = false;
  Stopwatch unattendedSince_{};
  // CommitProgressed records the loop posts to itself: applied at the start of its next turn, before the records
  // of the inbox, as if they had reached the inbox first.
  std::vector<SchedulerEvent> ownRecords_;
  // An error a runner's turn raised while it held the lent loop: raised again on the run's thread.
  std::exception_ptr loopFailure_;
  // Since when the pending events have waited for a batch (a runner's turns send them once they are overdue),
  // and whether the runners were last told that events wait.
  Stopwatch unsentSince_{};
  bool unsentShown_ = false;
  // Launches a runner's turn may still make (-1: no limit, the run's thread's turns), and whether a turn
  // stopped admission for that reason (the run's thread then admits the rest).
  std::int32_t runnerLaunches_ = -1;
  bool launchCut_ = false;
  // Bodies launched since records from the bodies last came in. One is a step along a chain, after which the
  // loop is worth lending; after many, or none, the next turn is likely to touch the state of many nodes, which
  // is in this thread's cache.
  std::int64_t stepLaunches_ = 0;
  // How many inputs the last body launched took.
  std::size_t lastLaunchInputs_ = 0;
};

}  // namespace quorb
