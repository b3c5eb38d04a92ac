// One open lifecycle scope on the scope ledger, and the finalizer that tears it down.
#pragma once

#include "core/abstractions/IProcessHandle.h"
#include "core/abstractions/KillStrategy.h"
#include "core/abstractions/ScopeOp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace quorb {

// A scope's teardown: blocks until the scope's resource is gone and throws the teardown's error.
using ScopeFinalizer = std::function<void(std::stop_token)>;

// A record; equal when the scope ids are equal and both share the same finalizer object.
struct ScopeEntry {
  std::string ScopeId;
  std::shared_ptr<const ScopeFinalizer> Finalizer;

  friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

// The teardown of a scope over `handle`: KillTreeAsync(grace, strategy, token), then Dispose whether or not the
// kill succeeded; the kill's error is raised again after the dispose (a dispose error is raised only when the
// kill succeeded). A null handle tears down nothing. The finalizer may run on any thread. Thread-safe.
std::shared_ptr<const ScopeFinalizer> MakeScopeFinalizer(std::shared_ptr<IProcessHandle> handle, KillStrategy strategy,
                                                         std::chrono::milliseconds grace);

// The teardown of an opened scope: its handle, its kill-strategy text parsed, its grace seconds as the grace, or
// no grace for the force strategy. Thread-safe.
std::shared_ptr<const ScopeFinalizer> MakeScopeFinalizer(const ScopeOp::Open& open);

}  // namespace quorb
