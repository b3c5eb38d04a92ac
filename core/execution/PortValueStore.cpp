// The run's port value store.
#include "core/execution/PortValueStore.h"

#include "core/abstractions/HashCombine.h"

namespace quorb {

// Keeps messages in a vector in first-recorded order, with a hash index from key to position.
// Entries are not removed or reordered, so a stored position stays right as the vector grows.
// Lookups hash a view of the key, and this hash must cover the same fields that KeyEqual compares.
std::size_t PortValueStore::KeyHash::operator()(const KeyView& key) const noexcept {
  std::size_t seed = std::hash<std::string_view>{}(key.NodeId);
  HashCombine(seed, key.Port);
  HashCombine(seed, key.Corr);
  return seed;
}

PortValueStore PortValueStore::From(const PortValueMap& values) {
  PortValueStore store;
  for (const auto& [key, value] : values) {
    store.Record(key.NodeId, key.Port, Correlation::Root(), Message{value, MessageMetadata::Empty()});
  }
  return store;
}

void PortValueStore::Record(std::string nodeId, std::string port, const Correlation& correlation, Message message) {
  auto it = index_.find(KeyView{nodeId, port, correlation});
  if (it != index_.end()) {
    entries_[it->second].Msg = std::move(message);
    return;
  }
  // The size before the append is the new entry's position. The index takes copies of the strings
  // because the next line moves them away.
  index_.emplace(Key{nodeId, port, correlation}, entries_.size());
  entries_.push_back(Entry{std::move(nodeId), std::move(port), correlation, std::move(message)});
}

const Message* PortValueStore::TryGetMessage(std::string_view nodeId, std::string_view port,
                                             const Correlation& correlation) const {
  auto it = index_.find(KeyView{nodeId, port, correlation});
  // The pointer goes into the vector, so it holds only until Record appends another key.
  return it == index_.end() ? nullptr : &entries_[it->second].Msg;
}

std::optional<Value> PortValueStore::TryGet(std::string_view nodeId, std::string_view port,
                                            const Correlation& correlation) const {
  const Message* message = TryGetMessage(nodeId, port, correlation);
  if (!message) return std::nullopt;
  return message->Payload;
}

PortValueMap PortValueStore::Snapshot() const {
  PortValueMap snapshot;
  for (const auto& entry : entries_) {
    PortKey key{entry.NodeId, entry.Port};
    if (entry.Corr.IsRoot()) {
      // For one port recorded as c1=1, root=2, c2=3 the result is 2: root overwrites c1, and
      // try_emplace leaves root alone.
      snapshot.insert_or_assign(std::move(key), entry.Msg.Payload);
    } else {
      snapshot.try_emplace(std::move(key), entry.Msg.Payload);
    }
  }
  return snapshot;
}

}  // namespace quorb
