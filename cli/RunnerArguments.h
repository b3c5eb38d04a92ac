// The runner's command line: `quorb run FLOW --output-format json`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorb {

struct RunnerArguments {
  // The line printed on standard error for a command line the runner does not accept.
  static constexpr const char* kUsage = "usage: quorb run FLOW --output-format json";

  // The flow file, as given.
  std::string FlowPath;

  // The arguments after the program name: "run", then the flow file and "--output-format json" (or
  // "--output-format=json") in either order, the option optional since JSON is the one format. Nothing for any
  // other command line. Thread-safe.
  static std::optional<RunnerArguments> Parse(const std::vector<std::string>& arguments);

  friend bool operator==(const RunnerArguments&, const RunnerArguments&) = default;
};

}  // namespace quorb
