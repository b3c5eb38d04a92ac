// ConditionOperators: the five text conditions of the deciding nodes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class ConditionOperators {
public:
  // The operator names in their fixed order; the `operator` parameters offer them as choices.
  static constexpr std::array<std::string_view, 5> kNames{"isEmpty", "isNotEmpty", "equals", "notEquals",
                                                          "contains"};

  ConditionOperators() = delete;

  // The names as a choice list. Thread-safe.
  static std::vector<std::string> Choices();

  // Whether the condition holds for `value` (a payload's text form, nothing when there is none), comparing
  // texts ordinally: isEmpty (nothing, empty or white space only), isNotEmpty, equals, notEquals (so nothing is
  // never equal), contains (an empty compareTo is in every present value). Nothing for any other operator
  // name; names match exactly. Thread-safe.
  static std::optional<bool> Evaluate(std::string_view op, const std::optional<std::string>& value,
                                      std::string_view compareTo);
};

}  // namespace quorb
