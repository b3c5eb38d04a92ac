// The flow source codec: syntax check, parse, layout of position-less flows, and rendering back to text.
#include "app/shell/FlowSourceCodec.h"

#include "core/graph/FlowFormatException.h"
#include "core/layout/LayeredLayout.h"
#include "core/layout/NodeSizeProvider.h"
#include "core/serialization/FlowFormatDetector.h"
#include "core/serialization/json/JsonException.h"

#include <utility>

namespace quorb {

// Wraps the serializer so that the format problems it catches come back as values instead of
// exceptions. Parsing runs in a fixed order: detect the syntax, deserialize against the node
// definitions, then lay out a document flagged as having no positions. Projecting goes the other
// way, assembling a temporary document from loose parts and serializing it. Both directions share
// only the two pointers set here.
FlowSourceCodec::FlowSourceCodec(std::shared_ptr<const GraphSerializer> serializer,
                                 std::shared_ptr<const INodeDefinitionProvider> definitions)
    : serializer_(std::move(serializer)), definitions_(std::move(definitions)) {}

std::string FlowSourceCodec::WrongSyntaxMessage(FlowFormat expected, FlowFormat detected) {
  const std::string saved = expected == FlowFormat::Json ? "JSON" : "YAML";
  // The conversion target is the syntax of the pasted text, not the saved one: JSON pasted into a
  // YAML flow gives "Paste YAML" and suggests `--to json`.
  const std::string target = detected == FlowFormat::Json ? "json" : "yaml";
  return "This flow is saved as " + saved + ". Paste " + saved + ", " +
         "or convert the file with `quorb convert <file> --to " + target + "`.";
}

FlowProjection FlowSourceCodec::TryProject(const FlowMetadata& metadata, std::shared_ptr<GraphModel> graph,
                                           const FlowVariables& variables, FlowFormat format) const {
  FlowDocument document;
  document.Metadata = metadata;
  document.Graph = std::move(graph);
  document.Variables = variables;
  document.Format = format;
  document.UiOmitted = false;
  try {
    return FlowProjection{.Ok = true, .Text = serializer_->Serialize(document), .Error = std::nullopt};
  } catch (const FlowFormatException& error) {
    return FlowProjection{.Ok = false, .Text = {}, .Error = std::string(error.what())};
  } catch (const json::JsonException& error) {
    // The JSON writer's refusal of a coordinate that is not a number is a format problem like the YAML one.
    return FlowProjection{.Ok = false, .Text = {}, .Error = std::string(error.what())};
  }
}

bool FlowSourceCodec::LayOutIfOmitted(FlowDocument& document) const {
  // The flag is left set after a layout, so a second call on the same document computes it again.
  if (!document.UiOmitted) return false;
  GraphModel& graph = *document.Graph;
  const LayoutPositions positions = LayeredLayout::Compute(graph, NodeSizeProvider::For(graph, definitions_));
  for (const auto& [id, position] : positions) {
    // Positions are keyed by node id, and an id the graph does not find is skipped. Nodes change
    // in place, so everyone sharing this graph sees the new coordinates.
    if (NodeModel* node = graph.FindNode(id)) {
      node->X = position.X;
      node->Y = position.Y;
    }
  }
  return true;
}

FlowParse FlowSourceCodec::TryParse(std::string_view text, FlowFormat expected) const {
  FlowParse result;
  const FlowFormat detected = FlowFormatDetector::Detect(text);
  if (detected != expected) {
    result.Error = WrongSyntaxMessage(expected, detected);
    return result;
  }
  FlowDocument document;
  try {
    document = serializer_->Deserialize(text, definitions_);
  } catch (const FlowFormatException& error) {
    result.Error = std::string(error.what());
    return result;
  }
  // Must come before the move below, while `document` still holds its graph.
  result.LaidOut = LayOutIfOmitted(document);
  result.Ok = true;
  result.Document = std::move(document);
  return result;
}

}  // namespace quorb
