// The run's port value store.
#include "core/dataflow/PortValueStore.h"

#include "core/abstractions/HashCombine.h"
#include "core/common/NameOrder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorb {

// Hashes views, so a lookup by name builds no strings.
std::size_t PortValueStore::PairHash::operator()(const PairView& key) const noexcept {
  std::size_t seed = std::hash<std::string_view>{}(key.NodeId);
  HashCombine(seed, key.Port);
  return seed;
}

namespace {

// The correlation's tag plus the slot: the values one correlation gives many ports sit side by side.
std::uint32_t KeyTag(std::int32_t slot, const Correlation& correlation) noexcept {
  // The sum may wrap, and different keys may share a tag: correlation tag 100 with slot 3 and 101
  // with slot 2 both give 103. That is harmless because FindEntry compares the full key.
  return FlatIndex::TagOf(correlation.Hash()) + static_cast<std::uint32_t>(slot);
}

}  // namespace

// The tag only narrows the candidates; slot and correlation decide. The index holds positions in
// entries_, so entries must not be removed or reordered while it is in use. Callers read a
// negative result as not found.
std::int64_t PortValueStore::FindEntry(std::int32_t slot, const Correlation& correlation, std::uint32_t tag) const {
  return index_.FindTag(tag, [&](std::size_t position) {
    const Entry& entry = entries_[position];
    return entry.Slot == slot && entry.Corr == correlation;
  });
}

PortValueStore PortValueStore::From(const PortValueMap& values) {
  PortValueStore store;
  for (const auto& [key, value] : values) {
    store.Record(key.NodeId, key.Port, Correlation::Root(), Message{value, MessageMetadata::Empty()});
  }
  return store;
}

// The name index is left out and starts unbuilt: its keys are views of the other store's slot
// texts and would dangle once that store is gone. The copy builds its own on its first lookup by
// name.
PortValueStore::PortValueStore(const PortValueStore& other)
    : entries_(other.entries_), slots_(other.slots_), index_(other.index_), metadata_(other.metadata_) {}

PortValueStore& PortValueStore::operator=(const PortValueStore& other) {
  if (this != &other) {
    entries_ = other.entries_;
    slots_ = other.slots_;
    index_ = other.index_;
    metadata_ = other.metadata_;
    // The old keys viewed texts of the slots just replaced, so the name index is dropped and
    // rebuilt on demand.
    slotIndex_.clear();
    indexed_ = false;
  }
  return *this;
}

// Changes mutable members although const, so even lookups need the owner thread. Slots are visited
// in order and try_emplace keeps an existing key, which is what makes the first slot of a pair
// win.
void PortValueStore::EnsureSlotIndex() const {
  if (indexed_) return;
  slotIndex_.clear();
  slotIndex_.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slotIndex_.try_emplace(PairView{slots_[i].NodeId, slots_[i].Port}, static_cast<std::int32_t>(i));
  }
  indexed_ = true;
}

void PortValueStore::ReserveSlots(std::size_t ports) {
  // While the index is unbuilt there is nothing to size; EnsureSlotIndex reserves for the slots
  // present when it builds.
  if (indexed_) slotIndex_.reserve(ports);
}

// A slot number is the position in slots_, so slots are only ever appended.
std::int32_t PortValueStore::PortSlot(std::string_view nodeId, std::string_view port) {
  EnsureSlotIndex();
  if (const auto it = slotIndex_.find(PairView{nodeId, port}); it != slotIndex_.end()) return it->second;
  const auto slot = static_cast<std::int32_t>(slots_.size());
  const Slot& added = slots_.emplace_back(Slot{std::string(nodeId), std::string(port), -1, -1});
  // The key must view the stored slot's strings, not the parameters, whose text may end with the
  // caller.
  slotIndex_.emplace(PairView{added.NodeId, added.Port}, slot);
  return slot;
}

std::int32_t PortValueStore::AddPortSlot(std::string_view nodeId, std::string_view port) {
  // Once the index exists a new slot must enter it too, or lookups by name would miss it; PortSlot
  // does both. Before that, no check for a duplicate pair is made.
  if (indexed_) return PortSlot(nodeId, port);
  const auto slot = static_cast<std::int32_t>(slots_.size());
  slots_.emplace_back(Slot{std::string(nodeId), std::string(port), -1, -1});
  return slot;
}

std::int32_t PortValueStore::FindPortSlot(std::string_view nodeId, std::string_view port) const {
  EnsureSlotIndex();
  const auto it = slotIndex_.find(PairView{nodeId, port});
  return it == slotIndex_.end() ? -1 : it->second;
}

void PortValueStore::Record(std::string nodeId, std::string port, const Correlation& correlation, Message message) {
  Record(PortSlot(nodeId, port), correlation, std::move(message));
}

// Values already recorded stay; the flag affects later Record calls only. The slot number must be
// a valid one, as it is not checked.
void PortValueStore::ReportOnly(std::int32_t slot) { slots_[static_cast<std::size_t>(slot)].ReportOnly = true; }

bool PortValueStore::Keeps(std::int32_t slot, const Correlation& correlation) const {
  const Slot& key = slots_[static_cast<std::size_t>(slot)];
  // With iterations 1, 2 and 3 recorded in turn on a report-only slot, only 1 is stored, and a
  // later value for 1 still replaces it. If the root came first, FirstEntry is the root's entry
  // and no other correlation matches it.
  if (!key.ReportOnly || correlation.IsRoot() || key.FirstEntry < 0) return true;
  return entries_[static_cast<std::size_t>(key.FirstEntry)].Corr == correlation;
}

void PortValueStore::Record(std::int32_t slot, const Correlation& correlation, Message message) {
  if (!Keeps(slot, correlation)) return;
  Slot& key = slots_[static_cast<std::size_t>(slot)];
  // Root values bypass the index: the slot itself remembers their position, so neither hashing nor
  // a search is needed.
  if (correlation.IsRoot()) {
    if (key.RootEntry >= 0) {
      Store(entries_[static_cast<std::size_t>(key.RootEntry)], std::move(message));
      return;
    }
    key.RootEntry = static_cast<std::int64_t>(entries_.size());
  } else {
    const std::uint32_t tag = KeyTag(slot, correlation);
    if (const std::int64_t found = FindEntry(slot, correlation, tag); found >= 0) {
      Store(entries_[static_cast<std::size_t>(found)], std::move(message));
      return;
    }
    // The position is that of the entry appended below, so nothing may be added to entries_ in
    // between.
    index_.InsertTag(tag, static_cast<std::uint32_t>(entries_.size()));
  }
  if (key.FirstEntry < 0) key.FirstEntry = static_cast<std::int64_t>(entries_.size());
  // A new entry starts with kNoMetadata; the default of 0 would make Store overwrite the first
  // kept metadata, which belongs to another entry.
  Store(entries_.emplace_back(Entry{slot, kNoMetadata, correlation, Value()}), std::move(message));
}

void PortValueStore::Store(Entry& entry, Message message) {
  entry.Payload = std::move(message.Payload);
  if (message.Metadata.SameAs(MessageMetadata::Empty())) {
    // A slot of metadata kept for an earlier value is emptied and left unused.
    if (entry.Metadata != kNoMetadata) metadata_[entry.Metadata] = MessageMetadata();
    entry.Metadata = kNoMetadata;
  } else if (entry.Metadata != kNoMetadata) {
    // Replacing reuses the entry's place, so repeated commits to one key do not grow metadata_.
    metadata_[entry.Metadata] = std::move(message.Metadata);
  } else {
    entry.Metadata = static_cast<std::uint32_t>(metadata_.size());
    metadata_.push_back(std::move(message.Metadata));
  }
}

// Each call refills the one found_ member, so two lookups return the same pointer, and the first
// message must be copied if it is needed after the second.
const Message* PortValueStore::MessageOf(const Entry& entry) const {
  found_.Payload = entry.Payload;
  found_.Metadata = entry.Metadata == kNoMetadata ? MessageMetadata::Empty() : metadata_[entry.Metadata];
  return &found_;
}

const Message* PortValueStore::TryGetMessage(std::string_view nodeId, std::string_view port,
                                             const Correlation& correlation) const {
  // A lookup creates no slot, so asking for an unknown port leaves the slots as they were.
  const std::int32_t slot = FindPortSlot(nodeId, port);
  return slot < 0 ? nullptr : TryGetMessage(slot, correlation);
}

const Message* PortValueStore::TryGetMessage(std::int32_t slot, const Correlation& correlation) const {
  const Slot& key = slots_[static_cast<std::size_t>(slot)];
  if (correlation.IsRoot()) {
    return key.RootEntry < 0 ? nullptr : MessageOf(entries_[static_cast<std::size_t>(key.RootEntry)]);
  }
  // With only root values recorded, this saves hashing the correlation.
  if (index_.empty()) return nullptr;
  const std::int64_t found = FindEntry(slot, correlation, KeyTag(slot, correlation));
  return found < 0 ? nullptr : MessageOf(entries_[static_cast<std::size_t>(found)]);
}

std::optional<Value> PortValueStore::TryGet(std::string_view nodeId, std::string_view port,
                                            const Correlation& correlation) const {
  const Message* message = TryGetMessage(nodeId, port, correlation);
  if (!message) return std::nullopt;
  return message->Payload;
}

PortValueMap PortValueStore::Snapshot() const {
  // A value under the root wins; otherwise the correlation that first committed to the port. The ports are put
  // in key order first (by a number made of the node id's first bytes, texts only on a tie), so each goes in at
  // the map's end without a search; of two slots with one key the first wins, as a plain insert would have it.
  struct Item {
    std::uint64_t Prefix;
    const Slot* Of;
    std::int64_t Entry;
  };
  std::vector<Item> items;
  items.reserve(slots_.size());
  for (const Slot& slot : slots_) {
    // With values under iteration 1, then iteration 2, then the root, the root's is taken; without
    // the root's, iteration 1's. A slot that never received a value is left out.
    const std::int64_t entry = slot.RootEntry >= 0 ? slot.RootEntry : slot.FirstEntry;
    if (entry >= 0) items.push_back(Item{NamePrefix(slot.NodeId), &slot, entry});
  }
  // Sorting moves small items, not texts. The stable sort keeps slots of an equal pair in creation
  // order, which lets the first one win below.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    if (const int node = a.Of->NodeId.compare(b.Of->NodeId); node != 0) return node < 0;
    return a.Of->Port < b.Of->Port;
  });
  PortValueMap snapshot;
  for (const Item& item : items) {
    // A key already in (a later slot of the same pair) is left as it is.
    snapshot.emplace_hint(snapshot.end(), PortKey{item.Of->NodeId, item.Of->Port},
                          entries_[static_cast<std::size_t>(item.Entry)].Payload);
  }
  return snapshot;
}

}  // namespace quorb
