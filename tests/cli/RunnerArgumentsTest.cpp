// The runner's command line: what it accepts and what is a usage error.
#include "cli/RunnerArguments.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Passes argument lists, without the program name, to RunnerArguments::Parse and expects either
// the flow's path or nullopt. The accepted lists put the option on either side of the path, join
// its value with an equals sign, or leave it out.
TEST(RunnerArguments, AcceptsTheRunCommand) {
  const struct {
    std::vector<std::string> arguments;
    const char* flow;
  } cases[] = {
      {{"run", "a.quorbflow", "--output-format", "json"}, "a.quorbflow"},
      {{"run", "--output-format", "json", "dir/b.quorbflow"}, "dir/b.quorbflow"},
      {{"run", "c.quorbflow", "--output-format=json"}, "c.quorbflow"},
      {{"run", "/abs/d e.quorbflow"}, "/abs/d e.quorbflow"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunnerArguments::Parse(c.arguments), RunnerArguments{c.flow}) << c.flow;
  }
}

// The command word is case-sensitive, and repeating the option is refused even with the same
// value. A lone dash is refused too, so it cannot name standard input as the flow.
TEST(RunnerArguments, RefusesEverythingElse) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"run"},
      {"exec", "a.quorbflow"},
      {"RUN", "a.quorbflow"},
      {"run", "a.quorbflow", "--output-format"},
      {"run", "a.quorbflow", "--output-format", "yaml"},
      {"run", "a.quorbflow", "--output-format=text"},
      {"run", "a.quorbflow", "--output-format", "json", "--output-format", "json"},
      {"run", "a.quorbflow", "b.quorbflow"},
      {"run", "a.quorbflow", "--verbose"},
      {"run", "-"},
      {"run", ""},
      {"--help"},
  };
  for (const auto& arguments : cases) {
    EXPECT_EQ(RunnerArguments::Parse(arguments), std::nullopt) << testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace quorb
