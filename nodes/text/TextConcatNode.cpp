// The text.concat node type.
#include "nodes/text/TextConcatNode.h"

#include "nodes/common/PayloadText.h"

namespace quorb {
namespace {

// Joins the text of two inputs around a separator and emits one message. A single helper describes
// the ports on both sides, differing only in name and minimum burst: 0 for the inputs, which may
// bring nothing, and 1 for `result`, which ExecuteAsync fills on each run.
PortDescriptor TextPort(std::string name, std::int32_t minBurst) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Text,
                        .Required = true,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = false,
                        .MinBurst = minBurst};
}

}  // namespace

NodeDescriptor TextConcatNode::Descriptor() const {
  return {kTypeId, "Concatenate Text", "Joins two text inputs with a separator.", "Text", "text"};
}

std::vector<PortDescriptor> TextConcatNode::Inputs() const { return {TextPort("a", 0), TextPort("b", 0)}; }

std::vector<PortDescriptor> TextConcatNode::Outputs() const { return {TextPort("result", 1)}; }

std::vector<ParameterDescriptor> TextConcatNode::Parameters() const {
  return {ParameterDescriptor{.Name = "separator", .Default = "", .Editor = ParameterEditor::Auto}};
}

NodeResult TextConcatNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const auto separator = input.Parameters.find("separator");
  std::string text = PayloadText(input.Payload("a")).value_or(std::string());
  // The separator is written even when one side is empty: with ", " between a missing `a` and a
  // `b` of "x", the result is ", x".
  if (separator != input.Parameters.end()) text += separator->second;
  text += PayloadText(input.Payload("b")).value_or(std::string());
  NodeResult result;
  result.Outputs = NodeResult::One("result", Value(std::move(text)));
  return result;
}

}  // namespace quorb
