// ConvergingList: a new content announced as a few range changes, or one reset when it is scattered.
#include "editor/ConvergingList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

// One item per letter.
std::vector<std::string> Items(const std::string& letters) {
  std::vector<std::string> items;
  // Builds a string of one character, so a row index equals the letter's position in the text.
  for (const char c : letters) items.emplace_back(1, c);
  return items;
}

// Each case starts from one content, converges to another and compares the signals raised as well
// as the rows. Removing from the back keeps the indexes of earlier ranges valid, and inserting
// from the front lets each range use its final position. For abcdef to xbdyz, b and d stay: the
// removals leave bd, x goes in at 0, and yz at 3..4.
TEST(ConvergingList, KeepsWhatStaysAndAnnouncesTheRestAsRanges) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
    // Counts ranges, not items, and the limit is inclusive. Going from abcdefg to bdf removes four
    // separate letters, so a limit of 4 gives four removals and a limit of 2 gives one reset.
    std::size_t maxChanges;
    // The count entry comes last and only when the number of rows differs, so replacing b by x in
    // abc raises none.
    std::vector<std::string> events;
  } cases[] = {
      {"the same content raises nothing", "abcde", "abcde", 32, {}},
      {"a contiguous removal", "abcdef", "abef", 32, {"remove 2..3", "count"}},
      {"a contiguous insertion in the middle", "abef", "abcdef", 32, {"insert 2..3", "count"}},
      {"removals go from the last range, insertions from the first", "abcdef", "xbdyz", 32,
       {"remove 4..5", "remove 2..2", "remove 0..0", "insert 0..0", "insert 3..4", "count"}},
      {"one item replaced: no count change", "abc", "axc", 32, {"remove 1..1", "insert 1..1"}},
      // The largest set already in order stays; only the moved item leaves and comes back.
      {"a moved item", "abcd", "bcad", 32, {"remove 0..0", "insert 2..2"}},
      {"from empty", "", "abc", 32, {"insert 0..2", "count"}},
      {"to empty", "abc", "", 32, {"remove 0..2", "count"}},
      {"more ranges than allowed: one reset", "abcdefg", "bdf", 2, {"reset", "count"}},
      {"exactly as many ranges as allowed", "abcdefg", "bdf", 4, {"remove 6..6", "remove 4..4", "remove 2..2",
                                                                    "remove 0..0", "count"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConvergingList<std::string> list;
    // Done before connecting, so the initial fill is not recorded.
    list.AppendRange(Items(c.before));
    std::vector<std::string> events;
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
      events.push_back("remove " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
      events.push_back("insert " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { events.push_back("reset"); });
    QObject::connect(&list, &ListModelBase::CountChanged, [&] { events.push_back("count"); });

    // For abcd to bcad the letters b, c and d keep their order, so only a is removed at 0 and
    // inserted again at 2.
    list.Converge(Items(c.after), c.maxChanges);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(list.Items(), Items(c.after));
  }
}

TEST(ConvergingList, RefusesAChangeFromItsOwnNotification) {
  ConvergingList<std::string> list;
  list.AppendRange(Items("ab"));
  bool refused = false;
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] {
    try {
      list.Converge(Items("z"), 32);
    } catch (const InvalidOperationError&) {
      refused = true;
    }
  });
  // Going from ab to abc needs an insertion, which is what fires the handler above; a change made
  // only of removals would never reach it.
  list.Converge(Items("abc"), 32);
  EXPECT_TRUE(refused);
  // The nested request for z was refused before it changed any row, and the outer change
  // completed.
  EXPECT_EQ(list.Items(), Items("abc"));
}

}  // namespace
}  // namespace quorb::editor
