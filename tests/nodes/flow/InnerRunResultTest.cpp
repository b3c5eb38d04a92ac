// Reading a finished inner run: outputs, warnings and every failure text.
#include "nodes/flow/InnerRunResult.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorb {
namespace {

// A flattened NodeResult that a table row can spell out directly. An error of nullopt stands for
// success, and absent warnings differ from an empty list.
struct Expected {
  std::optional<std::string> error;
  std::map<std::string, std::string> outputs;
  std::optional<std::vector<std::string>> warnings;
};

// Reduces a result to plain texts so that it can be compared with a table row. The status is not
// copied, so success shows here only as a missing error.
Expected Read(const NodeResult& result) {
  Expected read{result.Error, {}, result.Warnings};
  for (const auto& [port, messages] : result.Outputs) {
    // A map entry holds one text per port, so a second message would go unnoticed without this
    // check.
    EXPECT_EQ(messages.size(), 1u) << port;
    read.outputs[port] = messages.front().Payload.AsText();
  }
  return read;
}

// Builds a run that ended by itself. The time-out case needs TimedOut set and therefore fills in
// its ProcessResult directly.
ProcessResult Finished(std::int32_t code, std::string out, std::string err = "", bool outTruncated = false) {
  return ProcessResult{
      .ExitCode = code, .StdOut = std::move(out), .StdErr = std::move(err), .StdOutTruncated = outTruncated};
}

TEST(InnerRunResult, Parse) {
  // With the "x" in front and the newline dropped, standard error is 2501 characters long. Its
  // last 2000 are all "e", which equals longErr without its first 500.
  const std::string longErr(2500, 'e');
  // Several cases set failOnNonZeroExit to false and still expect an error: a time-out, a runtime
  // code, a truncated output and an output that is no JSON are not tolerated. In the first case
  // the byte order mark and the leading spaces are missing from the result but kept in stdout.
  const struct {
    const char* name;
    ProcessResult run;
    bool failOnNonZeroExit;
    std::set<std::int32_t> runtimeCodes;
    Expected expected;
  } cases[] = {
      {"a result", Finished(0, "\xEF\xBB\xBF  {\"greeting\": \"hi\"}\n", "log\n"), true, {},
       {std::nullopt,
        {{"result", "{\"greeting\": \"hi\"}"},
         {"stdout", "\xEF\xBB\xBF  {\"greeting\": \"hi\"}"},
         {"stderr", "log"},
         {"exitCode", "0"}},
        std::nullopt}},
      {"a tolerated failure", Finished(1, "{\"error\":\"boom\"}\n", "why\n"), false, {},
       {std::nullopt,
        {{"result", "{\"error\":\"boom\"}"}, {"stdout", "{\"error\":\"boom\"}"}, {"stderr", "why"}, {"exitCode", "1"}},
        std::vector<std::string>{"subflow exited with code 1"}}},
      {"a failure naming the node", Finished(1, "{\"error\":\"boom\",\"failedNodeId\":\"n_x\"}\n"), true, {},
       {"inner flow failed (exit 1) at node 'n_x': boom", {}, std::nullopt}},
      {"a failure without node", Finished(3, "{\"failedNodeId\":7,\"error\":\"boom\"}"), true, {},
       {"inner flow failed (exit 3): boom", {}, std::nullopt}},
      {"an empty node id is still named", Finished(1, "{\"error\":\"boom\",\"failedNodeId\":\"\"}"), true, {},
       {"inner flow failed (exit 1) at node '': boom", {}, std::nullopt}},
      {"an array falls back to the exit summary", Finished(1, "[1]", "bad\n"), true, {},
       {"subflow exited with code 1\n--- stderr (tail) ---\nbad", {}, std::nullopt}},
      {"a number error falls back", Finished(1, "{\"error\":5}"), true, {},
       {"subflow exited with code 1", {}, std::nullopt}},
      {"an empty error falls back", Finished(1, "{\"error\":\"\"}"), true, {},
       {"subflow exited with code 1", {}, std::nullopt}},
      {"the stderr tail is the last 2000 characters", Finished(2, "null", "x" + longErr + "\n"), true, {},
       {"subflow exited with code 2\n--- stderr (tail) ---\n" + longErr.substr(500), {}, std::nullopt}},
      {"no output at all", Finished(0, ""), true, {},
       {"inner run exited 0 but did not emit valid JSON on stdout", {}, std::nullopt}},
      {"no JSON even when tolerated", Finished(1, "done\n"), false, {},
       {"inner run exited 1 but did not emit valid JSON on stdout", {}, std::nullopt}},
      // The result is the last thing printed: a cut capture lost it, which must not pass for an empty result.
      {"a truncated stdout", Finished(0, "{\"a\":\n", "", true), false, {},
       {"inner run exited 0 but its stdout was truncated at 10485760 bytes, so its JSON result could not be read", {},
        std::nullopt}},
      {"a runtime failure code", Finished(125, "{\"error\":\"boom\"}", "no such image\n"), false, {125, 126},
       {"podman exited with code 125\n--- stderr (tail) ---\nno such image", {}, std::nullopt}},
      {"a time-out", ProcessResult{.ExitCode = -1, .StdOut = "{}\n", .TimedOut = true}, false, {},
       {"subflow run timed out after 7s", {}, std::nullopt}},
  };
  for (const auto& c : cases) {
    // The last name appears in the message for a runtime code, so 125 is blamed on podman and not
    // on the subflow. The 7 is the time limit in seconds that the time-out message quotes.
    const Expected read = Read(InnerRunResult::Parse(c.run, c.failOnNonZeroExit, c.runtimeCodes, "subflow",
                                                     c.runtimeCodes.empty() ? "subflow" : "podman", 7));
    EXPECT_EQ(read.error, c.expected.error) << c.name;
    // Failing cases expect an empty map, so a failure must not hand on the child's output, even
    // where that output was valid JSON such as the "{}" of the time-out.
    EXPECT_EQ(read.outputs, c.expected.outputs) << c.name;
    EXPECT_EQ(read.warnings, c.expected.warnings) << c.name;
  }
}

// Both a missing document and one that cannot be parsed, here for want of its closing brace, lead
// to the plain exit summary. An empty tail leaves out the stderr heading as well.
TEST(InnerRunResult, InnerFailureMessageWithoutJson) {
  EXPECT_EQ(InnerRunResult::InnerFailureMessage("container", 4, "", std::nullopt), "container exited with code 4");
  EXPECT_EQ(InnerRunResult::InnerFailureMessage("container", 4, "tail", "{\"error\":\"x\""),
            "container exited with code 4\n--- stderr (tail) ---\ntail");
}

}  // namespace
}  // namespace quorb
