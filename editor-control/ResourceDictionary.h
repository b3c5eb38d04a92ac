// Resource dictionaries: keyed entries made from their recipes on first lookup, merged dictionaries, and the
// lookup order the control's themes are built on.
//
// A dictionary answers a key from its own entries first, then from its merged dictionaries, the last merged
// first. An entry is made on its first successful lookup and kept: later lookups return the same object, so
// brushes and themes are shared by every control. While an entry is being made, a lookup of its key in its
// dictionary answers "not found", so a recipe that looks its own key up (a theme based on the theme of the same
// type) finds the entry of that key further out. A static reference made by a recipe searches the recipe's
// dictionary, then the dictionaries enclosing it where it was merged, up to the root (the application's
// resources). Dictionaries are built and read on the UI thread only.
#pragma once

#include <QVariant>

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorb::canvas {

// A resource key: a plain string ("Node.HeaderBrush"), or a control type ("Node"), the key of the theme every
// control of that type takes.
struct ResourceKey {
  bool IsType = false;
  std::string Name;

  static ResourceKey String(std::string name) { return {false, std::move(name)}; }
  static ResourceKey Type(std::string name) { return {true, std::move(name)}; }
  // "Name" for a string key, "type Name" for a type key: for messages. Thread-safe.
  std::string Describe() const { return IsType ? "type " + Name : "'" + Name + "'"; }

  auto operator<=>(const ResourceKey&) const = default;
  bool operator==(const ResourceKey&) const = default;
};

// What an entry holds.
enum class ResourceKind {
  Color,                // QColor
  SolidColorBrush,      // std::shared_ptr<BrushResource>
  DrawingBrush,         // std::shared_ptr<BrushResource> (a tiled drawing)
  LinearGradientBrush,  // std::shared_ptr<BrushResource>
  ControlTheme,         // std::shared_ptr<const ControlTheme>
  ControlTemplate,      // std::shared_ptr<const ControlTemplate>
  DataTemplate,         // std::shared_ptr<const DataTemplate>
  ValueConverter,       // std::shared_ptr<const ValueConverter>
  MultiValueConverter,  // std::shared_ptr<const ValueConverter>
};

// An entry's value and its kind.
struct Resource {
  ResourceKind Kind = ResourceKind::Color;
  QVariant Value;
};

// A static reference that found nothing.
class ResourceNotFoundError : public std::out_of_range {
public:
  explicit ResourceNotFoundError(const ResourceKey& key)
      : std::out_of_range("The resource " + key.Describe() + " was not found.") {}
};

class ResourceDictionary {
public:
  // Makes an entry's value; `self` is the dictionary holding the entry, where the recipe's static references
  // start.
  using Recipe = std::function<Resource(ResourceDictionary& self)>;

  // `path` names the dictionary ("Themes/Generic"); the application's resources have none. UI thread only.
  explicit ResourceDictionary(std::string path = {});
  ResourceDictionary(const ResourceDictionary&) = delete;
  ResourceDictionary& operator=(const ResourceDictionary&) = delete;
  ~ResourceDictionary();

  const std::string& Path() const { return path_; }

  // Adds an own entry, made from `recipe` on its first lookup. Throws ArgumentError naming "key" when the key is
  // an own entry already. UI thread only.
  void Add(ResourceKey key, Recipe recipe);
  // Defines or replaces an own entry with a value made already (an entry being made is not replaced: throws
  // InvalidOperationError). UI thread only.
  void Set(ResourceKey key, Resource value);
  // Removes an own entry; false when there is none. UI thread only.
  bool Remove(const ResourceKey& key);
  // The own keys in definition order. UI thread only.
  std::vector<ResourceKey> Keys() const;
  std::size_t Count() const { return entries_.size(); }

  // Appends a merged dictionary, enclosed by this one from now on. Throws ArgumentNullError naming "dictionary"
  // for none and InvalidOperationError for a dictionary merged somewhere already. UI thread only.
  void Merge(std::shared_ptr<ResourceDictionary> dictionary);
  const std::vector<std::shared_ptr<ResourceDictionary>>& MergedDictionaries() const { return merged_; }
  // The dictionary this one is merged into, or nullptr. UI thread only.
  ResourceDictionary* Enclosing() const { return enclosing_; }
  // The outermost enclosing dictionary (this one when it is merged nowhere). UI thread only.
  ResourceDictionary& Root();

  // The value under `key`, made on its first lookup (see the top of this file); nothing when neither this
  // dictionary nor any merged one has it, or while it is being made. A recipe's exception leaves the entry
  // unmade and propagates. UI thread only.
  std::optional<Resource> TryGetResource(const ResourceKey& key);
  // A static reference from inside this dictionary: this dictionary, then each enclosing one outward.
  // UI thread only.
  std::optional<Resource> FindStatic(const ResourceKey& key);
  // The same, throwing ResourceNotFoundError when nothing has the key. UI thread only.
  Resource StaticResource(const ResourceKey& key);

  // Calls `visit` for every entry made so far, here and in the merged dictionaries (own entries first, then the
  // merged dictionaries in merge order). UI thread only.
  void ForEachMade(const std::function<void(const ResourceKey&, Resource&)>& visit);

private:
  struct Entry {
    ResourceKey Key;
    Recipe Make;
    std::optional<Resource> Value;
    bool Making = false;
  };

  Entry* FindOwn(const ResourceKey& key);
  void Reindex();

  std::string path_;
  std::vector<Entry> entries_;
  std::map<ResourceKey, std::size_t> index_;
  std::vector<std::shared_ptr<ResourceDictionary>> merged_;
  ResourceDictionary* enclosing_ = nullptr;
};

}  // namespace quorb::canvas
