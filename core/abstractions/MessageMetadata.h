// The small immutable metadata map a message carries, in insertion order.
#pragma once

#include "core/abstractions/LoopFrame.h"
#include "core/abstractions/MessageId.h"
#include "core/abstractions/PartsFrame.h"
#include "core/abstractions/ScopeMarker.h"
#include "core/abstractions/Value.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorb {

// A metadata value: a payload value (a node's own metadata, "msg:seq" as an int64, "merge:partial" as a list
// of int32) or one of the engine's records under the reserved keys.
using MetadataValue = std::variant<Value, MessageId, LoopFrame, PartsFrame, ScopeMarker>;

// An immutable map from text keys (ordinal, case-sensitive) to metadata values that keeps insertion order: a
// key added later comes later, setting a present key keeps its place, removing a key leaves the others in
// order. It is a cheap handle to shared entries. It has no value equality: two metadata are the same only
// when they are the same object (`SameAs`); compare `Entries()` to compare contents. Maps hold a handful of
// entries, so With and Without copy them whole.
class MessageMetadata {
public:
  using Entry = std::pair<std::string, MetadataValue>;

  // The shared empty metadata (the same object as Empty()). Thread-safe.
  MessageMetadata() noexcept;

  // The one shared empty instance. Thread-safe.
  static const MessageMetadata& Empty() noexcept;

  // A metadata holding `entries` in their order; the keys must be distinct. No entries gives the shared empty
  // instance. Thread-safe.
  static MessageMetadata FromEntries(std::vector<Entry> entries);

  // A new metadata equal to this one with `key` set to `value`: added at the end when absent, replaced in
  // place when present. This one is unchanged. Thread-safe.
  MessageMetadata With(std::string key, MetadataValue value) const;

  // This same instance when `key` is absent (nothing allocated); otherwise a metadata without it (the one it was
  // made from when `key` was appended to that one by With). Thread-safe.
  MessageMetadata Without(std::string_view key) const;

  // The (key, value) pairs in insertion order. Thread-safe.
  const std::vector<Entry>& Entries() const noexcept { return data_ ? data_->entries : NoEntries(); }

  // The value under `key`, or null when absent. Thread-safe.
  const MetadataValue* Find(std::string_view key) const noexcept;

  std::size_t size() const noexcept { return Entries().size(); }
  bool empty() const noexcept { return Entries().empty(); }

  // True when both are the same object. Thread-safe.
  bool SameAs(const MessageMetadata& other) const noexcept { return data_ == other.data_; }

private:
  struct Data {
    std::vector<Entry> entries;
    // The metadata this one was made from by appending its last entry (With of an absent key), kept so that
    // removing that key again gives the original object back: a message stamped with "msg:seq" and merged on
    // by the next node shares its metadata instead of copying it. Only one level deep, so a metadata never
    // keeps a chain of ancestors alive.
    std::shared_ptr<const Data> base;
    // Made by appending its last entry: to `base`, or to the empty metadata when `base` is null.
    bool appended = false;
  };

  explicit MessageMetadata(std::shared_ptr<const Data> data) noexcept : data_(std::move(data)) {}
  static const std::vector<Entry>& NoEntries() noexcept;

  // Null for the empty metadata: copying an empty one (every node's own outputs, as a rule) touches no shared
  // count, which many threads would otherwise all write.
  std::shared_ptr<const Data> data_;
};

}  // namespace quorb
