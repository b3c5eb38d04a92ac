// Lists the flows of a project and the sub-flow references they make.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/project/FlowFileCodec.h"
#include "core/project/IProjectArtifactProvider.h"

#include <memory>
#include <vector>

namespace quorb {

// One "flow" artifact per "*.quorbflow" file anywhere under the root (".quorb" folders skipped), read one at
// a time. A file that cannot be read or parsed is listed with its error and its file name; discovery is then
// incomplete, and the scan goes on.
class FlowProjectArtifactProvider final : public IProjectArtifactProvider {
public:
  FlowProjectArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem, std::shared_ptr<const IFlowFileCodec> codec);

  const std::string& KindId() const override { return kindId_; }
  const std::string& DisplayName() const override { return displayName_; }
  std::int32_t Order() const override { return 100; }

  // See IProjectArtifactProvider. Throws OperationCanceledError (checked before each file and passed to every
  // read) and the walk's own errors (an unreadable directory). Thread-safe.
  ProjectArtifactProviderResult ScanAsync(const std::string& root, std::stop_token cancellation) const override;

  // Reads and parses one flow file; throws FileAccessException, the codec's errors or OperationCanceledError.
  // Thread-safe.
  FlowFileOutline LoadAsync(const std::string& path, std::stop_token cancellation) const;

  // The sub-flow references of the flow at `path` (a full path): one per non-blank reference value, its target
  // resolved against the flow's own folder (an absolute value only normalised), with whether a file exists
  // there now. Thread-safe.
  std::vector<ProjectReference> References(const std::string& path, const FlowFileOutline& outline) const;

private:
  std::shared_ptr<const IFileSystem> fs_;
  std::shared_ptr<const IFlowFileCodec> codec_;
  std::string kindId_ = "flow";
  std::string displayName_ = "FLOWS";
};

}  // namespace quorb
