// The seconds of a time budget as the secret store and its lock write them in their messages.
#pragma once

#include <chrono>
#include <string>

namespace quorb {

// The budget in seconds with at most one decimal, rounded half away from zero: 5000 ms → "5",
// 1500 ms → "1.5", 250 ms → "0.3". Thread-safe.
std::string FormatBudgetSeconds(std::chrono::milliseconds budget);

}  // namespace quorb
