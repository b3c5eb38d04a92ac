// Flow-variable names.
#include "core/dataflow/VariableName.h"

namespace quorb {

// Explicit ASCII ranges keep the locale out of it: "a_1" passes, "a-1" fails at the dash.
bool VariableName::IsValid(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace quorb
