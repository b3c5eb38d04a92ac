// The Delay node's duration syntax: a positive number with an optional unit ms, s, m or h.
#pragma once

#include "core/concurrency/IClock.h"

#include <string_view>

namespace quorb {

class DurationParser {
public:
  DurationParser() = delete;

  // The longest duration accepted, in milliseconds.
  static constexpr double kMaxMilliseconds = 2147483647.0;

  // Reads `text`: white space around it is ignored; a suffix "ms", "s", "m" or "h" (any letter case) sets the
  // unit, none means seconds; the number is a finite invariant floating-point number > 0 (sign, decimal point
  // and exponent allowed, no grouping) and the result at most kMaxMilliseconds. On success sets `duration`
  // (100 ns ticks, finer fractions cut off) and returns true; otherwise sets it to zero and returns false.
  // Thread-safe.
  static bool TryParse(std::string_view text, Duration& duration);
};

}  // namespace quorb
