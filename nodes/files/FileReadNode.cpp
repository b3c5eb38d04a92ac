// The file.read node.
#include "nodes/files/FileReadNode.h"

#include "core/common/Base64.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/Utf8Decoding.h"
#include "nodes/files/FileNodeSupport.h"

#include <sys/stat.h>

#include <utility>

namespace quorb {
namespace {

// True when something other than a regular file or a directory is at the path (a FIFO, a socket, a device),
// links followed. Such a thing is never read: a FIFO could hold the read until a writer shows up.
bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  // A failed stat gives false, so a path where nothing exists is not called special and the caller
  // reports it as not found.
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

FileReadNode::FileReadNode(std::shared_ptr<IFileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) {}

NodeDescriptor FileReadNode::Descriptor() const {
  return NodeDescriptor{"file.read", "Read File",
                        "Reads a file from disk and outputs its content as text (utf-8) or base64 (binary).", "File",
                        "file-read"};
}

std::vector<PortDescriptor> FileReadNode::Inputs() const {
  return {PortDescriptor{"path", PortKind::Text, false, 1, false, 0}};
}

std::vector<PortDescriptor> FileReadNode::Outputs() const {
  return {PortDescriptor{"content", PortKind::Text, true, 1, false, 1}};
}

std::vector<ParameterDescriptor> FileReadNode::Parameters() const {
  return {
      NodeParameters::Text("path", false, std::nullopt, "Path", ParameterEditor::Path,
                           "Overridden by the path input port when wired."),
      NodeParameters::Text("encoding", false, "utf-8", "Encoding", ParameterEditor::Auto),
  };
}

// Checks run from cheap to costly: the parameters, then what is at the path, then its size, and
// only then the content. Expected problems become failed results, while a cancelled read leaves as
// an exception because only FileAccessException is caught.
NodeResult FileReadNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const auto target = FileNodeSupport::ReadTarget(input);
  if (!target.Ok) {
    return NodeResult::Failure(target.Error);
  }
  const std::string& pathText = target.Value.PathText;
  const std::string& encoding = target.Value.Encoding;
  const std::string fullPath = NodePaths::FullPath(pathText);
  // A directory is ruled out first so that it gets its own message rather than the one for a
  // missing file.
  if (fileSystem_->DirectoryExists(fullPath)) {
    return NodeResult::Failure("path is a directory: " + fullPath);
  }
  if (!fileSystem_->FileExists(fullPath)) {
    // This is reached only when the file service reports no file at the path; the direct stat then
    // tells a FIFO, socket or device from a path with nothing there.
    if (IsSpecialFile(fullPath)) {
      return NodeResult::Failure("not a regular file: " + fullPath);
    }
    return NodeResult::Failure("file not found: " + fullPath);
  }
  // The length is checked before reading so that an oversized file is not loaded into memory. The
  // limit itself is allowed: 10485760 bytes pass and 10485761 fail.
  const std::int64_t length = fileSystem_->GetFileLength(fullPath);
  if (length > FileNodeSupport::kMaxReadBytes) {
    return NodeResult::Failure("file too large: " + std::to_string(length) + " bytes (max " +
                               std::to_string(FileNodeSupport::kMaxReadBytes) + ")");
  }
  Bytes bytes;
  try {
    // The token can be moved because nothing after the read uses it.
    bytes = fileSystem_->ReadAllBytesAsync(fullPath, std::move(cancellation));
  } catch (const FileAccessException& e) {
    return NodeResult::Failure("could not read file: " + e.Path());
  }
  if (static_cast<std::int64_t>(bytes.size()) > FileNodeSupport::kMaxReadBytes) {
    // The file grew between the size check and the read.
    return NodeResult::Failure("file too large: " + std::to_string(bytes.size()) + " bytes (max " +
                               std::to_string(FileNodeSupport::kMaxReadBytes) + ")");
  }
  // ReadTarget lets only two encodings through, so anything other than base64 is utf-8 here.
  // Base64 keeps the bytes exactly but grows them by a third, 3 bytes becoming 4 characters, so a
  // file at the limit yields about 14 million characters. Decoding as text is lossy for content
  // that is not valid UTF-8.
  std::string content = encoding == "base64"
                            ? Base64Encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()))
                            : DecodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return NodeResult{NodeStatus::Success, NodeResult::One("content", Value(std::move(content)))};
}

std::string FileReadNode::DecodeUtf8(std::string_view bytes) { return DecodeUtf8Text(bytes); }

}  // namespace quorb
