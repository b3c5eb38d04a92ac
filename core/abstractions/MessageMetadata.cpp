// The immutable metadata map: the shared empty instance and copy-on-change.
#include "core/abstractions/MessageMetadata.h"

namespace quorb {

// Builds every changed map as a new shared block and leaves existing blocks untouched, so handles
// can share them. The empty map is a null pointer, which Entries answers with NoEntries. With can
// remember the map it appended to, and Without hands that map back when the appended key goes.
MessageMetadata::MessageMetadata() noexcept = default;

const MessageMetadata& MessageMetadata::Empty() noexcept {
  static const MessageMetadata empty;
  return empty;
}

const std::vector<MessageMetadata::Entry>& MessageMetadata::NoEntries() noexcept {
  static const std::vector<Entry> none;
  return none;
}

MessageMetadata MessageMetadata::FromEntries(std::vector<Entry> entries) {
  if (entries.empty()) return Empty();
  return MessageMetadata(std::make_shared<const Data>(Data{std::move(entries), nullptr}));
}

MessageMetadata MessageMetadata::With(std::string key, MetadataValue value) const {
  const std::vector<Entry>& current = Entries();
  Data made;
  // Room for the key up front: copying first and appending after would copy every entry twice.
  made.entries.reserve(current.size() + 1);
  bool replaced = false;
  for (const Entry& entry : current) {
    if (!replaced && entry.first == key) {
      made.entries.emplace_back(entry.first, std::move(value));
      replaced = true;
    } else {
      made.entries.push_back(entry);
    }
  }
  if (!replaced) {
    made.entries.emplace_back(std::move(key), std::move(value));
    // Appending "a", "b" and "c" in turn to the empty map marks the first result as appended,
    // leaves the second unmarked, and links the third to the second.
    if (!data_ || !data_->appended) {
      made.base = data_;
      made.appended = true;
    }
  }
  return MessageMetadata(std::make_shared<const Data>(std::move(made)));
}

MessageMetadata MessageMetadata::Without(std::string_view key) const {
  const std::vector<Entry>& current = Entries();
  std::size_t position = 0;
  while (position < current.size() && current[position].first != key) ++position;
  if (position == current.size()) return *this;
  // A found key means data_ is not null. A null base gives the empty map.
  if (data_->appended && position + 1 == current.size()) return MessageMetadata(data_->base);
  std::vector<Entry> entries;
  entries.reserve(current.size() - 1);
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (i != position) entries.push_back(current[i]);
  }
  // Removing the sole key gives the null form again, so SameAs(Empty()) holds.
  return FromEntries(std::move(entries));
}

const MetadataValue* MessageMetadata::Find(std::string_view key) const noexcept {
  for (const Entry& entry : Entries()) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

}  // namespace quorb
