// The inner flow a subflow or container node runs.
#include "nodes/flow/InnerFlowPath.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/NodePaths.h"

#include <filesystem>
#include <system_error>

namespace quorb {

// Checks the `flow` parameter in three steps, blank text, path form, then what is on disk, so that
// each kind of mistake gets its own message and the caller receives an absolute path.
NodeParameters::Reading<std::string> InnerFlowPath::Read(const ParameterMap& parameters) {
  const std::optional<std::string> flow = NodeParameters::Find(parameters, "flow");
  if (!flow || IsBlank(*flow)) return {false, {}, "flow is required"};
  std::optional<std::string> flowPath = NodePaths::TryFullPath(*flow);
  if (!flowPath) return {false, {}, "invalid flow path: " + *flow};
  std::error_code error;
  // Links are followed. With the error_code overload a failed lookup does not throw but gives a
  // status that does not count as existing, so it too ends as "flow not found".
  const std::filesystem::file_status flowStatus = std::filesystem::status(*flowPath, error);
  if (!std::filesystem::exists(flowStatus) || std::filesystem::is_directory(flowStatus)) {
    return {false, {}, "flow not found: " + *flowPath};
  }
  return {true, std::move(*flowPath), {}};
}

}  // namespace quorb
