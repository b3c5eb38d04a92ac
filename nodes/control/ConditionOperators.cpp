// The text conditions of the deciding nodes.
#include "nodes/control/ConditionOperators.h"

#include "core/common/UnicodeText.h"

namespace quorb {

// Evaluates a named condition on an optional text without keeping state; Choices lists kNames
// while Evaluate compares literals, so a new operator needs an entry in both.
std::vector<std::string> ConditionOperators::Choices() { return {kNames.begin(), kNames.end()}; }

std::optional<bool> ConditionOperators::Evaluate(std::string_view op, const std::optional<std::string>& value,
                                                 std::string_view compareTo) {
  // An absent value does not equal even an empty compareTo, so notEquals then holds.
  const bool equals = value.has_value() && *value == compareTo;
  if (op == "isEmpty") return !value || IsBlank(*value);
  if (op == "isNotEmpty") return value && !IsBlank(*value);
  if (op == "equals") return equals;
  if (op == "notEquals") return !equals;
  if (op == "contains") return value && value->find(compareTo) != std::string::npos;
  return std::nullopt;
}

}  // namespace quorb
