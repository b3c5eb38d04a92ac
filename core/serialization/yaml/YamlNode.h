// The YAML node tree: scalars keep their text as written, collections their entries in document order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/serialization/yaml/YamlEvent.h"

namespace quorb::yaml {

enum class YamlNodeKind {
  Scalar,
  Mapping,
  Sequence,
};

struct YamlNode;
// Nodes are shared so an alias refers to its anchored node instead of copying it.
using YamlNodePtr = std::shared_ptr<const YamlNode>;

struct YamlEntry {
  YamlNodePtr key;
  YamlNodePtr value;
};

// One node of a loaded document. No type resolution takes place: `5`, `true` and `~` are the texts "5",
// "true" and "~"; `style` tells a plain scalar from a quoted or block one. Immutable once loaded.
struct YamlNode {
  YamlNodeKind kind = YamlNodeKind::Scalar;
  YamlMark start;                  // where the node (its anchor or tag included) starts, 1-based
  std::optional<std::string> tag;  // the explicit tag, absent when none was written
  std::string text;                // scalars only
  YamlScalarStyle style = YamlScalarStyle::Plain;
  std::vector<YamlEntry> entries;  // mappings only, in document order
  std::vector<YamlNodePtr> items;  // sequences only, in order

  bool IsScalar() const noexcept { return kind == YamlNodeKind::Scalar; }
  bool IsMapping() const noexcept { return kind == YamlNodeKind::Mapping; }
  bool IsSequence() const noexcept { return kind == YamlNodeKind::Sequence; }

  // The value of the first mapping entry whose key is a scalar of exactly this text (case-sensitive);
  // null when there is none or the node is not a mapping. Thread-safe.
  const YamlNode* Find(std::string_view key) const noexcept;
};

// One document of a stream: its root node and where the document starts.
struct YamlDocument {
  YamlNodePtr root;
  YamlMark start;
};

}  // namespace quorb::yaml
