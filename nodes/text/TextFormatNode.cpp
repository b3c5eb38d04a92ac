// The text.format node type.
#include "nodes/text/TextFormatNode.h"

#include "core/builtins/ParameterText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/PayloadText.h"

#include <limits>

namespace quorb {
namespace {

// The placeholder number of the digit run, or 0 when it does not fit a 32-bit signed integer.
std::int64_t PlaceholderNumber(std::string_view digits) {
  std::int64_t number = 0;
  for (char c : digits) {
    number = number * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing however long the run is.
    // 2147483648 returns 0, which ExecuteAsync treats as no input.
    if (number > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return number;
}

}  // namespace

std::int32_t TextFormatNode::InputCount(const ParameterMap& parameters) {
  return ClampedCount(parameters, "inputCount", 2, 2, 64);
}

bool TextFormatNode::Optional(const ParameterMap& parameters) {
  return EqualsIgnoringAsciiCase(Trim(ParameterOr(parameters, "optionalInputs", "")), "true");
}

NodeDescriptor TextFormatNode::Descriptor() const {
  return {kTypeId, "Format Text", "Composes text from wired inputs via {inI} placeholders in a template.", "Text",
          "text"};
}

// Built through ResolveInputs so that the default ports have the same shape as configured ones.
// The "2" has to match the default of `inputCount` in Parameters.
std::vector<PortDescriptor> TextFormatNode::Inputs() const { return ResolveInputs(ParameterMap{{"inputCount", "2"}}); }

std::vector<PortDescriptor> TextFormatNode::Outputs() const {
  return {PortDescriptor{.Name = "result",
                         .Kind = PortKind::Text,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 1}};
}

std::vector<ParameterDescriptor> TextFormatNode::Parameters() const {
  return {
      ParameterDescriptor{.Name = "inputCount", .Default = "2", .Label = "Inputs", .Editor = ParameterEditor::PortList},
      ParameterDescriptor{.Name = "template", .Default = "", .Label = "Template", .Editor = ParameterEditor::Multiline},
      ParameterDescriptor{.Name = "optionalInputs",
                          .Default = "false",
                          .Label = "Optional inputs (tolerate skipped/empty)",
                          .Editor = ParameterEditor::Bool},
      ParameterDescriptor{.Name = "placeholder",
                          .Default = "",
                          .Label = "Placeholder for a skipped input",
                          .Editor = ParameterEditor::Auto,
                          .VisibleWhen = VisibilityRule{"optionalInputs", {"true"}}},
  };
}

std::vector<PortDescriptor> TextFormatNode::ResolveInputs(const ParameterMap& parameters) const {
  std::vector<PortDescriptor> inputs;
  const std::int32_t count = InputCount(parameters);
  for (std::int32_t i = 1; i <= count; ++i) {
    // The port stays required even when `optionalInputs` is on; tolerance for missing inputs comes
    // from the policy ActivationFor chooses. Numbering starts at 1 because ExecuteAsync builds the
    // same names from the placeholder numbers.
    inputs.push_back(PortDescriptor{.Name = "in" + std::to_string(i),
                                    .Kind = PortKind::Text,
                                    .Required = true,
                                    .MaxBurst = 1,
                                    .AcceptsBackEdge = false,
                                    .MinBurst = 0});
  }
  return inputs;
}

ActivationPolicy TextFormatNode::ActivationFor(const std::vector<PortDescriptor>& inputs,
                                               const ParameterMap& parameters) const {
  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const PortDescriptor& port : inputs) names.push_back(port.Name);
  if (Optional(parameters)) return ActivationPolicy::AllOfOptional(std::move(names));
  ActivationPolicy policy;
  policy.Kind = ActivationKind::AllOf;
  policy.Ports = std::move(names);
  return policy;
}

NodeResult TextFormatNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  // `text` and `fill` are views, so the parameters behind them must stay unchanged until the last
  // append.
  const std::string_view text = ParameterOr(input.Parameters, "template", "");
  const std::int32_t count = InputCount(input.Parameters);
  const std::string_view fill = Optional(input.Parameters) ? ParameterOr(input.Parameters, "placeholder", "") : "";

  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Everything before `pos` has already been written to `out`. Inserted values are never scanned,
  // so an input whose text is "{in2}" appears literally.
  while (pos < text.size()) {
    const std::size_t open = text.find("{in", pos);
    if (open == std::string_view::npos) break;
    std::size_t end = open + 3;
    while (end < text.size() && IsAsciiDigit(text[end])) ++end;
    // Rejects a missing number, a template that ends too early, and a wrong closing character; the
    // size test must come before the index. In "{in{in1}" the first "{" is copied alone, the scan
    // resumes at "in{in1}", and the inner placeholder is still filled.
    if (end == open + 3 || end == text.size() || text[end] != '}') {
      // Not a placeholder here; a later "{in" may start inside what was scanned, so step one character only.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    // The digits lie between the three characters of "{in" and the brace: for "{in12}" at position
    // 0, `end` is 5 and the length is 2.
    const std::int64_t number = PlaceholderNumber(text.substr(open + 3, end - open - 3));
    // Zero covers both "{in0}" and a number too large to fit. With two inputs "{in3}" is copied
    // unchanged, its closing brace included.
    if (number == 0 || number > count) {
      out.append(text.substr(open, end + 1 - open));
    } else {
      const std::optional<std::string> value = PayloadText(input.Payload("in" + std::to_string(number)));
      // An input whose text is empty still has a value, so `fill` is used only when there is no
      // text form at all.
      out.append(value ? std::string_view(*value) : fill);
    }
    pos = end + 1;
  }
  // Copies the tail after the last placeholder, or the whole template if it had none. When a
  // placeholder ends the template, `pos` equals the size and substr gives an empty view instead of
  // throwing.
  out.append(text.substr(pos));

  NodeResult result;
  result.Outputs = NodeResult::One("result", Value(std::move(out)));
  return result;
}

}  // namespace quorb
