// Correlation: frames from metadata, derivations, identity of unchanged results, equality, hash and text.
#include "core/dataflow/Correlation.h"

#include "core/abstractions/Message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {
namespace {

// Checks how a Correlation is read from a message's metadata, derived from another, compared and
// printed. The tests build messages or correlations by hand, then hold the shortcut functions
// against the plain route of building the correlation with FromMessage and comparing it. Two
// notions of sameness run through them: == compares content, while SameAs asks whether two objects
// share one instance, which shows that unchanged or empty results are reused. WithMetadata feeds
// most of them: it folds its entries into Empty() one by one, keeping the result of each With, and
// gives every message the same payload, so only metadata differs.
Message WithMetadata(std::initializer_list<std::pair<std::string, MetadataValue>> entries) {
  MessageMetadata metadata = MessageMetadata::Empty();
  for (const auto& [key, value] : entries) metadata = metadata.With(key, value);
  return Message{Value("p"), metadata};
}

// A frame prints as key:instance#iteration, frames are joined by commas, and parts follow after a
// plus sign as parts:id#index/count.
TEST(Correlation, TextForms) {
  EXPECT_EQ(Correlation::Root().ToString(), "none");
  EXPECT_EQ(Correlation::Of({{"n_a", LoopFrame{"i1", 2}}}, PartsFrame{"p", 0, 3}).ToString(), "n_a:i1#2+parts:p#0/3");
  EXPECT_EQ(Correlation::Of({}, PartsFrame{"p", 1, 4}).ToString(), "parts:p#1/4");
  // The frames go in as b, a and come out sorted by key. Instance names may contain # themselves,
  // so a:a#3#0 reads as key a, instance a#3, iteration 0.
  EXPECT_EQ(Correlation::Of({{"b", LoopFrame{"b#0", 1}}, {"a", LoopFrame{"a#3", 0}}}, std::nullopt).ToString(),
            "a:a#3#0,b:b#0#1");
}

TEST(Correlation, FromMessageReadsOnlyLoopFramesAndParts) {
  EXPECT_TRUE(Correlation::FromMessage(Message{}).SameAs(Correlation::Root()));

  // Of these entries only "loop:b", "loop:" and "loop:a" become frames: the prefix must match
  // exactly, case and colon included, and the value must be a LoopFrame.
  const Message message = WithMetadata({
      {"loop:b", LoopFrame{"b#0", 1}},
      {"loopx", LoopFrame{"x", 0}},          // no colon
      {"Loop:c", LoopFrame{"c", 0}},         // capital L
      {"loop:d", Value("not a frame")},      // wrong type
      {"loop:", LoopFrame{"e", 5}},          // the empty key
      {"loop:a", LoopFrame{"a#0", 0}},
      {"parts", PartsFrame{"p", 2, 3}},
      {"custom", Value(std::int32_t{1})},
  });
  const Correlation c = Correlation::FromMessage(message);
  ASSERT_EQ(c.Frames().size(), 3u);
  // Frames are ordered by key, not by insertion, so the empty key comes first although it was
  // added after b.
  EXPECT_EQ(c.Frames()[0].first, "");
  EXPECT_EQ(c.Frames()[1].first, "a");
  EXPECT_EQ(c.Frames()[2].first, "b");
  EXPECT_EQ(c.Parts(), (PartsFrame{"p", 2, 3}));
  EXPECT_EQ(c.TryGetFrame("b"), (LoopFrame{"b#0", 1}));
  EXPECT_EQ(c.TryGetFrame("c"), std::nullopt);
  EXPECT_TRUE(c.HasFrame("b"));
  EXPECT_TRUE(c.HasFrame(""));
  EXPECT_FALSE(c.HasFrame("c"));
  EXPECT_FALSE(Correlation::Root().HasFrame(""));

  // A "parts" entry of another type counts as absent, and unrelated keys never matter, so the
  // result is the shared root instance itself.
  const Message wrongParts = WithMetadata({{"parts", Value("x")}, {"msg:seq", Value(std::int64_t{3})}});
  EXPECT_TRUE(Correlation::FromMessage(wrongParts).SameAs(Correlation::Root()));
}

// The quick root test agrees with building the correlation and dropping the key's own frame.
TEST(Correlation, IsRootWithoutAgreesWithTheBuiltCorrelation) {
  // The messages mix no frames, one frame, two frames, the empty key, real parts and wrongly typed
  // entries. With L and M both present, dropping either still leaves a frame, so no key gives a
  // root; real parts rule out a root for every key.
  const std::vector<Message> messages = {
      Message{},
      WithMetadata({{"msg:seq", Value(std::int64_t{3})}, {"custom", Value("x")}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 1}}}),
      WithMetadata({{"loop:M", LoopFrame{"M#0", 1}}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 1}}, {"loop:M", LoopFrame{"M#0", 0}}}),
      WithMetadata({{"loop:M", Value("not a frame")}, {"loopM", LoopFrame{"x", 0}}}),
      WithMetadata({{"parts", PartsFrame{"p", 0, 2}}}),
      WithMetadata({{"parts", Value("x")}, {"loop:L", LoopFrame{"L#0", 0}}}),
      WithMetadata({{"loop:", LoopFrame{"e", 0}}}),
  };
  for (const std::string_view key : {"L", "M", ""}) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(Correlation::IsRootWithout(messages[i], key),
                Correlation::FromMessage(messages[i]).WithoutSelf(key).IsRoot())
          << "message " << i << " key '" << key << "'";
    }
  }
}

// The allocation-free matches agree with building the correlation and comparing, for every pair of the
// messages above (with and without a key's own frame), and a likely correlation that matches is shared.
TEST(Correlation, MessageMatchesAgreesWithTheBuiltCorrelation) {
  const std::vector<Message> messages = {
      Message{},
      WithMetadata({{"msg:seq", Value(std::int64_t{3})}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 1}}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 2}}}),
      WithMetadata({{"loop:M", LoopFrame{"M#0", 1}}, {"loop:L", LoopFrame{"L#0", 1}}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 1}}, {"parts", PartsFrame{"p", 0, 2}}}),
      WithMetadata({{"loop:L", LoopFrame{"L#0", 1}}, {"parts", PartsFrame{"p", 1, 2}}}),
      WithMetadata({{"parts", Value("x")}, {"loop:M", Value("not a frame")}, {"loop:L", LoopFrame{"L#0", 1}}}),
      WithMetadata({{"loop:", LoopFrame{"e", 0}}}),
  };
  // Each of the nine messages adds two candidates, its full correlation and the one without L,
  // giving 18. The second kind is what lets MessageMatchesWithout succeed for messages that carry
  // an L frame.
  std::vector<Correlation> candidates;
  for (const Message& message : messages) {
    candidates.push_back(Correlation::FromMessage(message));
    candidates.push_back(Correlation::FromMessage(message).WithoutSelf("L"));
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Correlation built = Correlation::FromMessage(messages[i]);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      EXPECT_EQ(Correlation::MessageMatches(messages[i], candidates[c]), built == candidates[c])
          << "message " << i << " candidate " << c;
      for (const std::string_view key : {"L", "M", ""}) {
        EXPECT_EQ(Correlation::MessageMatchesWithout(messages[i], key, candidates[c]),
                  built.WithoutSelf(key) == candidates[c])
            << "message " << i << " candidate " << c << " key '" << key << "'";
      }
      // The second argument is only a guess: the result must equal the built correlation whether
      // the guess fits or not, and must share the guess's instance exactly when it fits.
      const Correlation derived = Correlation::FromMessage(messages[i], candidates[c]);
      EXPECT_EQ(derived, built);
      EXPECT_EQ(derived.SameAs(candidates[c]), built == candidates[c]) << "message " << i << " candidate " << c;
    }
  }
}

TEST(Correlation, DerivationsAndTheInstancesTheyReturn) {
  const Correlation one = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt);
  // Removing the last frame, with no parts left, gives the shared root rather than a new empty
  // correlation. Removing a key that isn't there gives back the same instance.
  EXPECT_TRUE(one.WithoutSelf("L").SameAs(Correlation::Root()));
  EXPECT_TRUE(one.WithoutSelf("M").SameAs(one));

  // Parts alone keep a correlation from being the root, so dropping its only frame is not enough
  // here.
  const Correlation withParts = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, PartsFrame{"p", 0, 2});
  const Correlation partsOnly = withParts.WithoutSelf("L");
  EXPECT_FALSE(partsOnly.IsRoot());
  EXPECT_EQ(partsOnly.ToString(), "parts:p#0/2");

  const std::set<std::string, std::less<>> keepL{"L"};
  const Correlation restricted = withParts.RestrictTo(keepL);
  EXPECT_EQ(restricted.ToString(), "L:L#0#0");  // parts dropped although every frame remains
  EXPECT_TRUE(withParts.RestrictTo(std::set<std::string, std::less<>>{}).SameAs(Correlation::Root()));

  // With replaces the frame of an existing key, so L moves from iteration 0 to 1, and inserts a
  // new key in sorted place, so A prints first.
  const Correlation replaced = one.With("L", LoopFrame{"L#0", 1}).With("A", LoopFrame{"A#2", 0});
  EXPECT_EQ(replaced.ToString(), "A:A#2#0,L:L#0#1");
  EXPECT_EQ(one.ToString(), "L:L#0#0");  // the original is unchanged
}

TEST(Correlation, EqualityAndHashIgnoreConstructionOrder) {
  const Correlation ab = Correlation::Of({{"a", LoopFrame{"a#0", 1}}, {"b", LoopFrame{"b#0", 2}}}, std::nullopt);
  const Correlation ba = Correlation::Of({{"b", LoopFrame{"b#0", 2}}, {"a", LoopFrame{"a#0", 1}}}, std::nullopt);
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.Hash(), ba.Hash());
  EXPECT_EQ(std::hash<Correlation>{}(ab), std::hash<Correlation>{}(ba));
  // The two were built separately, so they are distinct instances; equality and hash must
  // therefore come from content, not from identity.
  EXPECT_FALSE(ab.SameAs(ba));

  // Each of these differs from ab in one respect: an iteration, then added parts. The last check
  // of the test does the same for the part index alone.
  EXPECT_NE(ab, Correlation::Of({{"a", LoopFrame{"a#0", 1}}, {"b", LoopFrame{"b#0", 3}}}, std::nullopt));
  EXPECT_NE(ab, Correlation::Of({{"a", LoopFrame{"a#0", 1}}, {"b", LoopFrame{"b#0", 2}}}, PartsFrame{"p", 0, 1}));
  EXPECT_NE(ab, Correlation::Root());
  EXPECT_EQ(Correlation::Of({}, std::nullopt), Correlation::Root());
  EXPECT_TRUE(Correlation::Of({}, std::nullopt).SameAs(Correlation::Root()));
  EXPECT_NE(Correlation::Of({}, PartsFrame{"p", 0, 2}), Correlation::Of({}, PartsFrame{"p", 1, 2}));
}

}  // namespace
}  // namespace quorb
