// The default run options.
#include "core/execution/ExecutionOptions.h"

#include "core/concurrency/SystemClock.h"

namespace quorb {

// Builds the shared options once, on first use, and takes the default clock from the shared
// SystemClock instance.
const ExecutionOptions& ExecutionOptions::Default() {
  static const ExecutionOptions options{};
  return options;
}

std::shared_ptr<const IClock> ExecutionOptions::DefaultClock() { return SystemClock::Instance(); }

}  // namespace quorb
