// The activation table: lookups, removal inside probe runs and growth, checked against an ordered map.
#include "core/execution/ActivationTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace quorb {
namespace {

TEST(ActivationTable, AgreesWithAMapUnderRandomInsertsAndRemovals) {
  ActivationTable<std::string> table;
  std::map<std::int64_t, std::string> expected;
  std::mt19937_64 random(7);
  std::int64_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    // Mostly the newest ids, with a few long-lived ones and ids that collide modulo the table size.
    if (expected.size() < 40 && random() % 3 != 0) {
      const std::int64_t id = random() % 5 == 0 ? next + 1024 * static_cast<std::int64_t>(random() % 4) : next;
      ++next;
      if (expected.contains(id)) continue;
      table.Emplace(id, std::to_string(id));
      expected.emplace(id, std::to_string(id));
    } else if (!expected.empty()) {
      auto victim = expected.begin();
      std::advance(victim, static_cast<std::ptrdiff_t>(random() % expected.size()));
      const std::optional<std::string> taken = table.Take(victim->first);
      ASSERT_TRUE(taken.has_value());
      EXPECT_EQ(*taken, victim->second);
      expected.erase(victim);
    }
    ASSERT_EQ(table.size(), expected.size());
  }
  std::vector<std::int64_t> ids;
  for (const auto& [id, text] : expected) {
    ids.push_back(id);
    ASSERT_NE(table.Find(id), nullptr);
    EXPECT_EQ(*table.Find(id), text);
  }
  EXPECT_EQ(table.SortedIds(), ids);
  EXPECT_EQ(table.Find(next + 5000), nullptr);
  EXPECT_FALSE(table.Take(next + 5000).has_value());
  table.Clear();
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(table.SortedIds().empty());
}

}  // namespace
}  // namespace quorb
