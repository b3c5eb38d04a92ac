// The fixed display formats of the run views: seconds with one decimal, grouped counts and local times.
#pragma once

#include "core/common/DateTimeOffset.h"

#include <QString>

#include <cstdint>

namespace quorb::editor {

// `milliseconds` as seconds with exactly one decimal and a point, halves rounded away from zero:
// 1234 → "1.2", 50 → "0.1", 0 → "0.0". Thread-safe.
QString SecondsOneDecimal(std::int64_t milliseconds);

// `count` in the current locale's number format with group separators (the C locale groups with ","):
// 1200 → "1,200". Thread-safe.
QString GroupedCount(std::int64_t count);

// `at` converted to this machine's local time: "HH:mm:ss", or "HH:mm:ss.fff" with `milliseconds` (truncated,
// not rounded), digits independent of the locale. Thread-safe.
QString LocalTimeText(const DateTimeOffset& at, bool milliseconds);

}  // namespace quorb::editor
