// Scope operations: the hand-over rule of an opened scope's handle.
#include "core/abstractions/ScopeOp.h"

#include <utility>

namespace quorb {

ScopeOp::Open::Open(ScopeMarker marker, std::shared_ptr<IProcessHandle> handle, std::string killStrategy,
                    std::int32_t graceSeconds)
    : Marker(std::move(marker)),
      Handle(std::move(handle)),
      KillStrategy(std::move(killStrategy)),
      GraceSeconds(graceSeconds) {}

ScopeOp::Open::~Open() {
  try {
    Dispose();
  } catch (...) {  // NOLINT(bugprone-empty-catch): nobody is left to report a late release to
  }
}

void ScopeOp::Open::Dispose() {
  if (!OwnsHandle) return;
  OwnsHandle = false;
  if (Handle) Handle->Dispose();
}

}  // namespace quorb
