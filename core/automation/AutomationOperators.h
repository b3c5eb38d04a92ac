// The comparison operators of the assert and waitElement steps.
#pragma once

#include <array>
#include <string_view>

namespace quorb::automation {

class AutomationOperators {
public:
  AutomationOperators() = delete;

  // "equals", "notEquals", "contains", "isEmpty", "isNotEmpty", in this order; written as keys of the step's
  // mapping and matched ordinally. Thread-safe.
  static constexpr std::array<std::string_view, 5> All{"equals", "notEquals", "contains", "isEmpty", "isNotEmpty"};

  // True for "equals", "notEquals" and "contains", whose key's value is the comparand; false for every other
  // text. Thread-safe.
  static constexpr bool TakesComparand(std::string_view op) noexcept {
    return op == "equals" || op == "notEquals" || op == "contains";
  }

  // True when `name` is one of All. Thread-safe.
  static constexpr bool IsOperator(std::string_view name) noexcept {
    for (const std::string_view op : All) {
      if (op == name) return true;
    }
    return false;
  }
};

}  // namespace quorb::automation
