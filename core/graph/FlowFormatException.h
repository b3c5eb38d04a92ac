// FlowFormatException: the one error of every malformed or unwritable flow file.
#pragma once

#include "core/common/Error.h"

#include <exception>
#include <string>

namespace quorb {

// The stored message is always "Flow format error: " followed by the given message; an error that wraps
// another one (an unknown node type, a parser's syntax error) keeps it as the inner error.
class FlowFormatException : public Error {
public:
  static constexpr const char* kPrefix = "Flow format error: ";

  // Thread-safe.
  explicit FlowFormatException(const std::string& message) : Error(kPrefix + message) {}
  FlowFormatException(const std::string& message, std::exception_ptr inner)
      : Error(kPrefix + message), inner_(std::move(inner)) {}

  // The wrapped error, or null. Thread-safe.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
  std::exception_ptr inner_;
};

}  // namespace quorb
