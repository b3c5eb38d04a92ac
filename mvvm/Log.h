// The view-model layer's one way to report an error nobody else will see: the house logger.
#pragma once

#include <exception>
#include <string_view>

namespace quorb {

// Logs, at error level on the process's default logger, that `what` failed with `error` (the message of a
// standard exception, "unknown error" for anything else). The application sets the default logger's sinks and
// format at start; until then this writes where the logger's defaults write. Never throws. Thread-safe.
void LogEscapedError(std::string_view what, std::exception_ptr error) noexcept;

}  // namespace quorb
