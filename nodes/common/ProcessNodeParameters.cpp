// The limits, working-directory and environment readings every node that starts a program shares.
#include "nodes/common/ProcessNodeParameters.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/EnvironmentOverlay.h"

#include <filesystem>
#include <utility>

namespace quorb {

// Turns a node's parameters into limits and launch settings, and the launch settings into a
// process request. Each reading hands back either a value or the first error met. ReadLaunch
// settles the directory before it builds the environment, so a bad directory ends the reading
// before the credential store is passed on. Request then copies the directory and overlay, while
// the secrets stay behind in Launch for the caller.
ProcessNodeParameters::Reading<ProcessNodeParameters::Limits> ProcessNodeParameters::ReadLimits(
    const ParameterMap& parameters) {
  const Reading<std::int32_t> timeout = NodeParameters::TimeoutSeconds(parameters);
  if (!timeout.Ok) {
    return {false, {}, timeout.Error};
  }
  const Reading<bool> failOnNonZeroExit = NodeParameters::Flag(parameters, "failOnNonZeroExit", "true");
  if (!failOnNonZeroExit.Ok) {
    return {false, {}, failOnNonZeroExit.Error};
  }
  return {true, Limits{timeout.Value, failOnNonZeroExit.Value}, {}};
}

ProcessNodeParameters::Reading<std::optional<std::string>> ProcessNodeParameters::WorkingDirectory(
    const std::optional<std::string>& value) {
  if (!value || IsBlank(*value)) {
    return {true, std::nullopt, {}};
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(*value, error);
  // When no absolute form can be made, the path is checked as given, and the error text then shows
  // that form.
  if (error) {
    path = std::filesystem::path(*value);
  }
  // Normalising works on the text alone: "/srv/a/../b" becomes "/srv/b" without looking at the
  // disk.
  const std::string absolute = path.lexically_normal().string();
  // The error_code overload returns false instead of throwing, so a path that cannot be examined
  // also reads as not found.
  if (!std::filesystem::is_directory(absolute, error)) {
    return {false, std::nullopt, "working directory not found: " + absolute};
  }
  return {true, absolute, {}};
}

ProcessNodeParameters::Reading<ProcessNodeParameters::Launch> ProcessNodeParameters::ReadLaunch(
    const ParameterMap& parameters, const std::optional<std::string>& workingDirectory, ICredentialStore& credentials) {
  Reading<std::optional<std::string>> directory = WorkingDirectory(workingDirectory);
  if (!directory.Ok) {
    return {false, {}, std::move(directory.Error)};
  }
  EnvironmentOverlay::BuildResult environment = EnvironmentOverlay::TryBuild(
      NodeParameters::Find(parameters, "env"), NodeParameters::Find(parameters, "secretEnv"), credentials);
  if (!environment.Success) {
    // Error is dereferenced without a check, so TryBuild has to supply one with every failure.
    return {false, {}, std::move(*environment.Error)};
  }
  return {true, Launch{std::move(directory.Value), std::move(environment.Overlay), std::move(environment.Secrets)}, {}};
}

ProcessRequest ProcessNodeParameters::Request(const Launch& launch, std::int32_t timeoutSeconds) {
  ProcessRequest request = CapturedProcess::NodeRequest(timeoutSeconds);
  request.WorkingDirectory = launch.WorkingDirectory;
  request.EnvironmentOverlay = launch.EnvironmentOverlay;
  return request;
}

}  // namespace quorb
