// The service that turns the program a process scope names into the one a host starts.
#pragma once

#include <string>
#include <string_view>

namespace quorb {

class IExecutableResolver {
public:
  virtual ~IExecutableResolver() = default;

  // The program to start for `fileName` (a path or a bare name); may return it unchanged. Thread-safe.
  virtual std::string Resolve(std::string_view fileName) const = 0;
};

}  // namespace quorb
