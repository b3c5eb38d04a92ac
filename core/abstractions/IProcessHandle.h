// The long-lived process or container a lifecycle scope owns.
#pragma once

#include "core/abstractions/KillStrategy.h"

#include <chrono>
#include <stop_token>

namespace quorb {

// The resource a scope-opening node hands to the engine. For a scope the engine took over it calls
// KillTreeAsync once and then Dispose once (also when the kill failed), with a token that is never cancelled;
// for a scope opening it never took over, only Dispose. A second call of either after the first must do
// nothing.
class IProcessHandle {
public:
  virtual ~IProcessHandle() = default;

  // Ends the scope's process tree and returns when the process or container is gone; throws the error of the
  // kill. Blocking; never call it on the UI thread. Thread-safe.
  virtual void KillTreeAsync(std::chrono::milliseconds grace, KillStrategy strategy,
                             std::stop_token cancellation) = 0;

  // Releases the resource; may block, and throws the error of the release. Thread-safe.
  virtual void Dispose() = 0;
};

}  // namespace quorb
