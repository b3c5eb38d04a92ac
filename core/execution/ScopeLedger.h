// ScopeLedger: the run's last-in-first-out stack of open lifecycle scopes and their teardowns.
#pragma once

#include "core/execution/ScopeEntry.h"
#include "core/execution/ScopeTeardownResult.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Each entry is popped exactly once, by a close or by the one drain of the run. Scheduler loop only, except
// RunFinalizerAsync, which any thread may call for an entry it holds.
class ScopeLedger {
public:
  // Pushes a newly adopted scope on top. Scheduler loop only.
  void Push(ScopeEntry entry);

  // The open scope ids, newest first. Scheduler loop only.
  std::vector<std::string> OpenScopeIds() const;

  // Pops the top entry, which must be `scopeId`, for its teardown to run elsewhere. Throws InvalidOperationError
  // when the stack is empty or another scope is on top (a scheduler or validation bug). Scheduler loop only.
  ScopeEntry PopTop(std::string_view scopeId);

  // PopTop, then RunFinalizerAsync of the popped entry. Throws only PopTop's errors. Blocking; scheduler loop
  // only.
  ScopeTeardownResult CloseTopAsync(std::string_view scopeId, std::stop_token cancellation);

  // The first call pops every entry, newest first, and runs their teardowns one after another; later calls
  // return an empty list. `reason` is the caller's. Blocking; never throws a teardown's error. Scheduler loop
  // only.
  std::vector<ScopeTeardownResult> DrainOnceAsync(std::string_view reason, std::stop_token cancellation);

  // Runs the entry's finalizer and reports its error in the result instead of raising it. Blocking;
  // thread-safe for an entry no other thread runs.
  static ScopeTeardownResult RunFinalizerAsync(const ScopeEntry& entry, std::stop_token cancellation);

private:
  std::vector<ScopeEntry> stack_;
  bool drained_ = false;
};

}  // namespace quorb
