// The rule for flow-variable names.
#pragma once

#include <string_view>

namespace quorb {

class VariableName {
public:
  VariableName() = delete;

  // True when the name is one or more ASCII letters, digits or underscores and nothing else (a leading digit is
  // allowed; a trailing line feed is not). Thread-safe.
  static bool IsValid(std::string_view name) noexcept;
};

}  // namespace quorb
