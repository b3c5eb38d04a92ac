// What the two file nodes share: the path they work on and the encoding parameter.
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

  // `encoding` ("utf-8" when absent), trimmed and lower-cased: "utf-8" or "base64". Thread-safe.
  static Reading<std::string> Encoding(const ParameterMap& parameters);

  // The file a node works on, as given, and how its content is encoded.
  struct Target {
    std::string PathText;
    std::string Encoding;
  };

  // The `path` input when wired, else the parameter ("path is required" when absent or blank), then Encoding;
  // the first failure is the reading's. Thread-safe.
  static Reading<Target> ReadTarget(const NodeExecutionInput& input);
};

}  // namespace quorb
