// The project model's flow-file codec over the real flow documents and the node registry.
#pragma once

#include "core/project/FlowFileCodec.h"
#include "core/registry/INodeDefinitionProvider.h"
#include "core/serialization/FlowDocument.h"
#include "core/serialization/GraphSerializer.h"

#include <memory>
#include <string>
#include <string_view>

namespace quorb {

// Reads flow files (YAML or JSON) with the flow-file serializer into documents bound to the node definitions,
// and writes new flows as YAML. Holds no mutable state. Thread-safe.
class GraphFlowFileCodec final : public IFlowFileCodec {
public:
  GraphFlowFileCodec(std::shared_ptr<const GraphSerializer> serializer,
                     std::shared_ptr<const INodeDefinitionProvider> definitions);

  // The outline of the parsed document; throws FlowFormatException. Thread-safe.
  FlowFileOutline ReadOutline(std::string_view text) const override;

  // The YAML text of NewDocument(flow). Thread-safe.
  std::string WriteNewFlow(const NewFlowFile& flow) const override;

  // The flow document of a file's text (GraphSerializer::Deserialize); throws FlowFormatException.
  // Thread-safe.
  FlowDocument Load(std::string_view text) const;

  // The metadata name and, node by node in graph order, the values of the parameters the node's type
  // declares as flow references (declaration order) that are present. Throws UnknownNodeTypeException for a
  // node whose type is not registered. Thread-safe while nobody changes the graph.
  static FlowFileOutline Outline(const FlowDocument& document);

  // The document of a new flow: metadata (id, name, no description, both times `flow.CreatedAt`), no
  // variables, YAML; with the contract a flow.input node "input" at (0, 0) and a flow.result node "result"
  // at (360, 0) with their defaults, connected request → value without capacity. Throws
  // ProjectFormatException "could not create the default flow contract connection." when the graph refuses
  // that connection. Thread-safe.
  static FlowDocument NewDocument(const NewFlowFile& flow, std::shared_ptr<const INodeDefinitionProvider> definitions);

private:
  std::shared_ptr<const GraphSerializer> serializer_;
  std::shared_ptr<const INodeDefinitionProvider> definitions_;
};

}  // namespace quorb
