// Lists every file (or every file a filter accepts) under one folder of the project.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/project/IProjectArtifactProvider.h"

#include <functional>
#include <memory>

namespace quorb {

// One artifact per file under root/<folder> (".quorb" folders skipped), named by its path relative to that
// folder; no references; always complete. The composition root configures the script and input kinds.
class DirectoryProjectArtifactProvider final : public IProjectArtifactProvider {
public:
  // Decides on a file's full path; absent means every file.
  using Filter = std::function<bool(const std::string& fullPath)>;

  DirectoryProjectArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem, std::string kindId,
                                   std::string displayName, std::string folderName, Filter filter,
                                   std::int32_t order);

  // The scripts: files under "scripts" ending in ".yaml" or ".yml" (ASCII case-insensitive), order 300.
  // Thread-safe.
  static std::shared_ptr<DirectoryProjectArtifactProvider> Scripts(std::shared_ptr<const IFileSystem> fileSystem);

  // The inputs: every file under "inputs", order 400. Thread-safe.
  static std::shared_ptr<DirectoryProjectArtifactProvider> Inputs(std::shared_ptr<const IFileSystem> fileSystem);

  const std::string& KindId() const override { return kindId_; }
  const std::string& DisplayName() const override { return displayName_; }
  std::int32_t Order() const override { return order_; }

  // See IProjectArtifactProvider. Thread-safe.
  ProjectArtifactProviderResult ScanAsync(const std::string& root, std::stop_token cancellation) const override;

private:
  std::shared_ptr<const IFileSystem> fs_;
  std::string kindId_;
  std::string displayName_;
  std::string folderName_;
  Filter filter_;
  std::int32_t order_;
};

}  // namespace quorb
