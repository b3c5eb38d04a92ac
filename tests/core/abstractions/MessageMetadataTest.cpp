// Messages and metadata: the immutable map, reserved keys, message ids and the merge rules.
#include "core/abstractions/Message.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/abstractions/ReservedKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <set>

namespace quorb {
namespace {

// Checks an immutable metadata map that keeps its keys in order, the ids given to messages, and
// the merging of several maps into one. Meta builds the inputs and Keys reads back the order of
// the result, since comparing two maps directly would only tell whether they are the same
// instance. The merge tests share a fixture whose id counter has already been advanced, so a
// literal such as "m6" shows whether a merge drew a new id or kept an old one. Any extra draw from
// that counter shifts the ids expected after it.
std::vector<std::string> Keys(const MessageMetadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata.Entries()) keys.push_back(key);
  return keys;
}

// With returns a new map and leaves its own unchanged, hence the assignment back. The result for
// distinct keys is a map made by appending, which matters where a test asks whether removing a key
// gives the same instance back.
MessageMetadata Meta(std::initializer_list<std::pair<std::string, MetadataValue>> entries) {
  MessageMetadata metadata;
  for (const auto& [key, value] : entries) metadata = metadata.With(key, value);
  return metadata;
}

TEST(MessageMetadata, WithAndWithoutKeepOrderAndShareWhenUnchanged) {
  EXPECT_TRUE(MessageMetadata().SameAs(MessageMetadata::Empty()));
  const MessageMetadata base = Meta({{"a", 1}, {"b", 2}, {"c", 3}});
  const MessageMetadata replaced = base.With("b", "two");
  EXPECT_EQ(Keys(replaced), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*replaced.Find("b"), MetadataValue(Value("two")));
  EXPECT_EQ(*base.Find("b"), MetadataValue(Value(2)));  // the original is unchanged
  // Keys are case-sensitive: "B" is appended beside "b" instead of replacing it.
  EXPECT_EQ(Keys(base.With("B", 0)), (std::vector<std::string>{"a", "b", "c", "B"}));

  EXPECT_TRUE(base.Without("missing").SameAs(base));
  const MessageMetadata removed = base.Without("a");
  EXPECT_FALSE(removed.SameAs(base));
  EXPECT_EQ(Keys(removed), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Keys(base), (std::vector<std::string>{"a", "b", "c"}));

  // Removing the key just appended gives the original back (one level deep: the original was not itself made
  // by appending); any other removal builds a new map.
  const MessageMetadata built = MessageMetadata::FromEntries({{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}});
  const MessageMetadata stamped = built.With("seq", 9);
  EXPECT_TRUE(stamped.Without("seq").SameAs(built));
  // stamped was itself made by appending "seq", so it is beyond the one level that can be given
  // back. The next line fails to share for the same reason: Meta built base by appending "c" last.
  EXPECT_FALSE(stamped.With("more", 1).Without("more").SameAs(stamped));
  EXPECT_FALSE(base.With("seq", 9).Without("seq").SameAs(base));
  EXPECT_EQ(Keys(stamped.Without("a")), (std::vector<std::string>{"b", "c", "seq"}));
  EXPECT_FALSE(replaced.With("seq", 9).Without("b").SameAs(replaced));
  EXPECT_EQ(Keys(stamped.With("more", 1).Without("more")), (std::vector<std::string>{"a", "b", "c", "seq"}));
  // Replacing the value of an appended key and then removing it must not bring the earlier 9 back.
  // Only the keys are checked here, not whether the instance is shared.
  EXPECT_EQ(Keys(stamped.With("seq", 10).Without("seq")), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MessageMetadata, MessagesCompareMetadataByIdentity) {
  const MessageMetadata m = Meta({{"a", 1}});
  EXPECT_EQ((Message{Value("x"), m}), (Message{Value("x"), m}));
  // Both maps hold a = 1, but the second Meta call builds a separate instance, so the messages
  // differ.
  EXPECT_NE((Message{Value("x"), m}), (Message{Value("x"), Meta({{"a", 1}})}));
  EXPECT_NE((Message{Value("x"), m}), (Message{Value("y"), m}));
}

TEST(MessageMetadata, ReservedKeysAreOrdinal) {
  // "parts" is reserved as a whole key, whereas "loop:" and "scope:" are prefixes that count even
  // with nothing after them. Without the colon, "loop" and "scopes" stay free for use.
  const struct {
    std::string_view key;
    bool reserved;
  } cases[] = {
      {"msg:id", true},  {"msg:seq", true}, {"parts", true},   {"merge:partial", true}, {"loop:", true},
      {"scope:x", true}, {"loop", false},   {"scopes", false}, {"Parts", false},        {"msg:ID", false},
      {"Loop:x", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReservedKeys::IsReserved(c.key), c.reserved) << c.key;
  EXPECT_EQ(ReservedKeys::LoopKey("L"), "loop:L");
  EXPECT_EQ(ReservedKeys::ScopeKey("s"), "scope:s");
}

TEST(MessageMetadata, MonotonicIdsPerSource) {
  MonotonicMessageIdSource run1;
  EXPECT_EQ(run1.Next(), "m1");
  EXPECT_EQ(run1.Next(), "m2");
  EXPECT_EQ(run1.Next(), "m3");
  MonotonicMessageIdSource run2;
  EXPECT_EQ(run2.Next(), "m1");
}

TEST(MessageMetadata, ConcurrentIdsAreUnique) {
  MonotonicMessageIdSource ids;
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  // Sized before any thread starts, so the references the threads hold to its elements stay valid.
  // Each thread writes only its own vector, which leaves ids as the one object they share.
  std::vector<std::vector<std::string>> drawn(kThreads);
  {
    // The enclosing block makes the jthreads join at its end. Without it, drawn would be read
    // while threads still append to it.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&ids, &mine = drawn[t]] {
        for (int i = 0; i < kEach; ++i) mine.push_back(ids.Next());
      });
    }
  }
  std::set<std::string> all;
  for (const auto& mine : drawn) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  // 4 threads of 1000 draws use up m1 to m4000, so m4001 shows that no number was skipped either.
  EXPECT_EQ(ids.Next(), "m" + std::to_string(kThreads * kEach + 1));
}

class MetadataMerge : public ::testing::Test {
protected:
  // The run's counter already stands at 5, so a newly drawn id is m6.
  MetadataMerge() : ids_(std::make_shared<MonotonicMessageIdSource>()), reducers_(ids_) {
    for (int i = 0; i < 5; ++i) ids_->Next();
  }

  MessageMetadata Merge(std::vector<MessageMetadata> inputs) { return reducers_.Merge(inputs); }

  // The key must be present, because the result of Find is dereferenced unchecked. std::get throws
  // if the value is of another type, such as a plain string.
  static const MessageId& IdOf(const MessageMetadata& m) {
    return std::get<MessageId>(*m.Find(ReservedKeys::kMessageId));
  }

  // Declared before reducers_, which is constructed from it, since members are initialized in
  // declaration order. Sharing the pointer lets the fixture advance the very counter that the
  // reducers draw from.
  std::shared_ptr<MonotonicMessageIdSource> ids_;
  MetadataReducers reducers_;
};

TEST_F(MetadataMerge, IdRule) {
  const MessageId m3{"m3", {}};
  const MessageId m5{"m5", {"m1"}};
  // An id is kept when exactly one input carries a MessageId. With none or several a new one is
  // drawn, whose parents are the distinct input ids in order: m3 twice still gives m6, but lists
  // m3 once. Parents of the inputs are not carried over, so m1 is missing when m3 and m5 merge.
  const struct {
    std::vector<MessageMetadata> inputs;
    MessageId expected;
  } cases[] = {
      {{}, {"m6", {}}},
      {{Meta({{"a", 1}})}, {"m6", {}}},
      {{Meta({{"msg:id", m5}})}, m5},  // kept unchanged, parents included
      {{Meta({{"msg:id", m3}}), Meta({{"msg:id", m5}})}, {"m6", {"m3", "m5"}}},
      {{Meta({{"msg:id", m3}}), Meta({{"msg:id", m3}})}, {"m6", {"m3"}}},
      {{Meta({{"msg:id", "m3"}}), Meta({{"msg:id", m5}})}, m5},  // a value that is no MessageId is ignored
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A fresh counter for each case: a case that draws m6 would otherwise leave m7 for the next
    // one.
    ids_ = std::make_shared<MonotonicMessageIdSource>();
    for (int n = 0; n < 5; ++n) ids_->Next();
    const MessageMetadata merged = MetadataReducers(ids_).Merge(cases[i].inputs);
    // The id leads the merged map even if it was newly drawn, as for the input that holds only
    // "a".
    EXPECT_EQ(Keys(merged).front(), "msg:id") << "case " << i;
    EXPECT_EQ(IdOf(merged), cases[i].expected) << "case " << i;
  }
}

TEST_F(MetadataMerge, KeysAndValues) {
  const MessageMetadata first = Meta({{"msg:id", MessageId{"m3", {}}}, {"msg:seq", std::int64_t{12}}, {"a", 1}});
  const MessageMetadata single = Merge({first});
  EXPECT_EQ(Keys(single), (std::vector<std::string>{"msg:id", "a"}));
  EXPECT_EQ(IdOf(single), (MessageId{"m3", {}}));
  EXPECT_EQ(*single.Find("a"), MetadataValue(Value(1)));

  const MessageMetadata second =
      Meta({{"msg:id", MessageId{"m5", {}}}, {"b", "x"}, {"a", 2}, {"scope:s", "t2"}, {"msg:seq", std::int64_t{13}}});
  const MessageMetadata third = Meta({{"scope:s", "t1"}, {"c", true}});
  const MessageMetadata merged = Merge({first, second, Meta({{"scope:s", "t1"}}), third});
  // Keys stand in the order in which the inputs first show them, so "a" keeps its place before "b"
  // although its value comes from the second input. "msg:seq" is dropped.
  EXPECT_EQ(Keys(merged), (std::vector<std::string>{"msg:id", "a", "b", "scope:s", "c"}));
  // Merging the single input above kept m3 and drew nothing, so the next id is still m6.
  EXPECT_EQ(IdOf(merged), (MessageId{"m6", {"m3", "m5"}}));
  EXPECT_EQ(*merged.Find("a"), MetadataValue(Value(2)));
  EXPECT_EQ(*merged.Find("scope:s"), MetadataValue(Value("t1")));  // no marker anywhere: the last value
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"msg:id", "msg:seq", "a"}));  // inputs untouched
}

TEST_F(MetadataMerge, FramesMustAgree) {
  const LoopFrame i1n2{"i1", 2};
  const ScopeMarker s7{"s", 7, "c1"};
  const PartsFrame p0{"sc", 0, 3};
  // Agreeing frames survive; values that are not frames are ignored beside them.
  const MessageMetadata merged = Merge({Meta({{"loop:L", i1n2}, {"scope:s", s7}, {"parts", p0}}),
                                        Meta({{"loop:L", "noise"}, {"scope:s", s7}, {"parts", p0}}),
                                        Meta({{"loop:L", i1n2}})});
  EXPECT_EQ(*merged.Find("loop:L"), MetadataValue(i1n2));
  EXPECT_EQ(*merged.Find("scope:s"), MetadataValue(s7));
  EXPECT_EQ(*merged.Find("parts"), MetadataValue(p0));

  // The texts show a loop frame as i1#2, a scope marker as s/7 without its third field, and a
  // parts frame as sc#0/3. The last two rows hold no frame at all: that is an error for loop and
  // parts keys, whereas a scope key with plain values just takes the last one.
  const struct {
    std::vector<MessageMetadata> inputs;
    std::string message;
  } refused[] = {
      {{Meta({{"loop:L", i1n2}}), Meta({{"loop:L", LoopFrame{"i1", 3}}})},
       "Cannot merge messages from different loop instances/iterations on 'loop:L': i1#2 vs i1#3."},
      {{Meta({{"loop:L", i1n2}}), Meta({{"loop:L", LoopFrame{"i2", 2}}})},
       "Cannot merge messages from different loop instances/iterations on 'loop:L': i1#2 vs i2#2."},
      {{Meta({{"scope:s", s7}}), Meta({{"scope:s", ScopeMarker{"s", 8, "c1"}}})},
       "Cannot merge messages carrying different scope markers on 'scope:s': s/7 vs s/8."},
      {{Meta({{"parts", p0}}), Meta({{"parts", PartsFrame{"sc", 1, 3}}})},
       "Cannot merge messages from different scatter parts: sc#0/3 vs sc#1/3."},
      {{Meta({{"loop:L", "x"}}), Meta({{"loop:L", "y"}})}, "loop key 'loop:L' carried no LoopFrame."},
      {{Meta({{"parts", "x"}}), Meta({{"parts", "y"}})}, "parts key carried no PartsFrame."},
  };
  for (const auto& c : refused) {
    try {
      Merge(c.inputs);
      // Reached only when Merge returns normally; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The loop above catches the base class and compares texts, so the concrete exception types are
  // pinned here.
  EXPECT_THROW(Merge({Meta({{"loop:L", i1n2}}), Meta({{"loop:L", LoopFrame{"i1", 3}}})}),
               LoopFrameMismatchException);
  EXPECT_THROW(Merge({Meta({{"parts", "x"}})}), InvalidOperationError);
  try {
    Merge({Meta({{"parts", p0}}), Meta({{"parts", PartsFrame{"sc", 1, 3}}})});
  } catch (const PartsFrameMismatchException& e) {
    EXPECT_EQ(e.First(), p0);
    EXPECT_EQ(e.Other(), (PartsFrame{"sc", 1, 3}));
  }
}

// One input merges into itself (id first, "msg:seq" dropped) unless a frame check or a custom reducer applies.
TEST_F(MetadataMerge, SingleInputMergesIntoItselfUnlessARuleApplies) {
  const LoopFrame i1n2{"i1", 2};
  const ScopeMarker s7{"s", 7, "c1"};
  // The id is put second on purpose, so that the merged order shows it moving to the front.
  const MessageMetadata input = Meta({{"a", 1},
                                      {"msg:id", MessageId{"m3", {"m1"}}},
                                      {"msg:seq", std::int64_t{4}},
                                      {"loop:L", i1n2},
                                      {"scope:s", s7}});
  const MessageMetadata merged = Merge({input});
  EXPECT_EQ(Keys(merged), (std::vector<std::string>{"msg:id", "a", "loop:L", "scope:s"}));
  EXPECT_EQ(IdOf(merged), (MessageId{"m3", {"m1"}}));
  EXPECT_EQ(*merged.Find("loop:L"), MetadataValue(i1n2));

  // A lone input gets no exemption from the frame check: a loop key without a LoopFrame is refused
  // even with nothing to disagree with.
  EXPECT_THROW(Merge({Meta({{"msg:id", MessageId{"m3", {}}}, {"loop:L", "x"}})}), InvalidOperationError);
  // The string "m3" is no MessageId, so it counts as no id and a new one is drawn, without
  // parents.
  EXPECT_EQ(IdOf(Merge({Meta({{"msg:id", "m3"}})})), (MessageId{"m6", {}}));

  MetadataReducers::ReducerTable table;
  // Doubling makes the call visible for a single value: 2 becomes 4, while an input passed through
  // as it is would keep 2.
  table.emplace("n", [](const std::vector<MetadataValue>& values) {
    return MetadataValue(Value(std::get<Value>(values.front()).AsInt32() * 2));
  });
  const MetadataReducers custom(ids_, std::move(table));
  const MessageMetadata reduced = custom.Merge(std::vector{Meta({{"msg:id", MessageId{"m3", {}}}, {"n", 2}})});
  EXPECT_EQ(*reduced.Find("n"), MetadataValue(Value(4)));
}

TEST_F(MetadataMerge, CustomReducerDecidesItsKeyOnly) {
  MetadataReducers::ReducerTable table;
  // The reducer gets the values of its key from all inputs, here 1 and 2, and returns 3. "m" has
  // no reducer and follows the default rule, so its last value, 2, wins.
  table.emplace("n", [](const std::vector<MetadataValue>& values) {
    std::int32_t sum = 0;
    for (const MetadataValue& v : values) sum += std::get<Value>(v).AsInt32();
    return MetadataValue(Value(sum));
  });
  const MetadataReducers custom(ids_, std::move(table));
  const MessageMetadata inputs[] = {Meta({{"n", 1}, {"m", 1}}), Meta({{"n", 2}, {"m", 2}})};
  const MessageMetadata merged = custom.Merge(inputs);
  EXPECT_EQ(*merged.Find("n"), MetadataValue(Value(3)));
  EXPECT_EQ(*merged.Find("m"), MetadataValue(Value(2)));
}

}  // namespace
}  // namespace quorb
