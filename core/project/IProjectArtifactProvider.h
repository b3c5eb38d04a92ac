// The contract of one kind of project artifact.
#pragma once

#include "core/project/ProjectArtifact.h"

#include <cstdint>
#include <stop_token>
#include <string>

namespace quorb {

// Lists the files of one kind in a project folder. Providers keep no state between scans, so scans may run
// concurrently.
class IProjectArtifactProvider {
public:
  virtual ~IProjectArtifactProvider() = default;

  // The kind ("flow", "deployment", …), its section heading and the section's place. Thread-safe.
  virtual const std::string& KindId() const = 0;
  virtual const std::string& DisplayName() const = 0;
  virtual std::int32_t Order() const = 0;

  // Lists the artifacts under the project root (a full path). Blocking; throws OperationCanceledError when
  // the token is stopped, and the listing's own errors. Never on the UI thread. Thread-safe.
  virtual ProjectArtifactProviderResult ScanAsync(const std::string& root, std::stop_token cancellation) const = 0;
};

}  // namespace quorb
