// The text of a flow's times: clock reading in its own offset, trimmed seven-digit fraction, ±HH:MM offset.
#pragma once

#include <string>

#include "core/common/DateTimeOffset.h"

namespace quorb {

struct TimestampText {
  // yyyy-MM-ddTHH:mm:ss, then "." and the fraction in 100 ns units without trailing zeros when it is not
  // zero, then the offset as a sign (+ also for zero), hours, colon and minutes: "2025-03-04T05:06:07.12+00:00",
  // "2025-03-05T10:00:00-05:30". Thread-safe.
  static std::string Format(const DateTimeOffset& time);
};

}  // namespace quorb
