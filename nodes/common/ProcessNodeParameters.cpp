// The working-directory reading every node that starts a program shares.
#include "nodes/common/ProcessNodeParameters.h"

#include "core/common/UnicodeText.h"

#include <filesystem>

namespace quorb {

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
