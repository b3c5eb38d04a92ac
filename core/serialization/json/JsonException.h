// The error of the JSON reader and writer.
#pragma once

#include <cstddef>
#include <string>

#include "core/common/Error.h"

namespace quorb::json {

// A malformed JSON text (the message ends with "at line L, column C", 1-based) or a value the writer cannot
// write (non-finite number, nesting too deep, invalid UTF-8, misuse of the writer's structure).
class JsonException : public Error {
public:
  explicit JsonException(const std::string& message) : Error(message) {}

  // A reader error: `line` and `column` are 1-based; the column counts characters, not bytes.
  JsonException(const std::string& message, std::size_t line, std::size_t column)
      : Error(message), line_(line), column_(column) {}

  // The 1-based line of a reader error; 0 for writer errors. Thread-safe.
  std::size_t Line() const noexcept { return line_; }

  // The 1-based column (in characters) of a reader error; 0 for writer errors. Thread-safe.
  std::size_t Column() const noexcept { return column_; }

private:
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

}  // namespace quorb::json
