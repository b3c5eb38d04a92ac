// The service that starts a long-lived program suspended, under a handle a lifecycle scope owns.
#pragma once

#include "core/abstractions/IProcessHandle.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/common/Error.h"

#include <memory>

namespace quorb {

// The operating system this runs on cannot do what was asked.
class PlatformNotSupportedError : public Error {
public:
  using Error::Error;
};

// Starts the program of a process scope. Implementations hold no state worth guarding.
class IProcessHost {
public:
  virtual ~IProcessHost() = default;

  // Starts `request` suspended and returns the handle the scope will own (never null). Throws
  // ProcessStartException when the program cannot be started; a host that cannot start scoped processes at
  // all throws its own error (PlatformNotSupportedError, InvalidOperationError). Thread-safe.
  virtual std::shared_ptr<IProcessHandle> StartSuspended(const ProcessRequest& request) = 0;
};

}  // namespace quorb
