// The end of the application's life: flush, then disposal, after the loop, also when the loop fails.
#include "app/shell/AppLifetime.h"

#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

TEST(AppLifetime, FlushesThenDisposesAfterTheLoopWhetherItReturnsOrThrows) {
  for (const bool throws : {false, true}) {
    std::vector<std::string> steps;
    const auto loop = [&]() -> int {
      steps.push_back("loop");
      if (throws) throw InvalidOperationError("the loop broke");
      return 3;
    };
    const auto flush = [&] { steps.push_back("flush"); };
    const auto dispose = [&] { steps.push_back("dispose"); };
    if (throws) {
      EXPECT_THROW(AppLifetime::Run(loop, flush, dispose), InvalidOperationError);
    } else {
      EXPECT_EQ(AppLifetime::Run(loop, flush, dispose), 3);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"loop", "flush", "dispose"})) << throws;
  }
}

}  // namespace
}  // namespace quorb
