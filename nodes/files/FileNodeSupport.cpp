// What the two file nodes share.
#include "nodes/files/FileNodeSupport.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"

#include <filesystem>
#include <system_error>

namespace quorb {
namespace {

std::string Get(const ParameterMap& parameters, std::string_view name, std::string_view fallback) {
  const auto it = parameters.find(name);
  return it == parameters.end() ? std::string(fallback) : it->second;
}

}  // namespace

std::string FileNodeSupport::FullPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw std::filesystem::filesystem_error("path holds a NUL character", path,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  return std::filesystem::absolute(path).lexically_normal().string();
}

FileNodeSupport::Reading<std::string> FileNodeSupport::Encoding(const ParameterMap& parameters) {
  std::string encoding = AsciiLower(Trim(Get(parameters, "encoding", "utf-8")));
  if (encoding != "utf-8" && encoding != "base64") {
    return {false, {}, "encoding must be 'utf-8' or 'base64', got '" + encoding + "'"};
  }
  return {true, std::move(encoding), {}};
}

FileNodeSupport::Reading<bool> FileNodeSupport::Flag(const ParameterMap& parameters, std::string_view name,
                                                     std::string_view fallback) {
  const std::string raw = Get(parameters, name, fallback);
  const std::string_view trimmed = Trim(raw);
  const std::string lower = AsciiLower(trimmed);
  if (lower == "true") return {true, true, {}};
  if (lower == "false") return {true, false, {}};
  return {false, false, std::string(name) + " must be 'true' or 'false', got '" + std::string(trimmed) + "'"};
}

std::string FileNodeSupport::DecodeUtf8(std::string_view bytes) {
  std::string text = ToValidUtf8(bytes);
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(text).starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

}  // namespace quorb
