// The inner flow a subflow or container node runs, read from its `flow` parameter.
#pragma once

#include "nodes/common/NodeParameters.h"

#include <string>

namespace quorb {

class InnerFlowPath {
public:
  InnerFlowPath() = delete;

  // The `flow` parameter made absolute (NodePaths::TryFullPath). Fails with "flow is required" when it is absent
  // or blank, "invalid flow path: " + the text when the system cannot take it as a path, and "flow not found: " +
  // the path when nothing or a directory is there. Thread-safe.
  static NodeParameters::Reading<std::string> Read(const ParameterMap& parameters);
};

}  // namespace quorb
