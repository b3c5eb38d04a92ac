// The error of the JSON reader and writer.
#pragma once

#include "core/common/Error.h"

namespace quorb::json {

// A malformed JSON text (with its 1-based line and column) or a value the writer cannot write.
class JsonException : public Error {
public:
  using Error::Error;
};

}  // namespace quorb::json
