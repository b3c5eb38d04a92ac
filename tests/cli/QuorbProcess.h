// The real build/bin/quorb run in a child process, for the end-to-end tests.
#pragma once

#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs build/bin/quorb with `arguments`, `input` on its standard input and `environment` over the test's own,
// within 30 seconds.
inline Outcome Quorb(std::vector<std::string> arguments, const std::string& input = "",
                     std::map<std::string, std::string> environment = {}) {
  ProcessRequest request;
  request.EnvironmentOverlay = std::move(environment);
  request.FileName = QUORB_BINARY_DIR "/bin/quorb";
  request.Arguments = std::move(arguments);
  request.StandardInput = input;
  request.TimeoutMilliseconds = 30000;
  const ProcessResult result = SystemProcessRunner().RunAsync(request, {});
  EXPECT_FALSE(result.TimedOut);
  return Outcome{result.ExitCode, result.StdOut, result.StdErr};
}

}  // namespace quorb
