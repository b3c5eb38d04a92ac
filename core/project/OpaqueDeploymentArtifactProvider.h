// Lists the deployment documents of a project without opening them.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/project/IProjectArtifactProvider.h"

#include <memory>

namespace quorb {

// One "deployment" artifact per "*.quorbdeploy" file under root/deployments (".quorb" folders skipped), named
// by its file name without extension, marked as needing the separate runtime. The files are never read, so
// the references they make are unknown: reference discovery is complete only when there are none.
class OpaqueDeploymentArtifactProvider final : public IProjectArtifactProvider {
public:
  explicit OpaqueDeploymentArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem);

  const std::string& KindId() const override { return kindId_; }
  const std::string& DisplayName() const override { return displayName_; }
  std::int32_t Order() const override { return 200; }

  // See IProjectArtifactProvider. Thread-safe.
  ProjectArtifactProviderResult ScanAsync(const std::string& root, std::stop_token cancellation) const override;

private:
  std::shared_ptr<const IFileSystem> fs_;
  std::string kindId_ = "deployment";
  std::string displayName_ = "DEPLOYMENTS";
};

}  // namespace quorb
