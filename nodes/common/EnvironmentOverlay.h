// Building a child's extra environment from the env and secretEnv parameters of a node.
#pragma once

#include "core/abstractions/ICredentialStore.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class EnvironmentOverlay {
public:
  // The outcome of TryBuild. On failure Overlay is empty and Error holds the node's failure text.
  struct BuildResult {
    bool Success = false;
    // Variable name → value, names ordinal; absent when neither text gave anything to build.
    std::optional<std::map<std::string, std::string>> Overlay;
    std::optional<std::string> Error;
    // Every secret resolved for the overlay, so that the node can keep them out of what it shows.
    std::vector<std::string> Secrets;
  };

  EnvironmentOverlay() = delete;

  // Reads `env` (NAME=value lines) and `secretEnv` (NAME=credential-name lines) into one overlay. Every line
  // of both is checked, and duplicates found, before any credential is resolved; credentials are then
  // resolved in line order through `credentials`, and the first that fails ends the build. Names and values
  // are not trimmed; only the first "=" splits. Raises only what `credentials` raises besides its not-found
  // and unusable-name errors. Thread-safe.
  static BuildResult TryBuild(const std::optional<std::string>& env, const std::optional<std::string>& secretEnv,
                              ICredentialStore& credentials);

  // The lines of `text`: CR LF becomes LF, the text is split at LF, and lines that are empty or only white
  // space are dropped; kept lines are not trimmed (a lone CR stays part of its line). Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);
};

}  // namespace quorb
