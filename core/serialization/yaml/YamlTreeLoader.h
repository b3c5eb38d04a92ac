// Loads the node tree of a YAML event stream.
//
// The loader takes its events from any event source, so a filter can stand between the parser and the tree
// and stop the loading before any tree exists. It resolves aliases to their anchored nodes (an alias may
// only refer to a node that is complete), keeps explicit tags on the nodes without interpreting them, and
// refuses a mapping that repeats a scalar key (same text and same tag) as a syntax error. Limit: at most
// `YamlLoadOptions::MaxDepth` collections open at once (deeper input is a syntax error). Loading is
// iterative; errors are YamlException with a 1-based position.
#pragma once

#include <string_view>
#include <vector>

#include "core/serialization/yaml/YamlEvent.h"
#include "core/serialization/yaml/YamlNode.h"

namespace quorb::yaml {

struct YamlLoadOptions {
  static constexpr int kDefaultMaxDepth = 256;

  // The most mappings and sequences open at once. Must be at least 1.
  int MaxDepth = kDefaultMaxDepth;

  bool operator==(const YamlLoadOptions&) const = default;
};

// Reads the whole stream from `events` (from its first event: a fresh source) and returns its documents
// in order; an empty stream gives none. Raises YamlException for a repeated key, an undefined alias or
// nesting beyond the limit, and lets the source's own errors through unchanged. Thread-safe (the source
// is used by the calling thread only).
std::vector<YamlDocument> LoadYamlStream(IYamlEventSource& events, const YamlLoadOptions& options = {});

// Parses `text` and loads its documents, unfiltered. Thread-safe.
std::vector<YamlDocument> LoadYamlText(std::string_view text, const YamlLoadOptions& options = {});

}  // namespace quorb::yaml
