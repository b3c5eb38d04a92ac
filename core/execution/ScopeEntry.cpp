// Scope finalizers: kill the scope's process tree, then always release the handle.
#include "core/execution/ScopeEntry.h"

#include "core/execution/KillStrategyParser.h"

#include <cstdint>
#include <exception>
#include <utility>

namespace quorb {

std::shared_ptr<const ScopeFinalizer> MakeScopeFinalizer(std::shared_ptr<IProcessHandle> handle, KillStrategy strategy,
                                                         std::chrono::milliseconds grace) {
  return std::make_shared<const ScopeFinalizer>([handle = std::move(handle), strategy, grace](std::stop_token token) {
    if (!handle) return;
    std::exception_ptr killError;
    try {
      handle->KillTreeAsync(grace, strategy, token);
    } catch (...) {
      killError = std::current_exception();
    }
    // The resource is released even when the kill failed; a failed kill is the error worth reporting.
    if (killError) {
      try {
        handle->Dispose();
      } catch (...) {
      }
      std::rethrow_exception(killError);
    }
    handle->Dispose();
  });
}

std::shared_ptr<const ScopeFinalizer> MakeScopeFinalizer(const ScopeOp::Open& open) {
  const KillStrategy strategy = KillStrategyParser::Parse(open.KillStrategy);
  const std::chrono::milliseconds grace = strategy == KillStrategy::Force
                                              ? std::chrono::milliseconds::zero()
                                              : std::chrono::seconds(static_cast<std::int64_t>(open.GraceSeconds));
  return MakeScopeFinalizer(open.Handle, strategy, grace);
}

}  // namespace quorb
