// Parameter texts: defaults, declaration lines and clamped counts.
#include "core/builtins/ParameterText.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"

#include <algorithm>
#include <map>

namespace quorb {

// Reads settings out of a parameter map or a text, with absent entries covered by the caller's
// fallback; the returned string views own nothing, so the map, text or fallback behind them must
// outlive them.
std::string_view ParameterOr(const ParameterMap& parameters, std::string_view name, std::string_view fallback) {
  const auto found = parameters.find(name);
  return found == parameters.end() ? fallback : std::string_view(found->second);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = Trim(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    // With no break left, `end` is the text size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return lines;
}

std::int32_t ClampedCount(const ParameterMap& parameters, std::string_view name, std::int32_t fallback,
                          std::int32_t minimum, std::int32_t maximum) {
  const auto found = parameters.find(name);
  if (found == parameters.end()) return fallback;
  const std::optional<std::int32_t> count = TryParseInt32(found->second);
  if (!count) return fallback;
  // Only a parsed number is clamped, the fallback is not; `minimum` must not exceed `maximum`.
  return std::clamp(*count, minimum, maximum);
}

}  // namespace quorb
