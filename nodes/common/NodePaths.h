// Making the paths a node is given absolute, as the file, git, subflow and container nodes read them.
#pragma once

#include <optional>
#include <string>

namespace quorb {

class NodePaths {
public:
  NodePaths() = delete;

  // `path` made absolute against the application's current directory, "." and ".." segments and repeated
  // separators folded. Throws std::filesystem::filesystem_error (invalid argument) for a text holding a NUL
  // character, which no file can be named. Thread-safe.
  static std::string FullPath(const std::string& path);

  // FullPath, or nothing when the system cannot take the text as a path (a NUL character, or longer than a
  // path may be). Thread-safe.
  static std::optional<std::string> TryFullPath(const std::string& path);
};

}  // namespace quorb
