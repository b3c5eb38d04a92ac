// The error of the YAML event parser and tree loader: a syntax fault with its position.
#pragma once

#include <optional>
#include <string>

#include "core/common/Error.h"
#include "core/serialization/yaml/YamlEvent.h"

namespace quorb::yaml {

// A malformed YAML text. The message is the problem, its position ("at line L, column C", 1-based) and,
// when the parser names one, what it was reading: "did not find expected key at line 3, column 5 (while
// parsing a block mapping at line 1, column 1)".
class YamlException : public Error {
public:
  // Thread-safe.
  YamlException(const std::string& problem, YamlMark mark, const std::string& context = {},
                std::optional<YamlMark> contextMark = std::nullopt);

  // The fault alone, without position or context. Thread-safe.
  const std::string& Problem() const noexcept { return problem_; }

  // Where the fault was found (1-based line and column). Thread-safe.
  YamlMark Mark() const noexcept { return mark_; }

private:
  std::string problem_;
  YamlMark mark_;
};

}  // namespace quorb::yaml
