// The common base of every typed error the system raises.
#pragma once

#include <stdexcept>
#include <string>

namespace quorb {

// Base of all errors the models, files and services raise; carries the fixed message text.
class Error : public std::runtime_error {
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// An argument a model operation refuses (registry and graph-model rules).
class InvalidArgumentError : public Error {
public:
  using Error::Error;
};

// An operation refused in the object's current state.
class InvalidOperationError : public Error {
public:
  using Error::Error;
};

}  // namespace quorb
