// The parameter readings every node that starts a program shares: time limit, flags and working directory.
#pragma once

#include "core/abstractions/Fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class ProcessNodeParameters {
public:
  // The largest time limit in seconds whose milliseconds still fit a 32-bit integer.
  static constexpr std::int32_t kMaxTimeoutSeconds = 2147483;

  // A reading: Ok with Value, or not Ok with Error (the node's failure text).
  template <typename T>
  struct Reading {
    bool Ok = false;
    T Value{};
    std::string Error;
  };

  ProcessNodeParameters() = delete;

  // The parameter or `fallback` when it has no entry. Thread-safe.
  static std::string Get(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

  // `timeoutSeconds` ("0" when absent): a decimal 32-bit integer, white space around it and one leading sign
  // allowed, from 0 to 2147483. Thread-safe.
  static Reading<std::int32_t> TimeoutSeconds(const ParameterMap& parameters);

  // Parameter `name` (`fallback` when absent), trimmed: "true" or "false" in any letter case. Thread-safe.
  static Reading<bool> Flag(const ParameterMap& parameters, std::string_view name, std::string_view fallback);

  // A working directory given as `value`: none when absent, empty or white space only; otherwise the path
  // made absolute against the application's current directory (not trimmed), which must be an existing
  // directory ("working directory not found: " + that path). Thread-safe.
  static Reading<std::optional<std::string>> WorkingDirectory(const std::optional<std::string>& value);
};

}  // namespace quorb
