// The bounded buffer's caps and sequence numbers, and Owned's disposal.
#include "editor/BoundedBuffer.h"
#include "editor/Owned.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using Buffer = BoundedBuffer<std::string>;

// Adds strings to a buffer capped by item count and by total size, with this function as the
// measure of size, and checks which items survive and under which sequence numbers. Numbers start
// at 1 and are not reused after eviction or Clear, so a reader can pass the last number it saw to
// Since and get only newer items. The last test covers Owned, which runs a disposer at most once.
std::int64_t LengthOf(const std::string& text) { return static_cast<std::int64_t>(text.size()); }

std::vector<Sequenced<std::string>> Seq(std::vector<std::pair<std::int64_t, std::string>> items) {
  std::vector<Sequenced<std::string>> out;
  for (auto& [seq, item] : items) out.push_back({seq, item});
  return out;
}

TEST(BoundedBuffer, CountCapKeepsTheNewestWithTheirNumbers) {
  Buffer buffer(3, 1'000, LengthOf);
  for (const char* item : {"a", "b", "c", "d"}) buffer.Add(item);

  EXPECT_EQ(buffer.FirstSeq(), 2);
  EXPECT_EQ(buffer.LastSeq(), 4);
  EXPECT_EQ(buffer.Dropped(), 1);
  EXPECT_EQ(buffer.TotalSize(), 3);
  // Since returns items numbered above its argument. Item 1 is already evicted, so 0 and 1 give
  // the same answer, and a number beyond the last gives nothing.
  EXPECT_EQ(buffer.Since(0), Seq({{2, "b"}, {3, "c"}, {4, "d"}}));
  EXPECT_EQ(buffer.Since(1), Seq({{2, "b"}, {3, "c"}, {4, "d"}}));
  EXPECT_EQ(buffer.Since(3), Seq({{4, "d"}}));
  EXPECT_TRUE(buffer.Since(4).empty());
  EXPECT_TRUE(buffer.Since(99).empty());
}

TEST(BoundedBuffer, EmptyAndClearedBuffersKeepNumbering) {
  Buffer buffer(10, 1'000, LengthOf);
  // An empty buffer reports FirstSeq as one more than LastSeq, which keeps last - first + 1 equal
  // to the count, here 0.
  EXPECT_EQ(buffer.FirstSeq(), 1);
  EXPECT_EQ(buffer.LastSeq(), 0);
  EXPECT_TRUE(buffer.Since(0).empty());

  Buffer small(2, 1'000, LengthOf);
  for (int i = 0; i < 7; ++i) small.Add("x");
  ASSERT_EQ(small.LastSeq(), 7);
  ASSERT_EQ(small.Dropped(), 5);
  small.Clear();
  // Seven adds used numbers 1 to 7, so the next item gets 8. Clear resets the dropped count and
  // the size but not the numbering.
  EXPECT_EQ(small.FirstSeq(), 8);
  EXPECT_EQ(small.Dropped(), 0);
  EXPECT_EQ(small.TotalSize(), 0);
  small.Add("y");
  EXPECT_EQ(small.Since(0), Seq({{8, "y"}}));
}

TEST(BoundedBuffer, SizeCapEvictsOldestButKeepsTheNewest) {
  Buffer buffer(100, 10, LengthOf);
  buffer.Add(std::string(6, 'a'));
  // 6 + 6 is over the cap of 10, so the first item goes and 6 remains.
  buffer.Add(std::string(6, 'b'));
  EXPECT_EQ(buffer.Since(0), Seq({{2, std::string(6, 'b')}}));
  EXPECT_EQ(buffer.Dropped(), 1);
  EXPECT_EQ(buffer.TotalSize(), 6);

  buffer.Add(std::string(50, 'c'));
  // The newest item stays even though 50 is over the cap by itself; the cap may be exceeded only
  // by a single item.
  EXPECT_EQ(buffer.Count(), 1u);
  EXPECT_EQ(buffer.TotalSize(), 50);
  EXPECT_EQ(buffer.FirstSeq(), 3);
  EXPECT_EQ(buffer.Dropped(), 2);

  // Small items after an oversize one push it out as soon as they fit on their own.
  buffer.Add("12345");
  EXPECT_EQ(buffer.Since(0), Seq({{4, "12345"}}));
  buffer.Add("6789");
  EXPECT_EQ(buffer.Since(0), Seq({{4, "12345"}, {5, "6789"}}));
  EXPECT_EQ(buffer.TotalSize(), 9);
}

TEST(BoundedBuffer, BothCapsHoldAfterEveryAdd) {
  Buffer buffer(5, 20, LengthOf);
  std::int64_t added = 0;
  for (int i = 0; i < 200; ++i) {
    // Sizes cycle from 0 to 8 so that both caps come into play. At i = 7 the count cap leaves
    // sizes 3 to 7, a total of 25, and the size cap then evicts 3 and 4 to reach 18.
    buffer.Add(std::string(static_cast<std::size_t>(i % 9), 'x'));
    ++added;
    ASSERT_LE(buffer.Count(), 5u);
    ASSERT_TRUE(buffer.TotalSize() <= 20 || buffer.Count() == 1);
    // Holds because this test never calls Clear, which would reset Dropped.
    ASSERT_EQ(buffer.Dropped() + static_cast<std::int64_t>(buffer.Count()), added);
    ASSERT_EQ(buffer.LastSeq() - buffer.FirstSeq() + 1, static_cast<std::int64_t>(buffer.Count()));
  }
}

TEST(Owned, DisposesOnceAndLeavesTheValue) {
  int disposed = 0;
  {
    Owned<std::string> owned("editor", [&] { ++disposed; });
    owned.Dispose();
    owned.Dispose();
    EXPECT_EQ(owned.Value, "editor");
    EXPECT_EQ(disposed, 1);
  }
  EXPECT_EQ(disposed, 1);

  {
    Owned<std::string> first("a", [&] { ++disposed; });
    // The move hands the disposer over, so Dispose on the moved-from holder does nothing.
    Owned<std::string> second = std::move(first);
    first.Dispose();
    EXPECT_EQ(disposed, 1);
  }
  EXPECT_EQ(disposed, 2);  // the moved-to holder disposed on destruction

  Owned<int> none(5);
  none.Dispose();  // no disposer: nothing happens
  EXPECT_EQ(none.Value, 5);
  EXPECT_FALSE(none.HasDisposer());
}

}  // namespace
}  // namespace quorb::editor
