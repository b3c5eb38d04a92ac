// Reading a node's parameter texts and describing its text parameters.
#include "nodes/common/NodeParameters.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"

#include <utility>

namespace quorb {

// Reads typed values out of a node's parameter texts and builds descriptors for text parameters.
// Find and Get are the lookups beneath the readers and differ in what a missing name gives. Flag
// and the integer readers report bad text through a Reading, so callers test Ok before they use
// Value. ShownWhen and FlowReference take a descriptor and return it changed, which lets them be
// wrapped around Text.
std::optional<std::string> NodeParameters::Find(const ParameterMap& parameters, std::string_view name) {
  const auto it = parameters.find(name);
  return it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string NodeParameters::Get(const ParameterMap& parameters, std::string_view name, std::string_view fallback) {
  const auto it = parameters.find(name);
  // The fallback stands in only for a missing entry; one that is present but empty is returned
  // empty.
  return it == parameters.end() ? std::string(fallback) : it->second;
}

std::string NodeParameters::Trimmed(const ParameterMap& parameters, std::string_view name,
                                    std::string_view fallback) {
  // Get's temporary string lives until the end of this statement, so the trimmed view is copied
  // while it is still valid.
  return std::string(Trim(Get(parameters, name, fallback)));
}

NodeParameters::Reading<bool> NodeParameters::Flag(const ParameterMap& parameters, std::string_view name,
                                                   std::string_view fallback) {
  // Kept in a named variable because the trimmed view points into it.
  const std::string raw = Get(parameters, name, fallback);
  const std::string_view trimmed = Trim(raw);
  if (EqualsIgnoringAsciiCase(trimmed, "true")) {
    return {true, true, {}};
  }
  if (EqualsIgnoringAsciiCase(trimmed, "false")) {
    return {true, false, {}};
  }
  // The fallback goes through the same test, so one that is neither word gives this failure when
  // the parameter is absent.
  return {false, false, std::string(name) + " must be 'true' or 'false', got '" + std::string(trimmed) + "'"};
}

NodeParameters::Reading<std::int32_t> NodeParameters::NonNegativeInt(const std::optional<std::string>& raw,
                                                                     std::string_view name) {
  // Only an absent value becomes "0"; an empty text is handed to the parser as it is.
  const std::string text = raw.value_or("0");
  const std::optional<std::int32_t> value = TryParseInt32(text);
  if (!value || *value < 0) {
    return {false, 0, std::string(name) + " must be a non-negative integer, got '" + text + "'"};
  }
  return {true, *value, {}};
}

NodeParameters::Reading<std::int32_t> NodeParameters::PositiveInt(const std::optional<std::string>& raw,
                                                                  std::string_view name) {
  // Absence gets no usable default here, unlike in NonNegativeInt: it is parsed as empty text, and
  // the failure quotes ''.
  const std::string text = raw.value_or("");
  const std::optional<std::int32_t> value = TryParseInt32(text);
  if (!value || *value <= 0) {
    return {false, 0, std::string(name) + " must be a positive integer, got '" + text + "'"};
  }
  return {true, *value, {}};
}

NodeParameters::Reading<std::int32_t> NodeParameters::TimeoutSeconds(const ParameterMap& parameters) {
  Reading<std::int32_t> seconds = NonNegativeInt(Find(parameters, "timeoutSeconds"), "timeoutSeconds");
  // 2147483 seconds are 2147483000 ms, below the 32-bit limit of 2147483647; one second more would
  // be 2147484000. A failure from NonNegativeInt skips this test and is returned unchanged.
  if (seconds.Ok && seconds.Value > kMaxTimeoutSeconds) {
    return {false, 0, "timeoutSeconds too large (max " + std::to_string(kMaxTimeoutSeconds) + ")"};
  }
  return seconds;
}

ParameterDescriptor NodeParameters::Text(std::string name, bool required, std::optional<std::string> defaultValue,
                                         std::string label, ParameterEditor editor,
                                         std::optional<std::string> description,
                                         std::optional<std::vector<std::string>> choices) {
  // VisibleWhen and IsFlowReference are not set here and keep their defaults until ShownWhen or
  // FlowReference fills them in.
  return ParameterDescriptor{.Name = std::move(name),
                             .Kind = PortKind::Text,
                             .Required = required,
                             .Default = std::move(defaultValue),
                             .Label = std::move(label),
                             .Description = std::move(description),
                             .Editor = editor,
                             .Choices = std::move(choices)};
}

ParameterDescriptor NodeParameters::ShownWhen(ParameterDescriptor parameter, std::string controller,
                                              std::vector<std::string> values) {
  // Replaces a rule set earlier, so with nested calls only the outermost one counts.
  parameter.VisibleWhen = VisibilityRule{std::move(controller), std::move(values)};
  return parameter;
}

ParameterDescriptor NodeParameters::FlowReference(ParameterDescriptor parameter) {
  parameter.IsFlowReference = true;
  return parameter;
}

}  // namespace quorb
