// What each node waits for, per input and correlation, and the three readiness questions the scheduler asks.
#pragma once

#include "core/abstractions/ActivationPolicy.h"
#include "core/dataflow/Correlation.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/execution/SlotKey.h"
#include "core/execution/SlotKeyTable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorb {

// What is known about one input of one node in one correlation. Satisfied, Empty and Impossible are settled.
enum class InputState : std::int32_t {
  Pending = 0,              // nothing known yet
  Satisfied = 1,            // a message (or a template value) is available
  Empty = 2,                // the producer settled without producing on that port
  TentativeImpossible = 3,  // provisionally impossible while the impossible cascade computes
  Impossible = 4,           // nothing can arrive any more
};

// True for Satisfied, Empty and Impossible. Thread-safe.
constexpr bool IsSettled(InputState state) noexcept {
  return state == InputState::Satisfied || state == InputState::Empty || state == InputState::Impossible;
}

// A record; members in this order. What one node waits for.
struct NodeReadiness {
  std::string NodeId;
  ActivationKind Kind = ActivationKind::AllOf;
  // Input ports with an incoming connection, in port order.
  std::vector<std::string> ConnectedInputs;
  // For AnyOf: the policy's ports that are connected, in policy order; otherwise empty.
  std::vector<std::string> AnyOfPorts;
  // (node id, port) pairs the parameters reference and whose node exists; each once, in order of appearance.
  std::vector<PortKey> TemplateRefs;
  // Runs once every connected input has settled, whatever the states.
  bool TolerateMissing = false;

  friend bool operator==(const NodeReadiness&, const NodeReadiness&) = default;
};

// The readiness of every node and the input rows of every (node, correlation) that became active. Rows are
// created lazily per correlation and never removed; a settled row never changes. Touched only by the scheduler
// loop; no lock. Asking about a node id that was not given at construction throws std::out_of_range.
class ReadinessTracker {
public:
  // The initial state of a template row, from (referenced node, port).
  using TemplateStateFunction = std::function<InputState(std::string_view nodeId, std::string_view port)>;

  // Keeps the records in slot order and materializes every node's rows for the root correlation, template rows
  // Pending. Scheduler loop only.
  explicit ReadinessTracker(std::vector<NodeReadiness> readiness);

  // The pseudo-port of a template reference: "tref:" node "." port. Thread-safe.
  static std::string TemplatePortName(std::string_view nodeId, std::string_view port);

  // The record of `nodeId`. Scheduler loop only.
  const NodeReadiness& Readiness(std::string_view nodeId) const;

  // When (node, correlation) has no rows yet: one Pending row per connected input and one row per template
  // reference with the state `templateState` gives; otherwise nothing changes. Scheduler loop only.
  void MaterializeRows(const NodeReadiness& readiness, const Correlation& correlation,
                       const TemplateStateFunction& templateState);

  // Whether (node, correlation) has rows. Scheduler loop only.
  bool IsMaterialized(std::string_view nodeId, const Correlation& correlation) const;

  // Stores `state` when the row exists and is Pending or TentativeImpossible; otherwise nothing happens.
  // Scheduler loop only.
  void Set(std::string_view nodeId, std::string_view port, const Correlation& correlation, InputState state);

  // The row's state; a missing row counts as Pending. Scheduler loop only.
  InputState Get(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;

  // The decision table of readiness, impossibility and fail-loud candidacy. Scheduler loop only.
  bool IsNodeReady(std::string_view nodeId, const Correlation& correlation) const;
  bool IsNodeImpossible(std::string_view nodeId, const Correlation& correlation) const;
  bool IsFailLoudCandidate(std::string_view nodeId, const Correlation& correlation) const;

  // Every template row Satisfied (true when there is none). Scheduler loop only.
  bool AreTemplateRefsReady(std::string_view nodeId, const Correlation& correlation) const;
  // Some template row Empty or Impossible. Scheduler loop only.
  bool AnyTemplateRefDead(std::string_view nodeId, const Correlation& correlation) const;
  // The row is Empty or Impossible (a missing row counts as Pending). Scheduler loop only.
  bool IsInputDeadTerminal(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;


  // ---- The same questions by slot: the position of a node's record in the constructor's list (the scheduler
  // keeps it per node, so its hot path builds no key text and looks up no string). A slot's ports are
  // numbered as its rows: connected inputs in order, then template pseudo-ports. ----

  // The slot of `nodeId` (the last record given for it), or -1 when it has none. Scheduler loop only.
  std::int32_t FindSlot(std::string_view nodeId) const;
  // The row position of `port` in the slot's rows, or -1 when the node has no such row. Scheduler loop only.
  std::int32_t PortPosition(std::int32_t slot, std::string_view port) const;
  const NodeReadiness& Readiness(std::int32_t slot) const { return entries_[static_cast<std::size_t>(slot)].Readiness; }
  // As MaterializeRows above; true when it made the rows. Scheduler loop only.
  bool MaterializeRows(std::int32_t slot, const Correlation& correlation, const TemplateStateFunction& templateState);
  bool IsMaterialized(std::int32_t slot, const Correlation& correlation) const;
  // As Set above; a negative position changes nothing. Scheduler loop only.
  void Set(std::int32_t slot, std::int32_t position, const Correlation& correlation, InputState state);
  // The row at `position` of the slot's rows (Pending when there is none), and whether it is Empty or Impossible.
  InputState Get(std::int32_t slot, std::int32_t position, const Correlation& correlation) const;
  bool IsInputDeadTerminal(std::int32_t slot, std::int32_t position, const Correlation& correlation) const;
  bool IsNodeReady(std::int32_t slot, const Correlation& correlation) const;
  bool IsNodeImpossible(std::int32_t slot, const Correlation& correlation) const;
  bool IsFailLoudCandidate(std::int32_t slot, const Correlation& correlation) const;
  bool AreTemplateRefsReady(std::int32_t slot, const Correlation& correlation) const;
  bool AnyTemplateRefDead(std::int32_t slot, const Correlation& correlation) const;
  // A number that changes whenever a row of the slot's root correlation changes: the answers above for the root
  // are the same as long as it is. Scheduler loop only.
  std::uint64_t RootVersion(std::int32_t slot) const noexcept { return rootVersions_[static_cast<std::size_t>(slot)]; }

private:
  // The rows of one (node, correlation): connected inputs in order, then template pseudo-ports in order.
  using Rows = std::vector<InputState>;

  // One node's record and what is derived from it. Its ports are its connected inputs, then its "tref:…"
  // pseudo-ports.
  struct Entry {
    NodeReadiness Readiness;
    std::vector<std::string> TemplatePorts;                   // the "tref:…" pseudo-ports, in order
    std::vector<std::pair<std::string, std::size_t>> Index;   // (port, position) sorted; kept for many ports
    std::vector<std::size_t> AnyOf;                           // positions of the any-of ports
    std::size_t RootRows = 0;                                 // where the root correlation's rows start in rootRows_
    std::size_t PortCount() const noexcept { return Readiness.ConnectedInputs.size() + TemplatePorts.size(); }
    const std::string& Port(std::size_t i) const {
      const std::size_t inputs = Readiness.ConnectedInputs.size();
      return i < inputs ? Readiness.ConnectedInputs[i] : TemplatePorts[i - inputs];
    }
  };
  // The states of one node at one correlation, ready for the decision rules.
  struct View {
    const Entry& entry;
    const InputState* rows;  // null: not materialized, every state Pending
    InputState At(std::size_t i) const noexcept { return rows ? rows[i] : InputState::Pending; }
    std::size_t Inputs() const noexcept { return entry.Readiness.ConnectedInputs.size(); }
    std::size_t All() const noexcept { return entry.PortCount(); }
  };

  std::int32_t SlotOf(std::string_view nodeId) const;
  // The first position of `port` in the entry's ports, or -1.
  static std::int32_t PositionIn(const Entry& entry, std::string_view port);
  View ViewOf(std::int32_t slot, const Correlation& correlation) const;
  // The rows of (slot, correlation), or null when they are not materialized.
  InputState* RowsOf(std::int32_t slot, const Correlation& correlation);

  std::vector<Entry> entries_;
  // The root correlation's rows of every slot, one block per slot in slot order.
  Rows rootRows_;
  // Per slot, how many times a root row changed.
  std::vector<std::uint64_t> rootVersions_;
  // Node id → slot, built on the first lookup by id: a caller that asks by slot never needs it.
  mutable std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> slots_;
  mutable bool slotsIndexed_ = false;
  // The rows of other correlations, in the arena below; rows never move once made.
  SlotKeyTable<InputState*> rows_;
  // Per slot, the correlation whose rows were last found or made: the scheduler asks about one node's current
  // correlation many times in a row, and each search of the growing table is a cache miss.
  struct Recent {
    Correlation Corr;
    InputState* Rows = nullptr;
  };
  mutable std::vector<Recent> recent_;
  InputState* FindRows(std::int32_t slot, const Correlation& correlation) const;
  // Blocks of rows: a loop of many iterations adds a few rows per node and iteration, too small to allocate
  // one by one.
  std::vector<std::unique_ptr<InputState[]>> rowBlocks_;
  std::size_t rowBlockFree_ = 0;
  InputState* NewRows(std::size_t count);
};

}  // namespace quorb
