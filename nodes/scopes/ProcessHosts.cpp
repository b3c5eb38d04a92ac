// The process hosts and the executable resolver of this platform.
#include "nodes/scopes/ProcessHosts.h"

namespace quorb {

// Two hosts that refuse each start by throwing, and a resolver that hands names back. The
// differing error types separate a platform limit from missing wiring.
std::shared_ptr<IProcessHandle> NotSupportedProcessHost::StartSuspended(const ProcessRequest&) {
  throw PlatformNotSupportedError("Scoped (suspended, Job-Object-reaped) processes are only supported on Windows.");
}

std::shared_ptr<IProcessHandle> UnavailableProcessHost::StartSuspended(const ProcessRequest&) {
  throw InvalidOperationError(
      "No IProcessHost is configured; process.start requires the host to be wired in the composition root.");
}

// Copying the view gives the caller text that outlives fileName's buffer.
std::string PassThroughExecutableResolver::Resolve(std::string_view fileName) const { return std::string(fileName); }

}  // namespace quorb
