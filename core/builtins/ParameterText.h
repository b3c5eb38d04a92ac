// Reading parameter texts the way the engine-recognised node types do: defaults and declaration lines.
#pragma once

#include "core/abstractions/Fwd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// The text of parameter `name`, or `fallback` when it has no value. Thread-safe.
std::string_view ParameterOr(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

// The declaration lines of a text: cut at every carriage return and line feed, each piece trimmed, empty
// pieces dropped. Thread-safe.
std::vector<std::string_view> Lines(std::string_view text);

// Parameter `name` read as a decimal 32-bit integer (blanks around it and a leading sign allowed) and clamped
// to [minimum, maximum]; `fallback` when it has no value or does not read. Thread-safe.
std::int32_t ClampedCount(const ParameterMap& parameters, std::string_view name, std::int32_t fallback,
                          std::int32_t minimum, std::int32_t maximum);

}  // namespace quorb
