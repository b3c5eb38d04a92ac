// The scope operation a node result may carry: opening a lifecycle scope with its resource, or closing one.
#pragma once

#include "core/abstractions/IProcessHandle.h"
#include "core/abstractions/ScopeMarker.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quorb {

// Abstract base of the two operations; plain classes compared by identity, not records. Tell them apart with
// dynamic_cast (or std::dynamic_pointer_cast) to ScopeOp::Open or ScopeOp::Close.
class ScopeOp {
public:
  class Open;
  class Close;

  virtual ~ScopeOp() = default;
  ScopeOp(const ScopeOp&) = delete;
  ScopeOp& operator=(const ScopeOp&) = delete;

protected:
  ScopeOp() = default;
};

// The node opened a lifecycle scope and hands its resource to the engine. It passes from the result that
// carries it (OwnsHandle true) to the engine (OwnsHandle false) at most once. Dispose and the hand-over happen
// on the engine's scheduler loop only, so the flag is a plain bool.
class ScopeOp::Open final : public ScopeOp {
public:
  // OwnsHandle starts true. Thread-safe.
  Open(ScopeMarker marker, std::shared_ptr<IProcessHandle> handle, std::string killStrategy,
       std::int32_t graceSeconds);

  // Disposes the handle when it is still owned (an operation dropped before the engine took it over);
  // errors of that late release are swallowed, as a destructor cannot report them.
  ~Open() override;

  // Does nothing when OwnsHandle is false; otherwise first clears OwnsHandle and then disposes Handle, whose
  // error propagates. So a second call, or one after the engine took the scope over, disposes nothing.
  // Scheduler loop only.
  void Dispose();

  // The scope id, the process id or 0, a label.
  const ScopeMarker Marker;
  // The long-lived process or container the scope owns.
  const std::shared_ptr<IProcessHandle> Handle;
  // "force", "terminate-only", anything else graceful (parsed by the engine).
  const std::string KillStrategy;
  // Seconds the graceful stop may take.
  const std::int32_t GraceSeconds;
  // True until the engine takes the scope over (it sets it to false) or the operation is disposed.
  bool OwnsHandle = true;
};

// The node closes the scope whose id it names.
class ScopeOp::Close final : public ScopeOp {
public:
  // Thread-safe.
  explicit Close(std::string scopeId) : ScopeId(std::move(scopeId)) {}

  const std::string ScopeId;
};

}  // namespace quorb
