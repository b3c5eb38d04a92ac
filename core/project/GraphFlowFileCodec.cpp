// Flow files for the project model: outlines of parsed documents, and the stub flow of a new project.
#include "core/project/GraphFlowFileCodec.h"

#include "core/project/ProjectFormatException.h"

#include <utility>

namespace quorb {

// Turns flow file text into an outline and the details of a new flow into file text. Reading runs
// Load, which binds the document to the shared node definitions, and then Outline; writing runs
// NewDocument and then the serializer. Outline and NewDocument are static and depend only on their
// arguments, so they also work on documents that never came from a file.
GraphFlowFileCodec::GraphFlowFileCodec(std::shared_ptr<const GraphSerializer> serializer,
                                       std::shared_ptr<const INodeDefinitionProvider> definitions)
    : serializer_(std::move(serializer)), definitions_(std::move(definitions)) {}

FlowFileOutline GraphFlowFileCodec::ReadOutline(std::string_view text) const { return Outline(Load(text)); }

std::string GraphFlowFileCodec::WriteNewFlow(const NewFlowFile& flow) const {
  return serializer_->Serialize(NewDocument(flow, definitions_));
}

FlowDocument GraphFlowFileCodec::Load(std::string_view text) const {
  return serializer_->Deserialize(text, definitions_);
}

FlowFileOutline GraphFlowFileCodec::Outline(const FlowDocument& document) {
  FlowFileOutline outline;
  outline.Name = document.Metadata.Name;
  // The definitions come from the graph itself, so no codec instance is needed to look up a node's
  // type.
  const INodeDefinitionProvider& registry = document.Graph->Registry();
  for (const NodeModel& node : document.Graph->Nodes()) {
    for (const ParameterDescriptor& parameter : registry.Factory(node.TypeId()).Definition().Parameters) {
      if (!parameter.IsFlowReference) continue;
      const std::optional<std::string>* value = node.FindParameter(parameter.Name);
      // A value can be absent in two ways: a null pointer when the node has no such parameter, an
      // empty optional when it has one without a value. An empty string still passes and is
      // listed.
      if (value != nullptr && value->has_value()) {
        outline.FlowReferences.push_back(
            FlowReferenceValue{.NodeId = node.Id(), .ParameterName = parameter.Name, .Value = **value});
      }
    }
  }
  return outline;
}

FlowDocument GraphFlowFileCodec::NewDocument(const NewFlowFile& flow,
                                             std::shared_ptr<const INodeDefinitionProvider> definitions) {
  FlowDocument document;
  document.Metadata = FlowMetadata{.Id = flow.Id,
                                   .Name = flow.Name,
                                   .Description = std::nullopt,
                                   .CreatedAt = flow.CreatedAt,
                                   .ModifiedAt = flow.CreatedAt};
  document.Graph = std::make_shared<GraphModel>(std::move(definitions));
  document.Format = FlowFormat::Yaml;
  if (flow.WithContract) {
    // Both nodes must exist before Connect, which finds them by the ids given here.
    document.Graph->AddNode("flow.input", std::string("input"), 0.0, 0.0);
    document.Graph->AddNode("flow.result", std::string("result"), 360.0, 0.0);
    // A refused connection throws, so WriteNewFlow never serializes a contract whose two ends are
    // not joined.
    if (!document.Graph->Connect("input", "request", "result", "value")) {
      throw ProjectFormatException("could not create the default flow contract connection.");
    }
  }
  return document;
}

}  // namespace quorb
