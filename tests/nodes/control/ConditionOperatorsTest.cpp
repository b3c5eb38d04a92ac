// The five condition operators on text forms, present and absent.
#include "nodes/control/ConditionOperators.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Runs ConditionOperators::Evaluate over a table of operator, value and comparison text, then pins
// the list of operator names and its order. The comparisons are exact and case-sensitive, and an
// absent value is kept apart from an empty one.
TEST(ConditionOperators, EvaluatesOnTextOrdinally) {
  const std::optional<std::string> none;
  struct Case {
    const char* op;
    std::optional<std::string> value;
    const char* compareTo;
    // Empty for an unknown operator, which is neither true nor false. Operator names are
    // case-sensitive too, so "IsEmpty" is unknown.
    std::optional<bool> expected;
  };
  // An absent value counts as empty yet equals nothing, not even "". Blank includes the no-break
  // space, given here as the UTF-8 bytes C2 A0.
  const Case cases[] = {
      {"isEmpty", none, "", true},
      {"isEmpty", "", "", true},
      {"isEmpty", " \t\n\xC2\xA0", "", true},
      {"isEmpty", " x ", "", false},
      {"isNotEmpty", none, "", false},
      {"isNotEmpty", "   ", "", false},
      {"isNotEmpty", "0", "", true},
      {"equals", "", "", true},
      {"equals", none, "", false},
      {"equals", "abc", "abc", true},
      {"equals", "abc", "ABC", false},
      {"equals", "True", "true", false},
      {"notEquals", none, "", true},
      {"notEquals", "", "", false},
      {"notEquals", "a", "b", true},
      {"contains", "hello", "ell", true},
      {"contains", "hello", "ELL", false},
      {"contains", "hello", "", true},
      {"contains", "", "", true},
      {"contains", none, "", false},
      {"IsEmpty", "", "", std::nullopt},
      {"", "", "", std::nullopt},
      {"equal", "a", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConditionOperators::Evaluate(c.op, c.value, c.compareTo), c.expected)
        << c.op << " '" << c.value.value_or("<none>") << "' '" << c.compareTo << "'";
  }
}

TEST(ConditionOperators, ChoicesInTheirFixedOrder) {
  EXPECT_EQ(ConditionOperators::Choices(),
            (std::vector<std::string>{"isEmpty", "isNotEmpty", "equals", "notEquals", "contains"}));
}

}  // namespace
}  // namespace quorb
