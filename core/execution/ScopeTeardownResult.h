// What became of one lifecycle scope's teardown.
#pragma once

#include <exception>
#include <string>

namespace quorb {

// A record; equal when the scope ids are equal and both hold the same error object (or none).
struct ScopeTeardownResult {
  std::string ScopeId;
  // The error the teardown raised, or null when it completed.
  std::exception_ptr Failure;

  // The failure's message: its what() for a standard exception, else "unknown error". Call only when Failure is
  // set. Thread-safe.
  std::string FailureMessage() const;

  friend bool operator==(const ScopeTeardownResult&, const ScopeTeardownResult&) = default;
};

}  // namespace quorb
