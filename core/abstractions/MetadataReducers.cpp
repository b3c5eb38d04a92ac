// The merge rules of message metadata: the id rule, the frame rules and the last-value default.
#include "core/abstractions/MetadataReducers.h"

#include "core/abstractions/ReservedKeys.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace quorb {

namespace {

std::string LoopText(const LoopFrame& f) { return f.InstanceId + "#" + std::to_string(f.Iteration); }
std::string ScopeText(const ScopeMarker& m) { return m.ScopeId + "/" + std::to_string(m.Pid); }
std::string PartsText(const PartsFrame& f) {
  return f.Id + "#" + std::to_string(f.Index) + "/" + std::to_string(f.Count);
}

// The first value of type T, after checking every later one equals it; null when no value is a T.
template <class T, class Mismatch>
const T* AgreeingFrame(const std::vector<MetadataValue>& values, Mismatch mismatch) {
  const T* candidate = nullptr;
  for (const MetadataValue& value : values) {
    const T* frame = std::get_if<T>(&value);
    if (frame == nullptr) continue;
    if (candidate == nullptr) {
      candidate = frame;
    } else if (!(*frame == *candidate)) {
      mismatch(*candidate, *frame);
    }
  }
  return candidate;
}

}  // namespace

LoopFrameMismatchException::LoopFrameMismatchException(std::string key, const LoopFrame& first,
                                                       const LoopFrame& other)
    : Error("Cannot merge messages from different loop instances/iterations on '" + key + "': " + LoopText(first) +
            " vs " + LoopText(other) + "."),
      key_(std::move(key)) {}

ScopeMarkerMismatchException::ScopeMarkerMismatchException(std::string key, const ScopeMarker& first,
                                                           const ScopeMarker& other)
    : Error("Cannot merge messages carrying different scope markers on '" + key + "': " + ScopeText(first) +
            " vs " + ScopeText(other) + "."),
      key_(std::move(key)) {}

PartsFrameMismatchException::PartsFrameMismatchException(const PartsFrame& first, const PartsFrame& other)
    : Error("Cannot merge messages from different scatter parts: " + PartsText(first) + " vs " + PartsText(other) +
            "."),
      first_(first),
      other_(other) {}

MetadataReducers::MetadataReducers(std::shared_ptr<IMessageIdSource> ids) : ids_(std::move(ids)) {}

MetadataReducers::MetadataReducers(std::shared_ptr<IMessageIdSource> ids, ReducerTable reducers)
    : ids_(std::move(ids)), reducers_(std::move(reducers)) {}

std::optional<MessageMetadata> MetadataReducers::MergeSingle(const MessageMetadata& input) const {
  // One input merges into itself: its id kept, "msg:seq" dropped, every other value as it stands, in its order
  // after the id. Only when no value would be checked, refused or reduced otherwise.
  // A message stamped with "msg:seq" by its commit usually gives back the metadata it was stamped on: when that
  // one already has the merged shape (its id first, no "msg:seq"), it is the result as it stands.
  const MessageMetadata unstamped = input.Without(ReservedKeys::kSequence);
  const auto& entries = unstamped.Entries();
  const MetadataValue* id = nullptr;
  for (const auto& [key, value] : entries) {
    if (key == ReservedKeys::kMessageId) {
      if (!std::holds_alternative<MessageId>(value)) return std::nullopt;
      id = &value;
    } else if (key.starts_with(ReservedKeys::kLoopPrefix)) {
      if (!std::holds_alternative<LoopFrame>(value)) return std::nullopt;
    } else if (key == ReservedKeys::kParts) {
      if (!std::holds_alternative<PartsFrame>(value)) return std::nullopt;
    } else if (!reducers_.empty() && reducers_.find(key) != reducers_.end()) {
      return std::nullopt;
    }
  }
  if (id == nullptr) return std::nullopt;
  if (&entries.front().second == id) return unstamped;
  std::vector<MessageMetadata::Entry> merged;
  merged.reserve(entries.size());
  merged.emplace_back(std::string(ReservedKeys::kMessageId), *id);
  for (const auto& entry : entries) {
    if (entry.first != ReservedKeys::kMessageId) merged.push_back(entry);
  }
  return MessageMetadata::FromEntries(std::move(merged));
}

MessageId MetadataReducers::MergeIds(std::span<const MessageMetadata> inputs) const {
  const auto idOf = [](const MessageMetadata& input) -> const MessageId* {
    const MetadataValue* value = input.Find(ReservedKeys::kMessageId);
    return value != nullptr ? std::get_if<MessageId>(value) : nullptr;
  };
  // One input id (the common case of a single input) is kept as it is, with nothing collected.
  const MessageId* only = nullptr;
  std::size_t count = 0;
  for (const MessageMetadata& input : inputs) {
    if (const MessageId* id = idOf(input)) {
      only = id;
      ++count;
    }
  }
  if (count == 1) return *only;
  MessageId merged;
  for (const MessageMetadata& input : inputs) {
    const MessageId* id = idOf(input);
    if (id == nullptr) continue;
    if (std::find(merged.Parents.begin(), merged.Parents.end(), id->Id) == merged.Parents.end()) {
      merged.Parents.push_back(id->Id);
    }
  }
  merged.Id = ids_->Next();
  return merged;
}

MessageMetadata MetadataReducers::Merge(std::span<const MessageMetadata> inputs) const {
  if (inputs.size() == 1) {
    if (std::optional<MessageMetadata> merged = MergeSingle(inputs.front())) return *std::move(merged);
  }
  std::vector<MessageMetadata::Entry> merged;
  merged.emplace_back(std::string(ReservedKeys::kMessageId), MergeIds(inputs));

  // Keys in order of first appearance; "msg:id" is recomputed and "msg:seq" never survives. Metadata hold a
  // handful of keys, so a linear search beats a set.
  std::vector<std::string_view> keys;
  for (const MessageMetadata& input : inputs) {
    for (const auto& [key, value] : input.Entries()) {
      if (key == ReservedKeys::kMessageId || key == ReservedKeys::kSequence) continue;
      if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end()) keys.push_back(key);
    }
  }

  // Pick every value first, so that a refused merge builds nothing.
  merged.reserve(keys.size() + 1);
  std::vector<MetadataValue> values;
  for (std::string_view key : keys) {
    values.clear();
    for (const MessageMetadata& input : inputs) {
      if (const MetadataValue* value = input.Find(key)) values.push_back(*value);
    }
    if (key.starts_with(ReservedKeys::kLoopPrefix)) {
      const LoopFrame* frame = AgreeingFrame<LoopFrame>(values, [&](const LoopFrame& a, const LoopFrame& b) {
        throw LoopFrameMismatchException(std::string(key), a, b);
      });
      if (frame == nullptr) throw InvalidOperationError("loop key '" + std::string(key) + "' carried no LoopFrame.");
      merged.emplace_back(std::string(key), *frame);
    } else if (key.starts_with(ReservedKeys::kScopePrefix)) {
      const ScopeMarker* marker =
          AgreeingFrame<ScopeMarker>(values, [&](const ScopeMarker& a, const ScopeMarker& b) {
            throw ScopeMarkerMismatchException(std::string(key), a, b);
          });
      merged.emplace_back(std::string(key), marker != nullptr ? MetadataValue(*marker) : std::move(values.back()));
    } else if (key == ReservedKeys::kParts) {
      const PartsFrame* frame = AgreeingFrame<PartsFrame>(values, [](const PartsFrame& a, const PartsFrame& b) {
        throw PartsFrameMismatchException(a, b);
      });
      if (frame == nullptr) throw InvalidOperationError("parts key carried no PartsFrame.");
      merged.emplace_back(std::string(key), *frame);
    } else if (auto reducer = reducers_.find(key); reducer != reducers_.end()) {
      merged.emplace_back(std::string(key), reducer->second(values));
    } else {
      merged.emplace_back(std::string(key), std::move(values.back()));
    }
  }
  return MessageMetadata::FromEntries(std::move(merged));
}

}  // namespace quorb
