// Ulid: text encoding, prefixed ids and time order.
#include "core/abstractions/Ulid.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace quorb {
namespace {

// Checks the 26-character text form at its byte limits, then ids minted from the clock or from a
// given time. The time fills the leading characters, which is why plain string comparison sorts
// ids by age.
TEST(Ulid, EncodesBoundaryBytes) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(Ulid::Encode(zeros), std::string(26, '0'));
  std::array<std::uint8_t, 16> ones{};
  ones.fill(255);
  // 26 characters of 5 bits hold 130 bits for 128 bits of data, so the first character carries 3
  // bits and never exceeds 7.
  EXPECT_EQ(Ulid::Encode(ones), "7" + std::string(25, 'Z'));
  std::array<std::uint8_t, 15> shortBytes{};
  EXPECT_THROW(Ulid::Encode(shortBytes), std::out_of_range);
}

TEST(Ulid, NewIdUsesAlphabetAndCarriesItsTime) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = Ulid::NewId();
    ASSERT_EQ(id.size(), 26u);
    EXPECT_LE(id[0], '7');
    for (char c : id) EXPECT_NE(Ulid::kAlphabet.find(c), std::string_view::npos) << id;
  }
  const std::uint64_t t = 1'700'000'000'123ull;
  EXPECT_EQ(Ulid::DecodeTime(Ulid::NewIdAt(t)), t);
  // The first ten characters hold the time; the rest differ between ids.
  EXPECT_EQ(Ulid::NewIdAt(t).substr(0, 10), Ulid::NewIdAt(t).substr(0, 10));
  EXPECT_NE(Ulid::NewIdAt(t), Ulid::NewIdAt(t));
}

TEST(Ulid, PrefixedIdsAre28Characters) {
  for (auto prefix : {Ulid::kNodePrefix, Ulid::kConnectionPrefix, Ulid::kFlowPrefix, Ulid::kProjectPrefix}) {
    const std::string id = Ulid::NewPrefixedId(prefix);
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(id.substr(0, 2), prefix);
  }
}

TEST(Ulid, IdsMintedTwoMillisecondsApartSortByTime) {
  const std::string first = Ulid::NewId();
  // Ensures a later millisecond, since the order within one is not tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string second = Ulid::NewId();
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace quorb
