// The duplicate-key check of YAML mappings as an event filter, for readers that build no node tree.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/serialization/yaml/YamlEvent.h"
#include "core/serialization/yaml/YamlException.h"

namespace quorb::yaml {

// The error of a mapping that repeats the scalar key `text` at `mark`, as the tree loader raises it.
// Thread-safe.
YamlException DuplicateKeyError(const std::string& text, YamlMark mark);

// Passes the events of `inner` on and raises, at the key that repeats it, what the tree loader raises for a
// mapping that repeats a scalar key (same text and same tag): a reader that maps events straight onto its
// records refuses exactly the texts a reader of the loaded tree refuses. An alias used as a key is not resolved
// (no anchors are kept), so use it behind a filter that refuses aliases. Keeps one key list per open mapping;
// the lists' storage is reused from mapping to mapping.
class UniqueKeyFilter final : public IYamlEventSource {
public:
  // Filters the events of `inner`, which must outlive the filter. Thread-safe (one thread per filter).
  explicit UniqueKeyFilter(IYamlEventSource& inner) : inner_(inner) {}

  // Advances the wrapped source by one event; raises YamlException for a repeated key, and lets the wrapped
  // source's errors through. Thread-safe (one thread per filter).
  bool MoveNext() override;
  const YamlEvent& Current() const override { return inner_.Current(); }

private:
  struct Collection {
    bool mapping = false;
    // Mappings: whether the next node is a key.
    bool expectKey = true;
    // Mappings: tag and text of every scalar key so far; searched in order while few, by hash beyond.
    std::vector<std::string> keys;
    std::unordered_set<std::string> many;
  };

  // A node of the innermost collection is complete: a mapping's next node is then a value, or a key.
  void NodeDone();
  void AddKey(const YamlEvent& key, Collection& mapping);

  IYamlEventSource& inner_;
  // The open collections, innermost last; entries past `open_` are kept for their storage.
  std::vector<Collection> stack_;
  std::size_t open_ = 0;
};

}  // namespace quorb::yaml
