// Resource dictionaries: own entries, merging, lazy making and the two lookups.
#include "editor-control/ResourceDictionary.h"

#include "editor-control/Errors.h"

namespace quorb::canvas {

// Entries stay in definition order in a vector, and a map from key to position finds them. Adding
// an entry stores its recipe; the first lookup runs it and keeps the value, and a key without an
// own entry is passed on to the merged dictionaries. An encloser shares ownership of what it
// merges, while each merged dictionary holds a plain pointer back, which static references climb.
// The map and the vector must change together.
ResourceDictionary::ResourceDictionary(std::string path) : path_(std::move(path)) {}

// A merged dictionary may outlive this one through another shared owner. Without clearing its back
// pointer, Root and FindStatic would follow a dangling pointer.
ResourceDictionary::~ResourceDictionary() {
  for (const auto& dictionary : merged_) {
    dictionary->enclosing_ = nullptr;
  }
}

void ResourceDictionary::Add(ResourceKey key, Recipe recipe) {
  if (index_.count(key)) {
    throw ArgumentError("An item with the key " + key.Describe() + " has already been added.", "key");
  }
  // The size before the push is the position the new entry takes. The key is copied here because
  // the next line moves it.
  index_.emplace(key, entries_.size());
  entries_.push_back(Entry{std::move(key), std::move(recipe), std::nullopt, false});
}

void ResourceDictionary::Set(ResourceKey key, Resource value) {
  if (Entry* entry = FindOwn(key)) {
    // The running recipe's result would overwrite a value set now.
    if (entry->Making) {
      throw InvalidOperationError("The resource " + key.Describe() + " is being made.");
    }
    entry->Make = nullptr;
    entry->Value = std::move(value);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.push_back(Entry{std::move(key), nullptr, std::move(value), false});
}

bool ResourceDictionary::Remove(const ResourceKey& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) {
    return false;
  }
  if (entries_[it->second].Making) {
    throw InvalidOperationError("The resource " + key.Describe() + " is being made.");
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing moves later entries down: with A, B, C at 0, 1, 2, removing A puts B at 0 and C at 1.
  Reindex();
  return true;
}

std::vector<ResourceKey> ResourceDictionary::Keys() const {
  std::vector<ResourceKey> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    keys.push_back(entry.Key);
  }
  return keys;
}

void ResourceDictionary::Merge(std::shared_ptr<ResourceDictionary> dictionary) {
  if (!dictionary) {
    throw ArgumentNullError("dictionary");
  }
  if (dictionary->enclosing_ || dictionary.get() == this) {
    throw InvalidOperationError("The dictionary '" + dictionary->path_ + "' is merged already.");
  }
  dictionary->enclosing_ = this;
  merged_.push_back(std::move(dictionary));
}

ResourceDictionary& ResourceDictionary::Root() {
  ResourceDictionary* root = this;
  while (root->enclosing_) {
    root = root->enclosing_;
  }
  return *root;
}

std::optional<Resource> ResourceDictionary::TryGetResource(const ResourceKey& key) {
  if (const auto it = index_.find(key); it != index_.end()) {
    const std::size_t at = it->second;
    Entry& entry = entries_[at];
    // This returns before the merged dictionaries are asked, so a nested lookup of the key leaves
    // this dictionary at once.
    if (entry.Making) {
      // Its own recipe asks for it: look further out.
      return std::nullopt;
    }
    if (!entry.Value) {
      entry.Making = true;
      // The recipe may look up (and so make) other entries here: hold the entry by position, the recipe by copy.
      struct Unmark {
        ResourceDictionary& self;
        std::size_t at;
        // Runs on an exception too, so a failed recipe can be tried again.
        ~Unmark() { self.entries_[at].Making = false; }
      } unmark{*this, at};
      // A recipe that adds entries can reallocate the vector, so `entry` must not be used after
      // this line.
      const Recipe make = entry.Make;
      Resource made = make(*this);
      entries_[at].Value = std::move(made);
      entries_[at].Make = nullptr;
    }
    return entries_[at].Value;
  }
  for (auto it = merged_.rbegin(); it != merged_.rend(); ++it) {
    if (auto found = (*it)->TryGetResource(key)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<Resource> ResourceDictionary::FindStatic(const ResourceKey& key) {
  // Each step also asks what that dictionary has merged, so a key in a sibling dictionary is
  // found.
  for (ResourceDictionary* dictionary = this; dictionary; dictionary = dictionary->enclosing_) {
    if (auto found = dictionary->TryGetResource(key)) {
      return found;
    }
  }
  return std::nullopt;
}

Resource ResourceDictionary::StaticResource(const ResourceKey& key) {
  if (auto found = FindStatic(key)) {
    return std::move(*found);
  }
  throw ResourceNotFoundError(key);
}

// Makes nothing itself. The visitor gets the stored value, so its changes show in later lookups;
// it must not add or remove entries during the walk.
void ResourceDictionary::ForEachMade(const std::function<void(const ResourceKey&, Resource&)>& visit) {
  for (Entry& entry : entries_) {
    if (entry.Value) {
      visit(entry.Key, *entry.Value);
    }
  }
  for (const auto& dictionary : merged_) {
    dictionary->ForEachMade(visit);
  }
}

ResourceDictionary::Entry* ResourceDictionary::FindOwn(const ResourceKey& key) {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void ResourceDictionary::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_.emplace(entries_[i].Key, i);
  }
}

}  // namespace quorb::canvas
