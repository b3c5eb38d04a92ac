// The parameter readings every node that starts a program shares.
#include "nodes/common/ProcessNodeParameters.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"

#include <filesystem>

namespace quorb {
std::string ProcessNodeParameters::Get(const ParameterMap& parameters, std::string_view name,
                                       std::string_view fallback) {
  const auto it = parameters.find(name);
  return it == parameters.end() ? std::string(fallback) : it->second;
}

ProcessNodeParameters::Reading<std::int32_t> ProcessNodeParameters::TimeoutSeconds(const ParameterMap& parameters) {
  const std::string raw = Get(parameters, "timeoutSeconds", "0");
  const std::optional<std::int32_t> seconds = TryParseInt32(raw);
  if (!seconds || *seconds < 0) {
    return {false, 0, "timeoutSeconds must be a non-negative integer, got '" + raw + "'"};
  }
  if (*seconds > kMaxTimeoutSeconds) {
    return {false, 0, "timeoutSeconds too large (max " + std::to_string(kMaxTimeoutSeconds) + ")"};
  }
  return {true, *seconds, {}};
}

ProcessNodeParameters::Reading<bool> ProcessNodeParameters::Flag(const ParameterMap& parameters,
                                                                 std::string_view name, std::string_view fallback) {
  const std::string raw = Get(parameters, name, fallback);
  const std::string_view trimmed = Trim(raw);
  if (EqualsIgnoringAsciiCase(trimmed, "true")) {
    return {true, true, {}};
  }
  if (EqualsIgnoringAsciiCase(trimmed, "false")) {
    return {true, false, {}};
  }
  return {false, false, std::string(name) + " must be 'true' or 'false', got '" + std::string(trimmed) + "'"};
}

ProcessNodeParameters::Reading<std::optional<std::string>> ProcessNodeParameters::WorkingDirectory(
    const std::optional<std::string>& value) {
  if (!value || IsBlank(*value)) {
    return {true, std::nullopt, {}};
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(*value, error);
  if (error) {
    path = std::filesystem::path(*value);
  }
  const std::string absolute = path.lexically_normal().string();
  if (!std::filesystem::is_directory(absolute, error)) {
    return {false, std::nullopt, "working directory not found: " + absolute};
  }
  return {true, absolute, {}};
}

}  // namespace quorb
