// Making the paths a node is given absolute.
#include "nodes/common/NodePaths.h"

#include <climits>
#include <filesystem>
#include <system_error>

namespace quorb {

// Makes paths absolute and folds them as text, without following links: "/a/link/../b" becomes
// "/a/b" even if link points elsewhere. FullPath throws on failure, TryFullPath returns nothing.
std::string NodePaths::FullPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw std::filesystem::filesystem_error("path holds a NUL character", path,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::optional<std::string> NodePaths::TryFullPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  std::string text = absolute.lexically_normal().string();
  // PATH_MAX counts the closing NUL, so the longest text let through is PATH_MAX - 1 bytes.
  if (text.size() >= PATH_MAX) return std::nullopt;
  return text;
}

}  // namespace quorb
