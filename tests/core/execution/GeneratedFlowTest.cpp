// Random valid flows through GraphExecutor: whatever their shape, every run ends — with a result, a failure or
// skips — and none is stopped by the step cap or an engine error.
//
// The generator builds flows from sources (the flow input, an optional input never supplied, source nodes),
// routers that choose one branch or none, nodes that fail under Continue or to their error port, delays of a few
// milliseconds, nodes that take a moment of random length, blocking and non-blocking merges (some joining two
// branches of one value again), loops (nested up to two deep) whose bodies feed back and sometimes break, and
// scatters whose parts are gathered again; parameter templates read earlier values. A flow is valid by
// construction: it keeps to the loop-scope and scatter-span rules. Half the flows give their connections room for
// one or two messages only, so parts and loop iterations that overtake one another fill the queues of the joins
// they meet, and the run must let a queue hold more to go on. A flow that fails is shrunk before it is reported, and the report carries the seed that made it.
// QUORB_GENERATED_FLOWS and QUORB_GENERATED_FLOW_SEED replace the number of flows and the first seed, to explore
// further or to replay one.
#include "core/concurrency/Cancellation.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;

// A run that has not ended by then never will: the flows are small and their delays a few milliseconds.
constexpr auto kRunBound = 30s;
// While shrinking, a candidate that has not ended by then counts as one that hangs.
constexpr auto kShrinkBound = 5s;
// A few seconds in a plain build; fewer where a sanitizer slows every run down many times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t kDefaultFlows = 100;
#else
constexpr std::int64_t kDefaultFlows = 300;
#endif
constexpr std::uint64_t kDefaultSeed = 20240601;

struct FlowNode {
  std::string Id;
  std::string Type;
  ParameterValues Parameters;
};

struct FlowEdge {
  std::string From;
  std::string FromPort;
  std::string To;
  std::string ToPort;
  // The connection's own capacity; none keeps the run's default.
  std::optional<std::int32_t> Capacity;
};

struct Flow {
  std::vector<FlowNode> Nodes;
  std::vector<FlowEdge> Edges;
  // How many bodies the run lets run at once: with few, bodies wait for a slot and complete in other orders.
  std::int32_t Parallelism = 8;

  std::string Text() const {
    std::ostringstream text;
    text << "  (parallelism " << Parallelism << ")\n";
    for (const FlowNode& node : Nodes) {
      text << "  " << node.Id << ' ' << node.Type;
      for (const auto& [name, value] : node.Parameters) text << ' ' << name << "=\"" << value.value_or("") << '"';
      text << '\n';
    }
    for (const FlowEdge& edge : Edges) {
      text << "  " << edge.From << '.' << edge.FromPort << " -> " << edge.To << '.' << edge.ToPort;
      if (edge.Capacity) text << " (capacity " << *edge.Capacity << ")";
      text << '\n';
    }
    return text.str();
  }
};

// An output port a later node may read.
struct Port {
  std::string Node;
  std::string Name;
  // The router whose two outputs this is one of (they are exclusive), or "".
  std::string Router;
};

class FlowGenerator {
public:
  explicit FlowGenerator(std::uint64_t seed) : random_(seed) {}

  Flow Generate() {
    Add("in", "flow.input", {{"artifacts", "seed:Text\nopt?:Text"}});
    std::vector<Port> pool{{"in", "seed", ""}};
    if (Chance(0.3)) pool.push_back({"in", "opt", ""});
    for (int i = Uniform(0, 2); i > 0; --i) pool.push_back({Add(Next(), kSource, {{"value", "2"}}), "out", ""});
    std::vector<Port> references = pool;
    Block(pool, references, Context{});

    // The result reads a few of what is left; "any" waits for every input to settle, "all" needs them all.
    std::shuffle(pool.begin(), pool.end(), random_);
    const int fields = std::min<int>(Uniform(1, 3), static_cast<int>(pool.size()));
    std::string declared;
    for (int f = 1; f <= fields; ++f) declared += (f > 1 ? "\n" : "") + std::string("f") + std::to_string(f) + ":Text";
    ParameterValues result{{"fields", declared}};
    const int policy = Uniform(0, 2);
    if (policy == 1) result.emplace_back("policy", "all");
    if (policy == 2) result.emplace_back("policy", "any");
    Add("res", "flow.result", std::move(result));
    for (int f = 1; f <= fields; ++f) Wire(pool[static_cast<std::size_t>(f - 1)], "res", "f" + std::to_string(f));
    static const std::int32_t parallelism[] = {1, 2, 8};
    flow_.Parallelism = parallelism[Uniform(0, 2)];
    // Half the flows keep the default capacity; the others give every connection, or each its own, room for one
    // or two messages.
    switch (Uniform(0, 5)) {
      case 0:
      case 1:
      case 2:
        break;
      case 3:
        for (FlowEdge& edge : flow_.Edges) edge.Capacity = 1;
        break;
      case 4:
        for (FlowEdge& edge : flow_.Edges) edge.Capacity = 2;
        break;
      default:
        for (FlowEdge& edge : flow_.Edges) {
          const int room = Uniform(0, 2);
          if (room > 0) edge.Capacity = room;
        }
        break;
    }
    return std::move(flow_);
  }

private:
  struct Context {
    int LoopDepth = 0;
    // Inside a scatter's span: everything made here must reach the gather, and nothing here may be referenced.
    bool InSpan = false;
  };

  // A few steps over the pool of values at one correlation; `references` are the values a template may read.
  void Block(std::vector<Port>& pool, std::vector<Port>& references, const Context& context) {
    for (int steps = Uniform(1, context.LoopDepth == 0 && !context.InSpan ? 7 : 4); steps > 0; --steps) {
      Step(pool, references, context);
    }
  }

  void Step(std::vector<Port>& pool, std::vector<Port>& references, const Context& context) {
    const auto share = [&](const Port& port) {
      pool.push_back(port);
      if (!context.InSpan) references.push_back(port);
    };
    int kind = Uniform(0, 9);
    // A step that cannot be taken here is a pass: every step adds a node.
    if ((kind == 7 || kind == 8) && context.LoopDepth >= 2) kind = 0;
    if (kind == 9 && (context.LoopDepth > 0 || context.InSpan)) kind = 0;
    switch (kind) {
      case 0:
      case 1: {
        ParameterValues parameters;
        if (!references.empty() && Chance(0.3)) {
          const Port& read = Pick(references);
          parameters.emplace_back("key", "{{" + read.Node + "." + read.Name + "}}");
        }
        // Some take a moment of random length, so parts and iterations overtake one another.
        const std::string id = Add(Next(), Chance(0.3) ? kJitter : kPass, std::move(parameters));
        Wire(Take(pool), id, "in");
        share({id, "out", ""});
        break;
      }
      case 2: {
        static const char* const routes[] = {"a", "b", "none"};
        const std::string id = Add(Next(), kRouter, {{"route", routes[Uniform(0, 2)]}});
        Wire(Take(pool), id, "in");
        share({id, "a", id});
        share({id, "b", id});
        break;
      }
      case 3: {
        const bool toErrorPort = Chance(0.5);
        const std::string id = Add(Next(), toErrorPort ? kFailToErrorPort : kFailContinue);
        Wire(Take(pool), id, "in");
        share({id, "out", ""});
        if (toErrorPort) share({id, "error", ""});
        break;
      }
      case 4: {
        const std::string id = Add(Next(), "delay", {{"duration", std::to_string(Uniform(1, 3)) + "ms"}});
        Wire(Take(pool), id, "in");
        share({id, "out", ""});
        break;
      }
      case 5:
      case 6: {
        if (pool.size() < 2) {
          // With one value, two branches of it meet again: one may overtake the other.
          const Port value = Take(pool);
          share(Merge(Branch(value), Branch(value)));
          break;
        }
        const Port first = Take(pool);
        const Port second = Take(pool);
        share(Merge(first, second));
        break;
      }
      case 7:
      case 8:
        Loop(pool, references, context);
        break;
      default:
        Scatter(pool, references);
        break;
    }
  }

  // Two values into one: the two branches of one router mostly meet in a non-blocking merge (only one of them
  // carries a message), others mostly in a blocking join.
  Port Merge(const Port& first, const Port& second) {
    const bool exclusive = !first.Router.empty() && first.Router == second.Router;
    const bool nonBlocking = Chance(exclusive ? 0.8 : 0.2);
    ParameterValues parameters;
    if (nonBlocking) parameters.emplace_back("policy", "nonBlocking");
    const std::string id = Add(Next(), "merge.join", std::move(parameters));
    Wire(first, id, "in1");
    Wire(second, id, "in2");
    return {id, "out", ""};
  }

  // A pass of the value, half the time one that takes a moment of random length.
  Port Branch(const Port& value) {
    const std::string id = Add(Next(), Chance(0.5) ? kJitter : kPass);
    Wire(value, id, "in");
    return {id, "out", ""};
  }

  // Folds the values into one, or returns none when there are none.
  std::optional<Port> Fold(std::vector<Port> values) {
    if (values.empty()) return std::nullopt;
    while (values.size() > 1) {
      const Port first = Take(values);
      const Port second = Take(values);
      values.push_back(Merge(first, second));
    }
    return values.front();
  }

  void Loop(std::vector<Port>& pool, std::vector<Port>& references, const Context& context) {
    std::string n = std::to_string(Uniform(0, 3));
    if (!references.empty() && Chance(0.1)) {
      const Port& read = Pick(references);
      n = "{{" + read.Node + "." + read.Name + "}}";
    }
    const std::string looper = Add(Next(), "control.loop", {{"n", n}});
    Wire(Take(pool), looper, "in");
    std::vector<Port> body{{looper, "loop", ""}};
    std::vector<Port> bodyReferences = references;
    Block(body, bodyReferences, Context{context.LoopDepth + 1, context.InSpan});

    // In a span every body node must lead back to the looper; elsewhere some may end in the body.
    std::shuffle(body.begin(), body.end(), random_);
    if (!context.InSpan && body.size() > 1) {
      body.resize(static_cast<std::size_t>(Uniform(1, static_cast<int>(body.size()))));
    }
    std::vector<Port> toBreak;
    if (body.size() >= 2 && Chance(0.4)) {
      const auto split = static_cast<std::size_t>(Uniform(1, static_cast<int>(body.size()) - 1));
      toBreak.assign(body.begin() + static_cast<std::ptrdiff_t>(split), body.end());
      body.resize(split);
    }
    Wire(Returning(*Fold(body)), looper, "feedback");
    if (const auto broken = Fold(toBreak)) Wire(Returning(*broken), looper, "break");
    pool.push_back({looper, "done", ""});
    if (!context.InSpan) references.push_back({looper, "done", ""});
  }

  // What returns into the looper starts the next iteration afresh: joins in the body would otherwise double the
  // payload with every iteration, and a few nested iterations would make it too large to write out. (A return
  // straight from the looper's own loop output would also be a connection from a node to itself.)
  Port Returning(const Port& port) {
    const std::string id = Add(Next(), kJitter, {{"value", "i"}});
    Wire(port, id, "in");
    return {id, "out", ""};
  }

  void Scatter(std::vector<Port>& pool, std::vector<Port>& references) {
    std::string count = std::to_string(Uniform(0, 5));
    if (!references.empty() && Chance(0.3)) {
      const Port& read = Pick(references);
      count = "{{" + read.Node + "." + read.Name + "}}";
    }
    const std::string split = Add(Next(), kSplit, {{"count", count}});
    std::vector<Port> span{{split, "parts", ""}};
    std::vector<Port> spanReferences = references;
    Block(span, spanReferences, Context{0, true});
    const std::string gather = Add(Next(), "merge.join", {{"gatherBy", "parts"}});
    Wire(*Fold(span), gather, "in1");
    pool.push_back({gather, "out", ""});
    references.push_back({gather, "out", ""});
  }

  std::string Add(std::string id, std::string_view type, ParameterValues parameters = {}) {
    flow_.Nodes.push_back(FlowNode{id, std::string(type), std::move(parameters)});
    return id;
  }
  void Wire(const Port& from, const std::string& to, const std::string& toPort) {
    flow_.Edges.push_back(FlowEdge{from.Node, from.Name, to, toPort});
  }
  std::string Next() { return "n" + std::to_string(++nodes_); }

  // A value of the pool: mostly taken out, sometimes left for another reader as well — more often where few
  // values are left, so branches of one value meet again in joins.
  Port Take(std::vector<Port>& pool) {
    const auto at = static_cast<std::size_t>(Uniform(0, static_cast<int>(pool.size()) - 1));
    Port port = pool[at];
    if (Chance(pool.size() < 3 ? 0.6 : 0.8)) {
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return port;
  }
  const Port& Pick(const std::vector<Port>& ports) {
    return ports[static_cast<std::size_t>(Uniform(0, static_cast<int>(ports.size()) - 1))];
  }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

  std::mt19937_64 random_;
  Flow flow_;
  int nodes_ = 0;
};

// How one run of a flow went: "" when it ended by itself, else what went wrong.
std::string RunOnce(const Flow& flow, std::chrono::seconds bound) {
  ExecutorHarness h;
  for (const FlowNode& node : flow.Nodes) h.Add(node.Id, node.Type, node.Parameters);
  for (const FlowEdge& edge : flow.Edges) h.Connect(edge.From, edge.FromPort, edge.To, edge.ToPort, edge.Capacity);
  ExecutionOptions options = ExecutionOptions::Default();
  options.StepCap = 5000;
  options.MaxDegreeOfParallelism = flow.Parallelism;
  const RunRecord run = h.RunBounded(bound, options, FlowInvocation::FromValues({{"seed", Value("x")}}));
  if (run.Hung) return "did not end";
  if (run.Error) return "ended with an error: " + run.ErrorText();
  return "";
}

// Why the engine refuses to build the flow, or "" when it builds it (checked with a run cancelled before it
// starts).
std::string Refusal(const Flow& flow) {
  ExecutorHarness h;
  try {
    for (const FlowNode& node : flow.Nodes) h.Add(node.Id, node.Type, node.Parameters);
    for (const FlowEdge& edge : flow.Edges) h.Connect(edge.From, edge.FromPort, edge.To, edge.ToPort, edge.Capacity);
  } catch (const std::exception& error) {
    return error.what();
  }
  std::stop_source cancelled;
  cancelled.request_stop();
  const RunRecord run = h.Run(ExecutionOptions::Default(), std::nullopt, cancelled.get_token());
  return run.FailedWith<OperationCanceledError>() ? "" : run.ErrorText();
}

// Drops nodes (with their connections), then single connections, then connections' own capacities while the flow
// still builds and still fails the same way.
Flow Shrink(Flow flow, const std::string& failure) {
  const auto stillFails = [&](const Flow& candidate) {
    return Refusal(candidate).empty() && RunOnce(candidate, kShrinkBound) == failure;
  };
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < flow.Nodes.size(); ++i) {
      Flow candidate = flow;
      const std::string id = candidate.Nodes[i].Id;
      candidate.Nodes.erase(candidate.Nodes.begin() + static_cast<std::ptrdiff_t>(i));
      std::erase_if(candidate.Edges, [&](const FlowEdge& edge) { return edge.From == id || edge.To == id; });
      if (stillFails(candidate)) {
        flow = std::move(candidate);
        progress = true;
        --i;
      }
    }
    for (std::size_t i = 0; i < flow.Edges.size(); ++i) {
      Flow candidate = flow;
      candidate.Edges.erase(candidate.Edges.begin() + static_cast<std::ptrdiff_t>(i));
      if (stillFails(candidate)) {
        flow = std::move(candidate);
        progress = true;
        --i;
      }
    }
    for (std::size_t i = 0; i < flow.Edges.size(); ++i) {
      if (!flow.Edges[i].Capacity) continue;
      Flow candidate = flow;
      candidate.Edges[i].Capacity.reset();
      if (stillFails(candidate)) {
        flow = std::move(candidate);
        progress = true;
      }
    }
  }
  return flow;
}

std::int64_t FromEnvironment(const char* name, std::int64_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtoll(text, nullptr, 10);
}

TEST(GeneratedFlowExecutor, EveryRunEnds) {
  const std::int64_t flows = FromEnvironment("QUORB_GENERATED_FLOWS", kDefaultFlows);
  const auto first = static_cast<std::uint64_t>(FromEnvironment("QUORB_GENERATED_FLOW_SEED", kDefaultSeed));
  for (std::int64_t i = 0; i < flows; ++i) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
    const Flow flow = FlowGenerator(seed).Generate();
    const std::string failure = RunOnce(flow, kRunBound);
    if (failure.empty()) continue;
    const std::string refusal = Refusal(flow);
    ASSERT_EQ(refusal, "") << "seed " << seed << ": the generator made a flow the engine refuses:\n" << flow.Text();
    ADD_FAILURE() << "seed " << seed << ": the run " << failure << ". The flow:\n"
           << flow.Text() << "Shrunk:\n"
           << Shrink(flow, failure).Text();
  }
}

}  // namespace
}  // namespace quorb::testkit
