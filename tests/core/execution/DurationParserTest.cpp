// Delay durations: accepted forms with their values, refused forms, and the cap.
#include "core/execution/DurationParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

namespace quorb {
namespace {

using namespace std::chrono_literals;

// Runs texts through TryParse and checks both the returned flag and the duration written. Each
// output starts at a value no row expects, -1 here and 42 for refusals, so a call that leaves it
// untouched fails.
TEST(DurationParser, AcceptsUnitsAndBareSeconds) {
  struct Case {
    std::string_view text;
    Duration expected;
  };
  const Case cases[] = {
      {"500ms", 500ms},
      {"1.5s", 1500ms},
      {"2M", 2min},
      {"1h", 3600000ms},
      {"10", 10s},
      {" 3 s ", 3s},
      {"5 MS", 5ms},
      {"+2s", 2s},
      {".5s", 500ms},
      {"1e3ms", 1s},
      {"0.00001ms", Duration(0)},  // below one tick: cut off
      {"0.00015ms", Duration(1)},
      {"2147483647ms", 2147483647ms},
  };
  for (const auto& c : cases) {
    Duration d(-1);
    EXPECT_TRUE(DurationParser::TryParse(c.text, d)) << c.text;
    EXPECT_EQ(d, c.expected) << c.text;
  }
}

TEST(DurationParser, RefusesAndYieldsZero) {
  // 600h is 2160000000 ms, over the cap of 2147483647 ms. A plain 0 is refused, while 0.00001ms
  // above is accepted and comes out as zero ticks.
  for (std::string_view text : {"0", "-1s", "abc", "ms", "1,000s", "", "   ", "s", "0.0h", "NaN", "Infinity",
                                "1e400", "600h", "2147483648ms", "1 0s", "1x", "1.5.2s"}) {
    Duration d(42);
    EXPECT_FALSE(DurationParser::TryParse(text, d)) << text;
    EXPECT_EQ(d, Duration::zero()) << text;
  }
}

}  // namespace
}  // namespace quorb
