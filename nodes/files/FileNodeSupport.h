// What the two file nodes share: full paths and the encoding parameter.
#pragma once

#include "nodes/common/NodeParameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class FileNodeSupport {
public:
  // The largest file file.read accepts, in bytes.
  static constexpr std::int64_t kMaxReadBytes = 10485760;

  template <typename T>
  using Reading = NodeParameters::Reading<T>;

  FileNodeSupport() = delete;

  // `path` made absolute against the application's current directory, "." and ".." segments and repeated
  // separators folded. Throws std::filesystem::filesystem_error (invalid argument) for a text holding a NUL
  // character, which no file can be named. Thread-safe.
  static std::string FullPath(const std::string& path);

  // `encoding` ("utf-8" when absent), trimmed and lower-cased: "utf-8" or "base64". Thread-safe.
  static Reading<std::string> Encoding(const ParameterMap& parameters);
};

}  // namespace quorb
