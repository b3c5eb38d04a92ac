// Kill-strategy texts.
#include "core/execution/KillStrategyParser.h"

namespace quorb {

// An empty optional equals neither literal, so it falls through to Graceful without a check of its
// own.
KillStrategy KillStrategyParser::Parse(std::optional<std::string_view> text) noexcept {
  if (text == "force") return KillStrategy::Force;
  if (text == "terminate-only") return KillStrategy::TerminateOnly;
  return KillStrategy::Graceful;
}

}  // namespace quorb
