// The file.write node: incoming content written to a file, replaced or appended, or passed through.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>

namespace quorb {

// Writes the `content` input (UTF-8 text, or base64 decoded to bytes) to the file named by the `path` input
// (when it carries a non-empty text) or parameter, resolved against the application's current directory, and
// emits the full path on `path`. With `append` the bytes go to the end of the file; otherwise the file is
// replaced through a temporary file, so a failed write keeps the old content and the file keeps its mode.
// Missing parent folders are created only with `createDirectories`. The path "-" touches no file and emits
// the content as received on `content`. Every foreseeable problem is a failed result.
class FileWriteNode final : public INode {
public:
  explicit FileWriteNode(std::shared_ptr<IFileSystem> fileSystem);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Raises OperationCanceledError when `cancellation` stops the write (a replaced file then keeps its old
  // content), and std::filesystem::filesystem_error for a path text holding a NUL character. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

private:
  std::shared_ptr<IFileSystem> fileSystem_;
};

// Makes file.write nodes over the one file service.
using FileWriteNodeFactory = ServiceNodeFactory<FileWriteNode, IFileSystem>;

}  // namespace quorb
