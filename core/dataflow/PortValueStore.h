// The last message of every (node, output port, correlation) of a run: what templates read and the run reports.
#pragma once

#include "core/abstractions/Message.h"
#include "core/dataflow/Correlation.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/dataflow/FlatIndex.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorb {

// One per run. A later message for the same key replaces the earlier one in place; a new key is appended, so
// enumeration follows the order in which keys first received a value. Used by one scheduler loop (or one
// debugger run) at a time; no lock.
class PortValueStore {
public:
  // One recorded value: its (node, port) slot, its correlation and the message's payload; the message's
  // metadata is kept apart (most values carry the shared empty one, which costs nothing there).
  struct Entry {
    std::int32_t Slot = -1;
    // The metadata's position among the kept metadata, or kNoMetadata for the shared empty one.
    std::uint32_t Metadata = 0;
    Correlation Corr;
    Value Payload;
  };
  static constexpr std::uint32_t kNoMetadata = 0xFFFFFFFFU;

  PortValueStore() = default;
  PortValueStore(const PortValueStore& other);
  PortValueStore& operator=(const PortValueStore& other);
  PortValueStore(PortValueStore&&) noexcept = default;
  PortValueStore& operator=(PortValueStore&&) noexcept = default;
  ~PortValueStore() = default;

  // A store holding each value as a message with the empty metadata under the root correlation.
  // Thread-safe.
  static PortValueStore From(const PortValueMap& values);

  // Stores `message` under (node, port, correlation), replacing or appending. Owner thread only.
  void Record(std::string nodeId, std::string port, const Correlation& correlation, Message message);

  // The message stored under exactly that key, or null; valid until the store is next asked or changed. Owner
  // thread only.
  const Message* TryGetMessage(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;

  // The payload stored under exactly that key, or none. Owner thread only.
  std::optional<Value> TryGet(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;

  // (node, port) → payload: a value under the root correlation wins; otherwise the correlation that first
  // committed to that port. Owner thread only.
  PortValueMap Snapshot() const;

  // ---- The same by port slot: a number for one (node, port) pair, which the scheduler takes once per output
  // so that its commits build no key text. Both forms share one table. ----

  // Makes room for `ports` slots, so that taking them rehashes nothing. Owner thread only.
  void ReserveSlots(std::size_t ports);
  // The slot of (node, port), created on first use. Owner thread only.
  std::int32_t PortSlot(std::string_view nodeId, std::string_view port);
  // A new slot for a pair that has none yet (the caller knows it: say, the distinct outputs of a graph's
  // nodes); cheaper than PortSlot while nothing was looked up by name. Owner thread only.
  std::int32_t AddPortSlot(std::string_view nodeId, std::string_view port);
  // The slot of (node, port), or -1 when nothing was ever recorded or slotted there. Owner thread only.
  std::int32_t FindPortSlot(std::string_view nodeId, std::string_view port) const;
  void Record(std::int32_t slot, const Correlation& correlation, Message message);
  const Message* TryGetMessage(std::int32_t slot, const Correlation& correlation) const;

  // From now on the slot keeps only what Snapshot reports of it: its value under the root and the one under the
  // first correlation recorded there (replaced in place as ever); a value under any other correlation is not
  // stored, and looking it up finds nothing. For a port whose values nothing looks up by correlation: a port
  // inside a loop would otherwise keep one value per iteration until the run ends. Owner thread only.
  void ReportOnly(std::int32_t slot);
  // Whether Record(slot, correlation, …) stores the value. Owner thread only.
  bool Keeps(std::int32_t slot, const Correlation& correlation) const;

  // The entries in first-recorded order. Owner thread only.
  const std::deque<Entry>& Entries() const noexcept { return entries_; }

private:
  struct PairView {
    std::string_view NodeId;
    std::string_view Port;
    friend bool operator==(const PairView&, const PairView&) = default;
  };
  struct PairHash {
    std::size_t operator()(const PairView& key) const noexcept;
  };
  struct Slot {
    std::string NodeId;
    std::string Port;
    std::int64_t RootEntry = -1;   // the entry under the root correlation, or -1
    std::int64_t FirstEntry = -1;  // the first entry recorded under any correlation, or -1
    bool ReportOnly = false;       // see ReportOnly
  };

  // Builds the index of the slots by name unless it is built; the first slot of a pair wins.
  void EnsureSlotIndex() const;

  // A deque: a long run adds an entry per loop iteration and output, and growing moves none of them.
  std::deque<Entry> entries_;
  // A deque, so the slots never move: the index keys are views of their texts.
  std::deque<Slot> slots_;
  // Built on the first lookup by name: a run whose templates read nothing never needs it.
  mutable std::unordered_map<PairView, std::int32_t, PairHash> slotIndex_;
  mutable bool indexed_ = false;
  // Entries under correlations other than the root, by (slot, correlation).
  FlatIndex index_;

  std::int64_t FindEntry(std::int32_t slot, const Correlation& correlation, std::uint32_t tag) const;
  void Store(Entry& entry, Message message);
  const Message* MessageOf(const Entry& entry) const;

  // The metadata of the values that carry more than the shared empty one.
  std::deque<MessageMetadata> metadata_;
  // The message TryGetMessage hands out, put together from an entry.
  mutable Message found_;
};

}  // namespace quorb
