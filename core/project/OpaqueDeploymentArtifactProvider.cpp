// Deployment documents: listed by name, never opened.
#include "core/project/OpaqueDeploymentArtifactProvider.h"

#include "core/concurrency/Cancellation.h"
#include "core/project/ProjectFiles.h"

#include <utility>

namespace quorb {

// Lists deployment files from their paths alone, so a damaged file appears like any other. The
// scan pulls one path at a time from the recursive walk, checks for cancellation and adds an
// artifact.
OpaqueDeploymentArtifactProvider::OpaqueDeploymentArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem)
    : fs_(std::move(fileSystem)) {}

ProjectArtifactProviderResult OpaqueDeploymentArtifactProvider::ScanAsync(const std::string& root,
                                                                          std::stop_token cancellation) const {
  ProjectArtifactProviderResult result;
  const std::string folder = ProjectFiles::Combine(root, "deployments");
  // The walk yields nothing when the folder does not exist, so a project without deployments gets
  // an empty, complete result.
  for (const std::string& path : ProjectFiles::EnumerateRecursive(*fs_, folder, "*.quorbdeploy", true)) {
    ThrowIfStopRequested(cancellation);
    result.Artifacts.push_back(ProjectArtifact{
        .KindId = kindId_,
        .Path = path,
        .Name = ProjectFiles::FileNameWithoutExtension(path),
        .Error = std::nullopt,
        .Capability = ProjectArtifactCapability::RuntimeRequired,
        .Summary = "Quorb Runtime required",
    });
  }
  // No file is opened, so none can fail to be read; a failed listing leaves as an exception
  // instead.
  result.ContentDiscoveryComplete = true;
  result.ReferenceDiscoveryComplete = result.Artifacts.empty();
  return result;
}

}  // namespace quorb
