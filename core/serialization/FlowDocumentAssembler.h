// The conversion between flow documents and their file records, with every check a loaded flow must pass.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/registry/INodeDefinitionProvider.h"
#include "core/serialization/FlowDocument.h"
#include "core/serialization/yaml/FlowDto.h"

namespace quorb {

struct FlowDocumentAssembler {
  // The record of `document`: schema version "0.1"; variables sorted by name and left out when there are
  // none; nodes sorted by id, each with all its parameters (sorted, present even when empty) and its
  // position (always, whatever UiOmitted says); connections sorted by from node, from port, to node, to port.
  // Never fails for a document built by the graph model. Thread-safe while nobody changes the graph.
  static FlowDto ToDto(const FlowDocument& document);

  // The document of a record read from a file, its graph bound to `definitions`; Format is Yaml (the caller
  // sets the real syntax). Raises FlowFormatException, checking in this order: "missing 'schemaVersion'.",
  // "unsupported schemaVersion '<version>' (this build expects '0.1'). Migration is not supported.",
  // "missing flow 'id'.", "missing 'nodes'.", "missing 'connections'.", the variables ("variable name
  // '<name>' is invalid: names must match [A-Za-z0-9_]+.", "variable '<name>' has a null value."), each node
  // ("a node is missing 'id'.", "node '<id>' is missing 'typeId'.", a persistent-trigger type "node '<id>'
  // uses trigger source '<typeId>' — persistent triggers require the Quorb Runtime; this build runs
  // one-shot flows only.", another unknown type "node '<id>': No node is registered for typeId
  // '<typeId>'.", then the graph's own loading errors), then each connection ("a connection is missing
  // 'id'.", "connection '<id>' is missing an endpoint field.", then the graph's own errors). Thread-safe.
  static FlowDocument ToDocument(const FlowDto& dto, std::shared_ptr<const INodeDefinitionProvider> definitions);

  // The type ids of trigger nodes only the runtime service runs: trigger.timer, trigger.manual,
  // trigger.http, trigger.file and git.trigger (ordinal, case-sensitive). Thread-safe.
  static const std::set<std::string, std::less<>>& PersistentTriggerTypeIds();
};

}  // namespace quorb
