// The typed errors the canvas control raises (the library stands alone, so it does not use the core errors).
#pragma once

#include <stdexcept>
#include <string>

namespace quorb::canvas {

// A required argument was missing; ParamName() names it.
class ArgumentNullError : public std::invalid_argument {
public:
  explicit ArgumentNullError(std::string paramName)
      : std::invalid_argument("Value cannot be null. (Parameter '" + paramName + "')"),
        paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

private:
  std::string paramName_;
};

// An argument outside the values an operation accepts; ParamName() names it.
class ArgumentError : public std::invalid_argument {
public:
  ArgumentError(const std::string& message, std::string paramName)
      : std::invalid_argument(message), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

private:
  std::string paramName_;
};

// An enumeration argument whose value is not one of the enumeration's values.
class InvalidEnumArgumentError : public ArgumentError {
public:
  InvalidEnumArgumentError(const std::string& paramName, int value, const std::string& enumName)
      : ArgumentError("The value of argument '" + paramName + "' (" + std::to_string(value) +
                          ") is invalid for Enum type '" + enumName + "'.",
                      paramName) {}
};

// An argument outside the range an operation accepts; ParamName() names it and the message carries the value.
class ArgumentOutOfRangeError : public ArgumentError {
public:
  ArgumentOutOfRangeError(const std::string& paramName, const std::string& actualValue)
      : ArgumentError("Specified argument was out of the range of valid values. (Parameter '" + paramName +
                          "')\nActual value was " + actualValue + ".",
                      paramName) {}
};

// A text that does not have the form a parser expects.
class FormatError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// An operation called in a state that does not allow it.
class InvalidOperationError : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

}  // namespace quorb::canvas
