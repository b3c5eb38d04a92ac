// The readings every node that starts a program shares: its limits, working directory and extra environment.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/NodeParameters.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

class ProcessNodeParameters {
public:
  template <typename T>
  using Reading = NodeParameters::Reading<T>;

  // Where a node's program runs and what it finds in its environment besides the application's.
  struct Launch {
    std::optional<std::string> WorkingDirectory;
    std::optional<std::map<std::string, std::string>> EnvironmentOverlay;
    // Every secret the overlay holds, to be kept out of what the node shows.
    std::vector<std::string> Secrets;
  };

  // How long a node's program may run and whether a non-zero exit fails the node.
  struct Limits {
    std::int32_t TimeoutSeconds = 0;
    bool FailOnNonZeroExit = true;
  };

  ProcessNodeParameters() = delete;

  // NodeParameters::TimeoutSeconds, then the `failOnNonZeroExit` flag ("true" when absent); the first failure
  // is the reading's. Thread-safe.
  static Reading<Limits> ReadLimits(const ParameterMap& parameters);

  // WorkingDirectory(`workingDirectory`), then EnvironmentOverlay::TryBuild of the `env` and `secretEnv`
  // parameters through `credentials`; the first failure is the reading's. Raises what TryBuild raises.
  // Thread-safe.
  static Reading<Launch> ReadLaunch(const ParameterMap& parameters, const std::optional<std::string>& workingDirectory,
                                    ICredentialStore& credentials);

  // A request for a node's program (CapturedProcess::NodeRequest) that runs as `launch` says. Thread-safe.
  static ProcessRequest Request(const Launch& launch, std::int32_t timeoutSeconds);

  // A working directory given as `value`: none when absent, empty or white space only; otherwise the path
  // made absolute against the application's current directory (not trimmed), which must be an existing
  // directory ("working directory not found: " + that path). Thread-safe.
  static Reading<std::optional<std::string>> WorkingDirectory(const std::optional<std::string>& value);
};

}  // namespace quorb
