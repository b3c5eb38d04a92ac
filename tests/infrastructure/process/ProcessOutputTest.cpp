// Line splitting, UTF-8 repair, capture accounting and argument-line splitting of the process runner.
#include "infrastructure/process/BoundedStringBuilder.h"
#include "infrastructure/process/CommandLine.h"
#include "infrastructure/process/OutputLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

// Checks the text side of the process runner on plain strings, with no child process started.
// Split stands in for the runner's read loop: it feeds the chunks in order to one splitter, whose
// state carries over from chunk to chunk, then calls Finish once so that an unterminated last line
// comes out too. The capture and argument cases run from tables, with a new builder for each
// capture case.
std::vector<std::string> Split(const std::vector<std::string>& chunks, std::size_t maxLineBytes = 1024) {
  OutputLineSplitter splitter(maxLineBytes);
  std::vector<std::string> lines;
  // Each view is copied into an owned string, as a view keeps nothing alive after the callback
  // returns.
  const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  for (const std::string& chunk : chunks) {
    splitter.Feed(chunk, collect);
  }
  splitter.Finish(collect);
  return lines;
}

TEST(ProcessLineSplitter, SplitsAtLfCrAndCrLfAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // In "\r\r\n" the first CR ends one empty line and the CR LF pair ends a second.
  const Case cases[] = {
      {{"a\r\nb"}, {"a", "b"}},
      {{"a\r", "\nb"}, {"a", "b"}},        // CR LF split between two reads
      {{"a\r", "", "\n"}, {"a"}},          // an empty read between them changes nothing
      {{"a\r", "b\n"}, {"a", "b"}},
      {{"a\rb\r"}, {"a", "b"}},
      {{"\r\r\n"}, {"", ""}},
      {{"a\n\n"}, {"a", ""}},
      {{"a\n\r\n"}, {"a", ""}},
      {{"ab", "cd", "\n", "e"}, {"abcd", "e"}},
      {{""}, {}},
      {{"\n"}, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
  }
}

TEST(ProcessLineSplitter, BoundsAnOpenLine) {
  // The limit spans chunks: "abcd" fills it, so "ef" and "ghij" are dropped up to the LF, and "xy"
  // starts with a full allowance.
  EXPECT_EQ(Split({"abcdef", "ghij\nxy"}, 4), (std::vector<std::string>{"abcd", "xy"}));
}

TEST(ProcessLineSplitter, RepairsInvalidUtf8PerLine) {
  // A sequence cut by a line end is broken on both sides; one cut by a read is whole.
  EXPECT_EQ(Split({"caf\xC3", "\xA9\n\xE2\x82\nok"}),
            (std::vector<std::string>{"caf\xC3\xA9", "\xEF\xBF\xBD", "ok"}));
}

TEST(ProcessBoundedStringBuilder, CountsBytesPlusOnePerLine) {
  struct Case {
    std::int32_t limit;
    std::vector<std::string> lines;
    std::string text;
    bool truncated;
  };
  // "abcde" costs 5 + 1 = 6 and fits exactly; even an empty line costs 1.
  const Case cases[] = {
      {6, {"abcde"}, "abcde\n", false},
      {6, {"abcde", "f"}, "abcde\n", true},
      {10, {"abcdefghijk", "a"}, "", true},            // a later line that would fit is dropped too
      {3, {"\xC3\xA9"}, "\xC3\xA9\n", false},          // two UTF-8 bytes + 1
      {2, {"\xC3\xA9"}, "", true},
      {0, {""}, "", true},
      {-1, {""}, "", true},
      {1, {""}, "\n", false},
  };
  for (const Case& c : cases) {
    BoundedStringBuilder builder(c.limit);
    for (const std::string& line : c.lines) {
      builder.AppendLine(line);
    }
    EXPECT_EQ(builder.ToString(), c.text) << c.limit;
    EXPECT_EQ(builder.Truncated(), c.truncated) << c.limit;
  }
}

TEST(ProcessArgumentLine, SplitsByBlanksQuotesAndBackslashes) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  // Before a quote, backslashes pair up: three give one backslash and a literal quote. Elsewhere
  // they stay as written, so the two after "tail" both remain. A doubled quote inside quotes gives
  // one literal quote.
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},
      {"a\\b", {"a\\b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"tail\\\\", {"tail\\\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitArgumentLine(c.line), c.arguments) << c.line;
  }
}

}  // namespace
}  // namespace quorb
