// The event filter of flow files: refuses anchors, aliases, tags, a second document and deep nesting.
//
// It stands between the YAML event parser and the tree loader, so a refused construct stops the reading
// at the first event that carries it, before any tree exists. Limit: at most 32 nested collections
// (mappings and sequences together); a flow's root mapping is depth 1.
#pragma once

#include "core/serialization/yaml/YamlEvent.h"

namespace quorb {

class StrictYamlParser final : public yaml::IYamlEventSource {
public:
  static constexpr int kMaxDepth = 32;

  // Filters the events of `inner`, which must outlive the filter. Thread-safe (one thread per filter).
  explicit StrictYamlParser(yaml::IYamlEventSource& inner) : inner_(inner) {}

  // Advances the wrapped source by one event and checks it; false at the end of the stream. Raises
  // FlowFormatException: "YAML aliases are not supported in .quorbflow files (line <line>).", "YAML anchors
  // are not supported in .quorbflow files (line <line>).", "YAML tags are not supported in .quorbflow files
  // (line <line>)." (the anchor checked before the tag; the line, 1-based, where the event starts),
  // "multiple YAML documents ('---') are not supported." and "YAML nesting deeper than 32 levels is not
  // supported.". The wrapped source's own errors pass through. Thread-safe (one thread per filter).
  bool MoveNext() override;

  // The wrapped source's current event, unchanged. Thread-safe (one thread per filter).
  const yaml::YamlEvent& Current() const override { return inner_.Current(); }

private:
  void Enter();
  static void RejectAnchorAndTag(const yaml::YamlEvent& event);

  yaml::IYamlEventSource& inner_;
  int depth_ = 0;
  bool documentSeen_ = false;
};

}  // namespace quorb
