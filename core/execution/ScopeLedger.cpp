// The scope ledger: nesting checks on close, the one drain per run, and teardown errors kept as results.
#include "core/execution/ScopeLedger.h"

#include "core/common/Error.h"

#include <exception>
#include <utility>

namespace quorb {

// Entries leave the stack before their finalizers run, so a teardown that fails is not tried again
// by a later close or drain. A close goes through PopTop, which throws on an underflow or a
// nesting mistake and leaves the stack as it was, while the drain takes whatever is left from the
// top down. Both hand the popped entry to RunFinalizerAsync, which turns a thrown error into a
// result.
void ScopeLedger::Push(ScopeEntry entry) { stack_.push_back(std::move(entry)); }

std::vector<std::string> ScopeLedger::OpenScopeIds() const {
  std::vector<std::string> ids;
  ids.reserve(stack_.size());
  for (auto entry = stack_.rbegin(); entry != stack_.rend(); ++entry) ids.push_back(entry->ScopeId);
  return ids;
}

ScopeEntry ScopeLedger::PopTop(std::string_view scopeId) {
  if (stack_.empty()) {
    throw InvalidOperationError("ScopeLedger close underflow (scope '" + std::string(scopeId) +
                                "' on empty stack) — scheduler/validation bug.");
  }
  if (stack_.back().ScopeId != scopeId) {
    throw InvalidOperationError("ScopeLedger improper nesting: closing '" + std::string(scopeId) + "' but top is '" +
                                stack_.back().ScopeId + "' — scheduler/validation bug.");
  }
  ScopeEntry entry = std::move(stack_.back());
  stack_.pop_back();
  return entry;
}

ScopeTeardownResult ScopeLedger::CloseTopAsync(std::string_view scopeId, std::stop_token cancellation) {
  return RunFinalizerAsync(PopTop(scopeId), std::move(cancellation));
}

std::vector<ScopeTeardownResult> ScopeLedger::DrainOnceAsync(std::string_view reason, std::stop_token cancellation) {
  (void)reason;
  if (drained_) return {};
  // Set before the first finalizer runs, so the one drain is spent from here on. With A pushed
  // before B, the results come back as B, A.
  drained_ = true;
  std::vector<ScopeTeardownResult> results;
  results.reserve(stack_.size());
  while (!stack_.empty()) {
    const ScopeEntry entry = std::move(stack_.back());
    stack_.pop_back();
    results.push_back(RunFinalizerAsync(entry, cancellation));
  }
  return results;
}

ScopeTeardownResult ScopeLedger::RunFinalizerAsync(const ScopeEntry& entry, std::stop_token cancellation) {
  try {
    // A null pointer and an empty function both count as a completed teardown, with a null
    // Failure.
    if (entry.Finalizer && *entry.Finalizer) (*entry.Finalizer)(std::move(cancellation));
    return ScopeTeardownResult{entry.ScopeId, nullptr};
  } catch (...) {
    return ScopeTeardownResult{entry.ScopeId, std::current_exception()};
  }
}

}  // namespace quorb
