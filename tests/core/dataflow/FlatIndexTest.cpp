// FlatIndex: positions found by hash and key through growth, colliding hashes included.
#include "core/dataflow/FlatIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Keys with few distinct hashes (every probe sequence collides) and with many, through several doublings.
TEST(FlatIndex, FindsEveryPositionByItsKeyAsItGrows) {
  for (const std::size_t distinctHashes : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    FlatIndex index;
    std::vector<std::string> keys;
    const auto hashOf = [&](const std::string& key) { return std::hash<std::string>{}(key) % distinctHashes; };
    for (std::uint32_t i = 0; i < 3000; ++i) {
      const std::string key = "k" + std::to_string(i);
      ASSERT_LT(index.Find(hashOf(key), [&](std::size_t p) { return keys[p] == key; }), 0) << key;
      keys.push_back(key);
      index.Insert(hashOf(key), i);
    }
    EXPECT_EQ(index.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(index.Find(hashOf(keys[i]), [&](std::size_t p) { return keys[p] == keys[i]; }),
                static_cast<std::int64_t>(i))
          << distinctHashes << " " << keys[i];
    }
    EXPECT_LT(index.Find(hashOf("absent"), [&](std::size_t p) { return keys[p] == "absent"; }), 0);
    index.Clear();
    EXPECT_TRUE(index.empty());
    EXPECT_LT(index.Find(hashOf(keys[0]), [&](std::size_t p) { return keys[p] == keys[0]; }), 0);
  }
}

// Positions filed under one hash many times (every value of a key shares it), among other hashes that share
// their buckets: ForEachTag visits each of them once, whatever their place in the probe sequence.
TEST(FlatIndex, VisitsEveryPositionFiledUnderAHash) {
  for (const std::size_t distinctHashes : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
    FlatIndex index;
    std::vector<std::vector<std::uint32_t>> byHash(distinctHashes);
    for (std::uint32_t i = 0; i < 2000; ++i) {
      const std::size_t hash = (i * 7919U) % distinctHashes;
      byHash[hash].push_back(i);
      index.Insert(hash, i);
    }
    for (std::size_t hash = 0; hash < distinctHashes; ++hash) {
      std::vector<std::uint32_t> seen;
      index.ForEachTag(FlatIndex::TagOf(hash), [&](std::size_t p) { seen.push_back(static_cast<std::uint32_t>(p)); });
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, byHash[hash]) << distinctHashes << " " << hash;
    }
  }
  FlatIndex empty;
  empty.ForEachTag(FlatIndex::TagOf(0), [](std::size_t) { ADD_FAILURE() << "an empty index visits nothing"; });
}

}  // namespace
}  // namespace quorb
