// Tests of the release feed: version order, picking the newest release, and malformed entries.
#include "infrastructure/update/ReleaseFeed.h"
#include "infrastructure/update/UpdateError.h"

#include <gtest/gtest.h>

namespace quorb::update {
namespace {

TEST(ReleaseFeed, ComparesDottedVersionsNumerically) {
  // `Order` is the exact result for A against B, not just its sign; swapping the arguments must
  // negate it.
  struct Case {
    const char* A;
    const char* B;
    int Order;
  };
  // Parts compare as numbers, so 1.10 beats 1.9 although it sorts lower as text. Missing parts
  // count as zero, which makes 1.2 equal to 1.2.0.
  const Case cases[] = {
      {"1.10", "1.9", 1}, {"1.2", "1.2.0", 0}, {"0.1.0", "0.2.0", -1}, {"2", "1.99.99", 1}, {"1.0.1", "1.0", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReleaseFeed::CompareVersions(c.A, c.B), c.Order) << c.A << " vs " << c.B;
    EXPECT_EQ(ReleaseFeed::CompareVersions(c.B, c.A), -c.Order) << c.B << " vs " << c.A;
  }
  // The last one has digits only and is still refused, for its ten-digit part.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2-beta", "v1", "1234567890"}) {
    EXPECT_FALSE(ReleaseFeed::IsVersion(bad)) << bad;
    EXPECT_THROW(ReleaseFeed::CompareVersions(bad, "1"), UpdateError) << bad;
  }
}

TEST(ReleaseFeed, NewestIsStrictlyNewerThanTheRunningVersion) {
  // The newest entry sits in the middle, so taking the first or the last one would fail.
  const std::vector<ReleaseEntry> entries = {
      {"0.1.0", "a.zip", 1, std::string(64, 'a'), std::string(128, 'b')},
      {"0.3.0", "c.zip", 1, std::string(64, 'a'), std::string(128, 'b')},
      {"0.2.0", "b.zip", 1, std::string(64, 'a'), std::string(128, 'b')},
  };
  ASSERT_TRUE(ReleaseFeed::Newest(entries, "0.1.0").has_value());
  EXPECT_EQ(ReleaseFeed::Newest(entries, "0.1.0")->File, "c.zip");
  // An equal version is not an update.
  EXPECT_FALSE(ReleaseFeed::Newest(entries, "0.3.0").has_value());
  EXPECT_FALSE(ReleaseFeed::Newest(entries, "1.0").has_value());
  EXPECT_FALSE(ReleaseFeed::Newest({}, "0.1.0").has_value());
}

TEST(ReleaseFeed, LeavesOutMalformedEntriesAndRefusesWhatIsNoFeed) {
  const std::string sha(64, 'a');
  const std::string sig(128, 'b');
  // `size` goes in without quotes, so "-1" reaches the parser as a JSON number and not as a
  // string.
  auto item = [&](const std::string& version, const std::string& file, const std::string& size,
                  const std::string& digest, const std::string& signature) {
    return "{\"version\":\"" + version + "\",\"file\":\"" + file + "\",\"size\":" + size + ",\"sha256\":\"" + digest +
           "\",\"signature\":\"" + signature + "\"}";
  };
  // Every broken object claims a 0.3.0 version, higher than the good one, and has a single fault.
  // The closing 42 is not an object at all. One bad entry must not cost the feed its good ones.
  const std::string text = "{\"releases\":[" + item("0.2.0", "good.zip", "10", sha, sig) + "," +
                           item("0.3.0", "../evil.zip", "10", sha, sig) + "," +
                           item("0.3.0", "sub/evil.zip", "10", sha, sig) + "," +
                           item("0.3.0-rc", "rc.zip", "10", sha, sig) + "," +
                           item("0.3.0", "neg.zip", "-1", sha, sig) + "," +
                           item("0.3.0", "short.zip", "10", sha.substr(1), sig) + "," +
                           item("0.3.0", "upper.zip", "10", std::string(64, 'A'), sig) + "," +
                           item("0.3.0", "nosig.zip", "10", sha, "") + ",42]}";
  const std::vector<ReleaseEntry> entries = ReleaseFeed::Parse(text);
  // Stops here on a wrong count, because the next line reads `entries[0]`.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (ReleaseEntry{"0.2.0", "good.zip", 10, sha, sig}));

  // In turn: no text, an array at the top, `releases` that is no array, no `releases`, and JSON
  // cut off before its end. These throw, unlike a single bad entry, which is skipped.
  for (const char* bad : {"", "[]", "{\"releases\":{}}", "{\"items\":[]}", "{\"releases\":[]"}) {
    EXPECT_THROW(ReleaseFeed::Parse(bad), UpdateError) << bad;
  }
}

TEST(ReleaseFeed, SignedStatementBindsEveryField) {
  const ReleaseEntry base{"1.0.0", "p.zip", 5, std::string(64, 'a'), std::string(128, 'b')};
  const std::string statement = ReleaseFeed::SignedStatement(base);
  // `changed` goes back to `base` before each edit, so a different statement can come from one
  // field only.
  ReleaseEntry changed = base;
  changed.Version = "1.0.1";
  EXPECT_NE(ReleaseFeed::SignedStatement(changed), statement);
  changed = base;
  changed.File = "q.zip";
  EXPECT_NE(ReleaseFeed::SignedStatement(changed), statement);
  changed = base;
  changed.Size = 6;
  EXPECT_NE(ReleaseFeed::SignedStatement(changed), statement);
  changed = base;
  changed.Sha256 = std::string(64, 'c');
  EXPECT_NE(ReleaseFeed::SignedStatement(changed), statement);
  changed = base;
  // The signature is the one field left out: it is computed over this statement, so including it
  // would make the signed text change once the signature was filled in.
  changed.Signature = std::string(128, 'c');
  EXPECT_EQ(ReleaseFeed::SignedStatement(changed), statement);
}

}  // namespace
}  // namespace quorb::update
