// The file.read node: one regular file's content as UTF-8 text or base64.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <string>
#include <string_view>

namespace quorb {

// Reads the file named by the `path` input (when it carries a non-empty text) or parameter, resolved against
// the application's current directory, and emits its content on `content`: decoded as UTF-8 (invalid
// sequences become U+FFFD, a leading byte-order mark is dropped) or as base64. Only regular files of at most
// 10485760 bytes are read; a directory, a missing file, anything else at the path (a FIFO, a device) and a
// larger file are failed results, as is a read the file service refuses.
class FileReadNode final : public INode {
public:
  explicit FileReadNode(std::shared_ptr<IFileSystem> fileSystem);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Raises OperationCanceledError when `cancellation` stops the read, and std::filesystem::filesystem_error for
  // a path text holding a NUL character. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The bytes as UTF-8 text: invalid sequences replaced by U+FFFD, then one leading U+FEFF dropped.
  // Thread-safe.
  static std::string DecodeUtf8(std::string_view bytes);

private:
  std::shared_ptr<IFileSystem> fileSystem_;
};

// Makes file.read nodes over the one file service.
using FileReadNodeFactory = ServiceNodeFactory<FileReadNode, IFileSystem>;

}  // namespace quorb
