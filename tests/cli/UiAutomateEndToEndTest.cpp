// ui.automate through the real quorb executable: on Linux the run fails with the platform's refusal.
#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace quorb {
namespace {

TEST(UiAutomateEndToEnd, FailsWithThePlatformText) {
  ProcessRequest request;
  request.FileName = QUORB_BINARY_DIR "/bin/quorb";
  request.Arguments = {"run", QUORB_SOURCE_DIR "/tests/cli/flows/ui-automate.quorbflow", "--output-format", "json"};
  request.StandardInput = "go";
  request.TimeoutMilliseconds = 30000;
  const ProcessResult result = SystemProcessRunner().RunAsync(request, {});
  ASSERT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut,
            "{\"error\":\"UI automation is only supported on Windows and macOS\",\"failedNodeId\":\"drive\"}\n");
  EXPECT_NE(result.StdErr.find("UI automation is only supported on Windows and macOS"), std::string::npos);
}

}  // namespace
}  // namespace quorb
