// The flow-file facade: a flow document to the text of its file and back, in YAML or JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/registry/INodeDefinitionProvider.h"
#include "core/serialization/FlowDocument.h"

namespace quorb {

// Holds no state: one instance serves the whole program from any thread.
class GraphSerializer {
public:
  // The whole file text of `document` in its own syntax: the JSON form when Format is Json, the canonical YAML
  // form otherwise. Raises what the writer raises (the YAML writer's FlowFormatException for a non-finite
  // coordinate or a text beyond 8 MiB; the JSON writer's JsonException for a non-finite coordinate); no text
  // is returned then. Thread-safe while nobody changes the document's graph.
  std::string Serialize(const FlowDocument& document) const;

  // The document of a file's `text`, its graph bound to `definitions` and its Format the syntax it was read
  // in. One leading byte order mark is dropped; the syntax is FlowFormatDetector's. Raises FlowFormatException:
  // "document is empty." for a YAML text without a document (an empty or blank text), the reader's errors,
  // then the assembler's and the graph's load checks. Thread-safe.
  FlowDocument Deserialize(std::string_view text, std::shared_ptr<const INodeDefinitionProvider> definitions) const;
};

}  // namespace quorb
