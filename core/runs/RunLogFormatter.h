// Turns one run event into the rows of the run log.
#pragma once

#include "core/execution/ExecutionEvent.h"
#include "core/runs/RunLogRow.h"

#include <vector>

namespace quorb {

class RunLogFormatter {
public:
  RunLogFormatter() = delete;

  // The rows of `event` in display order: none for activation and live-output events, one
  // for most kinds, and for NodeCompleted an info row followed by one warn row per warning. Thread-safe.
  static std::vector<RunLogRow> Format(const ExecutionEvent& event);
};

}  // namespace quorb
