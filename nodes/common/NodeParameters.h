// Reading a node's parameter texts and describing its text parameters, as every node family does.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/ParameterDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class NodeParameters {
public:
  // The largest time limit in seconds whose milliseconds still fit a 32-bit integer.
  static constexpr std::int32_t kMaxTimeoutSeconds = 2147483;

  // A reading: Ok with Value, or not Ok with Error (the node's failure text).
  template <typename T>
  struct Reading {
    bool Ok = false;
    T Value{};
    std::string Error;
  };

  NodeParameters() = delete;

  // The parameter's text, or nothing when it has no entry. Thread-safe.
  static std::optional<std::string> Find(const ParameterMap& parameters, std::string_view name);

  // The parameter or `fallback` when it has no entry. Thread-safe.
  static std::string Get(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

  // Get, trimmed of white space. Thread-safe.
  static std::string Trimmed(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

  // Parameter `name` (`fallback` when absent), trimmed: "true" or "false" in any letter case. Thread-safe.
  static Reading<bool> Flag(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

  // `raw` ("0" when absent) as a decimal 32-bit integer from 0, white space around it and one leading sign
  // allowed; otherwise the failure name + " must be a non-negative integer, got '" + raw + "'". Thread-safe.
  static Reading<std::int32_t> NonNegativeInt(const std::optional<std::string>& raw, std::string_view name);

  // `raw` (absent counts as empty) read as NonNegativeInt reads it, above 0; otherwise the failure
  // name + " must be a positive integer, got '" + raw + "'". Thread-safe.
  static Reading<std::int32_t> PositiveInt(const std::optional<std::string>& raw, std::string_view name);

  // `timeoutSeconds` ("0" when absent): a decimal 32-bit integer, white space around it and one leading sign
  // allowed, from 0 to 2147483. Thread-safe.
  static Reading<std::int32_t> TimeoutSeconds(const ParameterMap& parameters);

  // The descriptor of a text parameter with the given traits. Thread-safe.
  static ParameterDescriptor Text(std::string name, bool required, std::optional<std::string> defaultValue,
                                  std::string label, ParameterEditor editor,
                                  std::optional<std::string> description = std::nullopt,
                                  std::optional<std::vector<std::string>> choices = std::nullopt);

  // `parameter`, shown in the editor only while parameter `controller` holds one of `values`. Thread-safe.
  static ParameterDescriptor ShownWhen(ParameterDescriptor parameter, std::string controller,
                                       std::vector<std::string> values);

  // `parameter`, marked as naming another flow file (the flow's sub-flow references). Thread-safe.
  static ParameterDescriptor FlowReference(ParameterDescriptor parameter);
};

}  // namespace quorb
