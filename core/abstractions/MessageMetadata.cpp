// The immutable metadata map: the shared empty instance and copy-on-change.
#include "core/abstractions/MessageMetadata.h"

namespace quorb {

namespace {

const std::shared_ptr<const std::vector<MessageMetadata::Entry>>& EmptyEntries() noexcept {
  static const auto empty = std::make_shared<const std::vector<MessageMetadata::Entry>>();
  return empty;
}

}  // namespace

MessageMetadata::MessageMetadata() noexcept : entries_(EmptyEntries()) {}

const MessageMetadata& MessageMetadata::Empty() noexcept {
  static const MessageMetadata empty;
  return empty;
}

MessageMetadata MessageMetadata::FromEntries(std::vector<Entry> entries) {
  if (entries.empty()) return Empty();
  return MessageMetadata(std::make_shared<const std::vector<Entry>>(std::move(entries)));
}

MessageMetadata MessageMetadata::With(std::string key, MetadataValue value) const {
  const std::vector<Entry>& current = *entries_;
  auto entries = std::make_shared<std::vector<Entry>>();
  // Room for the key up front: copying first and appending after would copy every entry twice.
  entries->reserve(current.size() + 1);
  bool replaced = false;
  for (const Entry& entry : current) {
    if (!replaced && entry.first == key) {
      entries->emplace_back(entry.first, std::move(value));
      replaced = true;
    } else {
      entries->push_back(entry);
    }
  }
  if (!replaced) entries->emplace_back(std::move(key), std::move(value));
  return MessageMetadata(std::move(entries));
}

MessageMetadata MessageMetadata::Without(std::string_view key) const {
  const std::vector<Entry>& current = *entries_;
  std::size_t position = 0;
  while (position < current.size() && current[position].first != key) ++position;
  if (position == current.size()) return *this;
  auto entries = std::make_shared<std::vector<Entry>>();
  entries->reserve(current.size() - 1);
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (i != position) entries->push_back(current[i]);
  }
  return MessageMetadata(std::move(entries));
}

const MetadataValue* MessageMetadata::Find(std::string_view key) const noexcept {
  for (const Entry& entry : *entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

}  // namespace quorb
