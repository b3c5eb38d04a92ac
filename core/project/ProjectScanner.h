// Scans a project folder into one immutable snapshot: the manifest and every provider's artifacts.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/common/Error.h"
#include "core/project/IProjectArtifactProvider.h"
#include "core/project/ProjectArtifact.h"
#include "core/project/ProjectManifestSerializer.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quorb {

// The folder to scan is not an existing directory.
class DirectoryNotFoundException : public Error {
public:
  using Error::Error;
};

// Built once by the composition root with every registered provider. A scan never changes the folder, and a
// broken file never stops it: an unreadable or malformed manifest becomes the snapshot's ManifestError, a
// broken flow that flow's error. The scanner keeps no state between scans, so scans may run concurrently.
class ProjectScanner {
public:
  // Keeps the providers sorted by Order (stable). Throws InvalidArgumentError (argument `providers`)
  // "Duplicate project artifact provider kind '<kind>'." for the first kind that repeats in that order.
  ProjectScanner(std::shared_ptr<const IFileSystem> fileSystem,
                 std::shared_ptr<const ProjectManifestSerializer> manifestSerializer,
                 std::vector<std::shared_ptr<const IProjectArtifactProvider>> providers);

  // Scans the folder (made a full path): the manifest, then each provider in order, one after the other; each
  // section's artifacts sorted by Name (ordinal, case-insensitive, stable). Throws DirectoryNotFoundException
  // "Project folder not found: <full path>", OperationCanceledError (checked before each provider and passed to
  // every read), and the errors of a provider's own walk (an unreadable directory). Blocking; never on the UI
  // thread. Thread-safe.
  ProjectSnapshot ScanAsync(const std::string& root, std::stop_token cancellation) const;

private:
  std::shared_ptr<const IFileSystem> fs_;
  std::shared_ptr<const ProjectManifestSerializer> manifestSerializer_;
  std::vector<std::shared_ptr<const IProjectArtifactProvider>> providers_;
};

}  // namespace quorb
