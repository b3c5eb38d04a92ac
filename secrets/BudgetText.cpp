// The seconds of a time budget as the secret store and its lock write them in their messages.
#include "secrets/BudgetText.h"

#include <cstdint>

namespace quorb {

std::string FormatBudgetSeconds(std::chrono::milliseconds budget) {
  const std::int64_t ms = budget.count();
  const bool negative = ms < 0;
  // Unsigned so that the most negative count has a magnitude too.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  const std::uint64_t tenths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
  std::string text = negative && tenths != 0 ? "-" : "";
  text += std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += static_cast<char>('0' + tenths % 10);
  }
  return text;
}

}  // namespace quorb
