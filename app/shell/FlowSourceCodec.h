// FlowSourceCodec: the source view's text to a flow document and back, laying out flows without positions.
#pragma once

#include "core/serialization/FlowDocument.h"
#include "core/serialization/GraphSerializer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class INodeDefinitionProvider;

// The flow rendered as source text, or why it could not be.
struct FlowProjection {
  bool Ok = false;
  std::string Text;
  std::optional<std::string> Error;

  friend bool operator==(const FlowProjection&, const FlowProjection&) = default;
};

// The source text read as a flow, or why it could not be.
struct FlowParse {
  bool Ok = false;
  std::optional<FlowDocument> Document;
  // The text carried no node position, so the flow was laid out.
  bool LaidOut = false;
  std::optional<std::string> Error;
};

// Synchronous and stateless between calls; runs on the caller's thread. Format problems never throw: they come
// back as error texts for the source view.
class FlowSourceCodec {
public:
  // `definitions` (the node registry) reads node types and gives the card sizes for the layout.
  FlowSourceCodec(std::shared_ptr<const GraphSerializer> serializer,
                  std::shared_ptr<const INodeDefinitionProvider> definitions);

  // The text of a document made of the four, in `format`. A flow the writer refuses (a coordinate that is not
  // a number, a text over the size limit) gives Ok false and the refusal's message; other errors propagate.
  // Thread-safe while nobody changes the graph.
  FlowProjection TryProject(const FlowMetadata& metadata, std::shared_ptr<GraphModel> graph,
                            const FlowVariables& variables, FlowFormat format) const;

  // The flow in `text`, which must be in the `expected` syntax: text in the other syntax is refused before
  // it is parsed, with a hint naming the conversion command. A flow whose text had no node position gets
  // positions from the layered layout (LaidOut true). Thread-safe.
  FlowParse TryParse(std::string_view text, FlowFormat expected) const;

  // Gives every node of a document whose text carried no position (UiOmitted) its place from the layered
  // layout; returns whether it did. Thread-safe while nobody else uses the document's graph.
  bool LayOutIfOmitted(FlowDocument& document) const;

  // The refusal of text in `detected` syntax for a flow saved in `expected`. Thread-safe.
  static std::string WrongSyntaxMessage(FlowFormat expected, FlowFormat detected);

private:
  std::shared_ptr<const GraphSerializer> serializer_;
  std::shared_ptr<const INodeDefinitionProvider> definitions_;
};

}  // namespace quorb
