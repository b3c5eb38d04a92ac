// The error of every malformed project file and refused project or flow name.
#pragma once

#include "core/common/Error.h"

#include <exception>
#include <string>
#include <utility>

namespace quorb {

// Its message is always "Project format error: " followed by the given message; the error that caused it,
// when there is one, is kept as the inner error.
class ProjectFormatException : public Error {
public:
  explicit ProjectFormatException(const std::string& message) : Error("Project format error: " + message) {}
  ProjectFormatException(const std::string& message, std::exception_ptr inner)
      : Error("Project format error: " + message), inner_(std::move(inner)) {}

  // The error this one wraps, or null. Thread-safe.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
  std::exception_ptr inner_;
};

}  // namespace quorb
