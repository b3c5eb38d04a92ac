// Readiness rows and the decision table over them.
#include "core/execution/ReadinessTracker.h"

#include "core/abstractions/HashCombine.h"
#include "core/common/NameOrder.h"

#include <algorithm>
#include <stdexcept>

namespace quorb {

namespace {

// Folds the states at positions [begin, end) of a view into the few facts the rules ask about.
struct Facts {
  // With no state added, the "all" facts are true and the "any" facts false. A node without
  // template references therefore passes allSatisfied, and a rule that needs at least one row has
  // to ask for it separately.
  bool any = false;
  bool allSatisfied = true;
  bool allSettled = true;
  bool allDead = true;  // every state Empty or Impossible
  bool allImpossible = true;
  bool anySatisfied = false;
  bool anyEmpty = false;
  bool anyImpossible = false;

  void Add(InputState s) noexcept {
    any = true;
    allSatisfied = allSatisfied && s == InputState::Satisfied;
    allSettled = allSettled && IsSettled(s);
    allDead = allDead && (s == InputState::Empty || s == InputState::Impossible);
    allImpossible = allImpossible && s == InputState::Impossible;
    anySatisfied = anySatisfied || s == InputState::Satisfied;
    anyEmpty = anyEmpty || s == InputState::Empty;
    anyImpossible = anyImpossible || s == InputState::Impossible;
  }
};

}  // namespace

// Builds the name under which Set and Get reach a template row: node a with port out becomes
// tref:a.out.
std::string ReadinessTracker::TemplatePortName(std::string_view nodeId, std::string_view port) {
  std::string name = "tref:";
  name += nodeId;
  name += '.';
  name += port;
  return name;
}

// Gives each record a slot in the order received and lays its rows out as connected inputs first,
// then template references. Root rows of all nodes share one array: a node with 2 inputs and 1
// reference followed by one with 3 inputs start at 0 and 3, and the array holds 6 states.
ReadinessTracker::ReadinessTracker(std::vector<NodeReadiness> readiness) {
  // Ports of a node are few: a linear search finds them faster than an index, which only a wide node gets.
  constexpr std::size_t kIndexedPorts = 16;
  // With the full size reserved, adding an entry does not reallocate, so earlier entries stay in
  // place along with whatever refers into them.
  entries_.reserve(readiness.size());
  std::size_t rootRows = 0;
  for (auto& record : readiness) {
    // Built in its place: an entry is large and most of it would only be moved.
    Entry& entry = entries_.emplace_back(std::move(record));
    const NodeReadiness& kept = entry.Readiness;
    entry.TemplatePorts.reserve(kept.TemplateRefs.size());
    for (const auto& ref : kept.TemplateRefs) entry.TemplatePorts.push_back(TemplatePortName(ref.NodeId, ref.Port));
    const std::size_t ports = entry.PortCount();
    if (ports > kIndexedPorts) {
      // Sorted by name, then position: the first position of a name comes first.
      entry.Index.reserve(ports);
      for (std::size_t i = 0; i < ports; ++i) entry.Index.emplace_back(entry.Port(i), i);
      SortByName(entry.Index);
    }
    for (const auto& port : kept.AnyOfPorts) {
      // A port that is not found is stored as the position one past the last row. The rules
      // compare each any-of position with View::All before they read it.
      const std::int32_t position = PositionIn(entry, port);
      // Any-of ports are connected inputs by construction; one that is not has no row and stays Pending.
      entry.AnyOf.push_back(position >= 0 ? static_cast<std::size_t>(position) : ports);
    }
    entry.RootRows = rootRows;
    rootRows += ports;
  }
  // The root correlation is materialized for every node, template rows Pending.
  rootRows_.assign(rootRows, InputState::Pending);
  rootVersions_.assign(entries_.size(), 0);
  recent_.resize(entries_.size());
}

// Returns the row position of a port, or -1. Connected inputs are searched before template rows,
// so on equal names the input wins.
std::int32_t ReadinessTracker::PositionIn(const Entry& entry, std::string_view port) {
  if (!entry.Index.empty()) {
    // lower_bound stops at the first pair of equal names, which has the lowest position, so a
    // repeated name resolves as it does in the linear search below.
    const auto it = std::lower_bound(entry.Index.begin(), entry.Index.end(), port,
                                     [](const auto& indexed, std::string_view name) { return indexed.first < name; });
    return it == entry.Index.end() || it->first != port ? -1 : static_cast<std::int32_t>(it->second);
  }
  const auto& inputs = entry.Readiness.ConnectedInputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == port) return static_cast<std::int32_t>(i);
  }
  for (std::size_t i = 0; i < entry.TemplatePorts.size(); ++i) {
    if (entry.TemplatePorts[i] == port) return static_cast<std::int32_t>(inputs.size() + i);
  }
  return -1;
}

// The name map is built on the first lookup, so callers that work with slots alone do not pay for
// it. This const method writes to the tracker, so concurrent first lookups need a lock outside.
std::int32_t ReadinessTracker::FindSlot(std::string_view nodeId) const {
  if (!slotsIndexed_) {
    // A node id given twice keys its last record.
    slots_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      slots_.insert_or_assign(entries_[i].Readiness.NodeId, static_cast<std::int32_t>(i));
    }
    slotsIndexed_ = true;
  }
  const auto it = slots_.find(nodeId);
  return it == slots_.end() ? -1 : it->second;
}

std::int32_t ReadinessTracker::SlotOf(std::string_view nodeId) const {
  const std::int32_t slot = FindSlot(nodeId);
  if (slot < 0) throw std::out_of_range("No readiness for node '" + std::string(nodeId) + "'.");
  return slot;
}

std::int32_t ReadinessTracker::PortPosition(std::int32_t slot, std::string_view port) const {
  return PositionIn(entries_[static_cast<std::size_t>(slot)], port);
}

// Root rows exist from construction on. For another correlation the view carries a null row
// pointer until MaterializeRows has made its rows.
ReadinessTracker::View ReadinessTracker::ViewOf(std::int32_t slot, const Correlation& correlation) const {
  const Entry& entry = entries_[static_cast<std::size_t>(slot)];
  if (correlation.IsRoot()) return View{entry, rootRows_.data() + entry.RootRows};
  return View{entry, FindRows(slot, correlation)};
}

InputState* ReadinessTracker::RowsOf(std::int32_t slot, const Correlation& correlation) {
  if (correlation.IsRoot()) return rootRows_.data() + entries_[static_cast<std::size_t>(slot)].RootRows;
  return FindRows(slot, correlation);
}

const NodeReadiness& ReadinessTracker::Readiness(std::string_view nodeId) const { return Readiness(SlotOf(nodeId)); }

void ReadinessTracker::MaterializeRows(const NodeReadiness& readiness, const Correlation& correlation,
                                       const TemplateStateFunction& templateState) {
  // The row layout follows the tracker's own record of the node, which the caller's record mirrors.
  MaterializeRows(SlotOf(readiness.NodeId), correlation, templateState);
}

// Creates the rows of a correlation once and returns true only for the call that did so. Inputs
// start Pending, while template rows take the state that templateState reports at that moment; a
// later call changes nothing, whatever its function would say.
bool ReadinessTracker::MaterializeRows(std::int32_t slot, const Correlation& correlation,
                                       const TemplateStateFunction& templateState) {
  if (correlation.IsRoot()) return false;
  // The correlation last found is known to have rows.
  if (const Recent& recent = recent_[static_cast<std::size_t>(slot)]; recent.Rows != nullptr && recent.Corr.SameAs(correlation)) {
    return false;
  }
  // The null is a placeholder that claims the key. When the key is already there, the existing
  // rows keep their states.
  const auto [made, added] = rows_.TryEmplace(slot, correlation, nullptr);
  if (!added) return false;
  const Entry& entry = entries_[static_cast<std::size_t>(slot)];
  InputState* rows = NewRows(entry.PortCount());
  *made = rows;
  // The rows are registered before templateState runs, so a lookup made from inside it finds them,
  // with the template rows not yet filled still Pending.
  recent_[static_cast<std::size_t>(slot)] = Recent{correlation, rows};
  const std::size_t inputs = entry.Readiness.ConnectedInputs.size();
  for (std::size_t i = 0; i < entry.Readiness.TemplateRefs.size(); ++i) {
    const auto& ref = entry.Readiness.TemplateRefs[i];
    // Template rows follow the inputs: on a node with 2 inputs, the first reference is row 2.
    rows[inputs + i] = templateState(ref.NodeId, ref.Port);
  }
  return true;
}

InputState* ReadinessTracker::FindRows(std::int32_t slot, const Correlation& correlation) const {
  // Rows never move and are never dropped, so a correlation found once keeps its rows.
  Recent& recent = recent_[static_cast<std::size_t>(slot)];
  // Each slot remembers one correlation, which spares the map lookup when the same one is asked
  // about repeatedly. A mismatch only costs that lookup.
  if (recent.Rows != nullptr && recent.Corr.SameAs(correlation)) return recent.Rows;
  InputState* const* rows = rows_.Find(slot, correlation);
  // A miss is not remembered, because the rows may be materialized later.
  if (rows == nullptr) return nullptr;
  recent = Recent{correlation, *rows};
  return *rows;
}

// Takes rows from blocks of 4096 states that rowBlocks_ owns. Adding a block moves only the owning
// pointers, so rows handed out earlier keep their address. From a fresh block, a node with 3 ports
// gets offset 0 and leaves 4093 free; the next node starts at offset 3.
InputState* ReadinessTracker::NewRows(std::size_t count) {
  constexpr std::size_t kBlock = 4096;
  // Never null, even for a node without ports: null means not materialized.
  const std::size_t wanted = count == 0 ? 1 : count;
  if (wanted > kBlock) {
    rowBlocks_.push_back(std::make_unique<InputState[]>(wanted));
    // Fetched before the swap, after which back() is a different block.
    InputState* rows = rowBlocks_.back().get();
    // The current block stays the last one rows are taken from.
    if (rowBlocks_.size() > 1) std::swap(rowBlocks_.back(), rowBlocks_[rowBlocks_.size() - 2]);
    std::fill(rows, rows + wanted, InputState::Pending);
    return rows;
  }
  // What is left of the old block is given up when it is too short, since the rows of one node
  // must be contiguous.
  if (rowBlocks_.empty() || rowBlockFree_ < wanted) {
    rowBlocks_.push_back(std::make_unique<InputState[]>(kBlock));
    rowBlockFree_ = kBlock;
  }
  InputState* rows = rowBlocks_.back().get() + (kBlock - rowBlockFree_);
  rowBlockFree_ -= wanted;
  std::fill(rows, rows + wanted, InputState::Pending);
  return rows;
}

bool ReadinessTracker::IsMaterialized(std::string_view nodeId, const Correlation& correlation) const {
  return IsMaterialized(SlotOf(nodeId), correlation);
}

bool ReadinessTracker::IsMaterialized(std::int32_t slot, const Correlation& correlation) const {
  return correlation.IsRoot() || FindRows(slot, correlation) != nullptr;
}

void ReadinessTracker::Set(std::string_view nodeId, std::string_view port, const Correlation& correlation,
                           InputState state) {
  const std::int32_t slot = SlotOf(nodeId);
  Set(slot, PortPosition(slot, port), correlation, state);
}

// Changes one row if it is still open. An unknown port or a correlation without rows is ignored,
// so callers may report states for ports this node does not track.
void ReadinessTracker::Set(std::int32_t slot, std::int32_t position, const Correlation& correlation,
                           InputState state) {
  if (position < 0) return;
  InputState* rows = RowsOf(slot, correlation);
  if (rows == nullptr) return;
  InputState& row = rows[static_cast<std::size_t>(position)];
  // The first final state wins: once a row is Satisfied, a later Impossible is dropped.
  // TentativeImpossible is not final and can still become Satisfied.
  if (row != InputState::Pending && row != InputState::TentativeImpossible) return;
  // The version counts real changes to root rows only; setting TentativeImpossible twice raises it
  // once.
  if (row != state && correlation.IsRoot()) ++rootVersions_[static_cast<std::size_t>(slot)];
  row = state;
}

InputState ReadinessTracker::Get(std::string_view nodeId, std::string_view port,
                                 const Correlation& correlation) const {
  const std::int32_t slot = SlotOf(nodeId);
  const View view = ViewOf(slot, correlation);
  const std::int32_t position = PositionIn(view.entry, port);
  return position < 0 ? InputState::Pending : view.At(static_cast<std::size_t>(position));
}

// A negative position or one past the last row reads as Pending, which matches how the rules treat
// an any-of port that has no row.
InputState ReadinessTracker::Get(std::int32_t slot, std::int32_t position, const Correlation& correlation) const {
  if (position < 0) return InputState::Pending;
  const View view = ViewOf(slot, correlation);
  return static_cast<std::size_t>(position) < view.All() ? view.At(static_cast<std::size_t>(position))
                                                         : InputState::Pending;
}

// TentativeImpossible does not count as dead, because Set may still replace it.
bool ReadinessTracker::IsInputDeadTerminal(std::int32_t slot, std::int32_t position,
                                           const Correlation& correlation) const {
  const InputState state = Get(slot, position, correlation);
  return state == InputState::Empty || state == InputState::Impossible;
}

bool ReadinessTracker::IsNodeReady(std::string_view nodeId, const Correlation& correlation) const {
  return IsNodeReady(SlotOf(nodeId), correlation);
}

bool ReadinessTracker::IsNodeImpossible(std::string_view nodeId, const Correlation& correlation) const {
  return IsNodeImpossible(SlotOf(nodeId), correlation);
}

bool ReadinessTracker::IsFailLoudCandidate(std::string_view nodeId, const Correlation& correlation) const {
  return IsFailLoudCandidate(SlotOf(nodeId), correlation);
}

// Template rows come first and must all be Satisfied in every mode. After that a tolerant node
// needs its inputs settled, an any-of node needs one satisfied port, and any other node needs
// every input Satisfied.
bool ReadinessTracker::IsNodeReady(std::int32_t slot, const Correlation& correlation) const {
  const View v = ViewOf(slot, correlation);
  const NodeReadiness& r = v.entry.Readiness;
  if (v.All() == 0) return true;
  Facts refs;
  for (std::size_t i = v.Inputs(); i < v.All(); ++i) refs.Add(v.At(i));
  if (!refs.allSatisfied) return false;
  // What the inputs settled to does not matter here: one Satisfied and one Empty input make the
  // node ready, while one still Pending holds it back.
  if (r.TolerateMissing) {
    Facts inputs;
    for (std::size_t i = 0; i < v.Inputs(); ++i) inputs.Add(v.At(i));
    return inputs.allSettled;
  }
  // An any-of node with an empty port list falls through to the rule that needs every input.
  if (r.Kind == ActivationKind::AnyOf && !v.entry.AnyOf.empty()) {
    for (std::size_t i : v.entry.AnyOf) {
      if (i < v.All() && v.At(i) == InputState::Satisfied) return true;
    }
    return false;
  }
  // From the last input back: inputs are filled roughly in port order, so an input still missing is found at
  // once and a wide fan-in costs one look per arrival, not one per input.
  for (std::size_t i = v.Inputs(); i > 0; --i) {
    if (v.At(i - 1) != InputState::Satisfied) return false;
  }
  return true;
}

// Tells whether the node can no longer run because of Impossible rows. One Impossible template row
// is enough in every mode; Empty rows are left to IsFailLoudCandidate.
bool ReadinessTracker::IsNodeImpossible(std::int32_t slot, const Correlation& correlation) const {
  const View v = ViewOf(slot, correlation);
  const NodeReadiness& r = v.entry.Readiness;
  for (std::size_t i = v.Inputs(); i < v.All(); ++i) {
    if (v.At(i) == InputState::Impossible) return true;
  }
  // The inputs of a tolerant node only have to settle, so an Impossible one does not rule the node
  // out.
  if (r.TolerateMissing) return false;
  if (r.Kind == ActivationKind::AnyOf && !v.entry.AnyOf.empty()) {
    // One listed port that is not Impossible, or that has no row, keeps the node possible.
    for (std::size_t i : v.entry.AnyOf) {
      if (i >= v.All() || v.At(i) != InputState::Impossible) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < v.Inputs(); ++i) {
    if (v.At(i) == InputState::Impossible) return true;
  }
  return false;
}

// Finds nodes that are blocked with at least one Empty row among the causes, once the rows that
// matter have settled. An Impossible template row gives false, as IsNodeImpossible already reports
// that case.
bool ReadinessTracker::IsFailLoudCandidate(std::int32_t slot, const Correlation& correlation) const {
  const View v = ViewOf(slot, correlation);
  const NodeReadiness& r = v.entry.Readiness;
  Facts refs;
  for (std::size_t i = v.Inputs(); i < v.All(); ++i) refs.Add(v.At(i));
  if (refs.anyImpossible) return false;
  // Only template rows can block a tolerant node, so its inputs are not asked about. Satisfied and
  // Empty references give true; Pending and Empty give false.
  if (r.TolerateMissing) return refs.anyEmpty && refs.allSettled;
  if (r.Kind == ActivationKind::AnyOf && !v.entry.AnyOf.empty()) {
    Facts ports;
    for (std::size_t i : v.entry.AnyOf) ports.Add(i < v.All() ? v.At(i) : InputState::Pending);
    if (ports.anySatisfied) return false;
    // Ports that are Empty and Impossible with satisfied references give true. If both ports are
    // Impossible, nothing is Empty and the result is false.
    return refs.allSettled && ports.allDead && (refs.anyEmpty || ports.anyEmpty);
  }
  // Every row must be settled: a row still open, looked for from the last one back, settles it at once.
  for (std::size_t i = v.All(); i > 0; --i) {
    if (!IsSettled(v.At(i - 1))) return false;
  }
  Facts all;
  for (std::size_t i = 0; i < v.All(); ++i) all.Add(v.At(i));
  // A node without rows passes the loop above, yet it has nothing that could have come up empty.
  if (!all.any) return false;
  // Inputs that are Satisfied and Empty give true; adding an Impossible one gives false.
  return all.allSettled && all.anyEmpty && !all.anyImpossible;
}

bool ReadinessTracker::AreTemplateRefsReady(std::string_view nodeId, const Correlation& correlation) const {
  return AreTemplateRefsReady(SlotOf(nodeId), correlation);
}

bool ReadinessTracker::AnyTemplateRefDead(std::string_view nodeId, const Correlation& correlation) const {
  return AnyTemplateRefDead(SlotOf(nodeId), correlation);
}

bool ReadinessTracker::AreTemplateRefsReady(std::int32_t slot, const Correlation& correlation) const {
  // Without template rows the rows need not be looked up.
  if (entries_[static_cast<std::size_t>(slot)].TemplatePorts.empty()) return true;
  const View v = ViewOf(slot, correlation);
  for (std::size_t i = v.Inputs(); i < v.All(); ++i) {
    if (v.At(i) != InputState::Satisfied) return false;
  }
  return true;
}

// This is not the opposite of AreTemplateRefsReady: while a reference is Pending and none is dead,
// both return false.
bool ReadinessTracker::AnyTemplateRefDead(std::int32_t slot, const Correlation& correlation) const {
  if (entries_[static_cast<std::size_t>(slot)].TemplatePorts.empty()) return false;
  const View v = ViewOf(slot, correlation);
  for (std::size_t i = v.Inputs(); i < v.All(); ++i) {
    if (v.At(i) == InputState::Empty || v.At(i) == InputState::Impossible) return true;
  }
  return false;
}

// Goes through Get, so an unknown port reads as Pending and is not dead, while an unknown node
// throws.
bool ReadinessTracker::IsInputDeadTerminal(std::string_view nodeId, std::string_view port,
                                           const Correlation& correlation) const {
  const InputState state = Get(nodeId, port, correlation);
  return state == InputState::Empty || state == InputState::Impossible;
}

}  // namespace quorb
