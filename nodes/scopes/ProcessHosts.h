// The process hosts and the executable resolver this platform wires for process scopes.
#pragma once

#include "core/abstractions/IExecutableResolver.h"
#include "core/abstractions/IProcessHost.h"

namespace quorb {

// The host the composition root wires here: this platform cannot start suspended, tree-reaped processes.
class NotSupportedProcessHost final : public IProcessHost {
public:
  // Always throws PlatformNotSupportedError "Scoped (suspended, Job-Object-reaped) processes are only supported
  // on Windows."; starts nothing. Thread-safe.
  std::shared_ptr<IProcessHandle> StartSuspended(const ProcessRequest& request) override;
};

// The host the node registration substitutes when the composition root passes none.
class UnavailableProcessHost final : public IProcessHost {
public:
  // Always throws InvalidOperationError "No IProcessHost is configured; process.start requires the host to be
  // wired in the composition root."; starts nothing. Thread-safe.
  std::shared_ptr<IProcessHandle> StartSuspended(const ProcessRequest& request) override;
};

// Leaves the program name as the node gave it; the host's own search applies.
class PassThroughExecutableResolver final : public IExecutableResolver {
public:
  // `fileName` unchanged. Thread-safe.
  std::string Resolve(std::string_view fileName) const override;
};

}  // namespace quorb
