// The working-directory reading every node that starts a program shares.
#pragma once

#include "nodes/common/NodeParameters.h"

#include <optional>
#include <string>

namespace quorb {

class ProcessNodeParameters {
public:
  template <typename T>
  using Reading = NodeParameters::Reading<T>;

  ProcessNodeParameters() = delete;

  // A working directory given as `value`: none when absent, empty or white space only; otherwise the path
  // made absolute against the application's current directory (not trimmed), which must be an existing
  // directory ("working directory not found: " + that path). Thread-safe.
  static Reading<std::optional<std::string>> WorkingDirectory(const std::optional<std::string>& value);
};

}  // namespace quorb
