// Lookup in a loaded YAML mapping.
#include "core/serialization/yaml/YamlNode.h"

namespace quorb::yaml {

const YamlNode* YamlNode::Find(std::string_view key) const noexcept {
  if (kind != YamlNodeKind::Mapping) return nullptr;
  for (const YamlEntry& entry : entries) {
    if (entry.key->IsScalar() && entry.key->text == key) return entry.value.get();
  }
  return nullptr;
}

}  // namespace quorb::yaml
