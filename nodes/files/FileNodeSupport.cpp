// What the two file nodes share.
#include "nodes/files/FileNodeSupport.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/NodeParameters.h"

#include <filesystem>
#include <system_error>

namespace quorb {

std::string FileNodeSupport::FullPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw std::filesystem::filesystem_error("path holds a NUL character", path,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  return std::filesystem::absolute(path).lexically_normal().string();
}

FileNodeSupport::Reading<std::string> FileNodeSupport::Encoding(const ParameterMap& parameters) {
  std::string encoding = AsciiLower(Trim(NodeParameters::Get(parameters, "encoding", "utf-8")));
  if (encoding != "utf-8" && encoding != "base64") {
    return {false, {}, "encoding must be 'utf-8' or 'base64', got '" + encoding + "'"};
  }
  return {true, std::move(encoding), {}};
}

}  // namespace quorb
