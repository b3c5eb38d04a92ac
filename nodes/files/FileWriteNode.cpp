// The file.write node.
#include "nodes/files/FileWriteNode.h"

#include "core/common/Base64.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/PayloadText.h"
#include "nodes/files/FileNodeSupport.h"
#include "nodes/files/FileReplacement.h"

#include <filesystem>
#include <utility>

namespace quorb {

// Turns the node's parameters and `content` payload into one write through the shared file
// service. ExecuteAsync runs in a fixed order: it reads the parameters, turns the content into
// bytes, answers the "-" path, checks the folders and writes last, so a bad setting or bad content
// is reported before the disk is changed. Problems come back as failed results, while a cancelled
// write leaves as an exception. The node keeps no state between runs besides the file service.
FileWriteNode::FileWriteNode(std::shared_ptr<IFileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) {}

NodeDescriptor FileWriteNode::Descriptor() const {
  return NodeDescriptor{"file.write", "Write File",
                        "Writes incoming content to a file (overwrite or append; utf-8 or base64). path='-' passes "
                        "content through to the result instead of touching disk.",
                        "File", "file-write"};
}

std::vector<PortDescriptor> FileWriteNode::Inputs() const {
  return {
      PortDescriptor{"content", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"path", PortKind::Text, false, 1, false, 0},
  };
}

std::vector<PortDescriptor> FileWriteNode::Outputs() const {
  return {
      PortDescriptor{"path", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"content", PortKind::Text, true, 1, false, 0},
  };
}

std::vector<ParameterDescriptor> FileWriteNode::Parameters() const {
  return {
      NodeParameters::Text("path", true, std::nullopt, "Path", ParameterEditor::Path,
                           "Overridden by the path input port when wired."),
      NodeParameters::Text("append", false, "false", "Append", ParameterEditor::Bool),
      NodeParameters::Text("createDirectories", false, "false", "Create directories", ParameterEditor::Bool),
      NodeParameters::Text("encoding", false, "utf-8", "Encoding", ParameterEditor::Auto),
  };
}

NodeResult FileWriteNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const auto target = FileNodeSupport::ReadTarget(input);
  if (!target.Ok) {
    return NodeResult::Failure(target.Error);
  }
  const std::string& pathText = target.Value.PathText;
  const std::string& encoding = target.Value.Encoding;
  const auto append = NodeParameters::Flag(input.Parameters, "append", "false");
  if (!append.Ok) {
    return NodeResult::Failure(append.Error);
  }
  const auto createDirectories = NodeParameters::Flag(input.Parameters, "createDirectories", "false");
  if (!createDirectories.Ok) {
    return NodeResult::Failure(createDirectories.Error);
  }
  // Only a missing input fails here. A payload that is present but yields no text counts as empty
  // content below, so the write still takes place with zero bytes.
  if (!input.Inputs.contains("content")) {
    return NodeResult::Failure("content input is required");
  }
  const std::string content = PayloadText(input.Payload("content")).value_or(std::string());

  Bytes bytes;
  if (encoding == "base64") {
    // Decoding comes before the "-" check, so malformed base64 fails even when nothing would be
    // written.
    std::optional<Bytes> decoded = Base64Decode(content);
    if (!decoded) {
      return NodeResult::Failure("content is not valid base64");
    }
    bytes = std::move(*decoded);
  } else {
    // Invalid sequences are repaired here, so the bytes on disk can differ from the received text;
    // `content` itself stays untouched for the pass-through.
    const std::string text = ToValidUtf8(content);
    bytes.assign(text.begin(), text.end());
  }

  // Trimmed for this comparison only, so " - " passes through too. The text emitted is the one
  // received: base64 stays encoded.
  if (Trim(pathText) == "-") {
    return NodeResult{NodeStatus::Success, NodeResult::One("content", Value(content))};
  }

  const std::string fullPath = NodePaths::FullPath(pathText);
  if (fileSystem_->DirectoryExists(fullPath)) {
    return NodeResult::Failure("path is a directory: " + fullPath);
  }
  // For "/data/out/a.txt" this is "/data/out", the folder that must exist before the file can be
  // created.
  const std::string parent = std::filesystem::path(fullPath).parent_path().string();
  if (!parent.empty() && !fileSystem_->DirectoryExists(parent)) {
    if (!createDirectories.Value) {
      return NodeResult::Failure("parent directory does not exist: " + parent);
    }
    // The folder is created before the write and is not removed again if the write then fails.
    try {
      fileSystem_->CreateDirectory(parent);
    } catch (const FileAccessException& e) {
      return NodeResult::Failure("could not create directory: " + e.Path());
    }
  }
  try {
    if (append.Value) {
      // The true asks for appending. Replace would drop what the file already holds, as it makes
      // `bytes` the whole content.
      fileSystem_->WriteAllBytesAsync(fullPath, bytes, true, std::move(cancellation));
    } else {
      FileReplacement::Replace(*fileSystem_, fullPath, bytes, std::move(cancellation));
    }
  } catch (const FileAccessException& e) {
    return NodeResult::Failure("could not write file: " + e.Path());
  }
  return NodeResult{NodeStatus::Success, NodeResult::One("path", Value(fullPath))};
}

}  // namespace quorb
