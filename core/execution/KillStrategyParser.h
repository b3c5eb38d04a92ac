// Reading the kill-strategy text a scope-opening node gives.
#pragma once

#include "core/abstractions/KillStrategy.h"

#include <optional>
#include <string_view>

namespace quorb {

class KillStrategyParser {
public:
  KillStrategyParser() = delete;

  // "force" → Force, "terminate-only" → TerminateOnly, compared exactly (case-sensitive, no trimming); anything
  // else, none included, → Graceful. Thread-safe.
  static KillStrategy Parse(std::optional<std::string_view> text) noexcept;
};

}  // namespace quorb
