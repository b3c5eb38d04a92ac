// Sorting (name, position) pairs by name gives std::sort's order of the pairs.
#include "core/common/NameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {
namespace {

TEST(NameOrder, SortsAsPairsSort) {
  using namespace std::string_literals;
  const std::vector<std::string> names = {
      "in10", "in2", "in1", "in", "in1", "", "a", "in100", "in1\0x"s, "in1\0"s, "\xff", "\x7f",
      // Longer than the eight bytes compared as one number, sharing them.
      "portname_b", "portname_a", "portname", "portnam", "portname_a",
  };
  std::vector<std::pair<std::string, int>> owned;
  std::vector<std::pair<std::string_view, int>> viewed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    owned.emplace_back(names[i], static_cast<int>(names.size() - i));
    viewed.emplace_back(names[i], static_cast<int>(i));
  }
  auto ownedExpected = owned;
  auto viewedExpected = viewed;
  std::sort(ownedExpected.begin(), ownedExpected.end());
  std::sort(viewedExpected.begin(), viewedExpected.end());

  SortByName(owned);
  SortByName(viewed);
  EXPECT_EQ(owned, ownedExpected);
  EXPECT_EQ(viewed, viewedExpected);
}

}  // namespace
}  // namespace quorb
