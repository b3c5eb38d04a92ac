// BatchObservableCollection: bounded batch appends as at most one removal and one insertion.
#include "editor/BatchObservableCollection.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

// Fills a list, records its model signals as short strings, calls AddRangeBounded and compares
// both the signals and the final rows. This helper supplies the consecutive numbers: held rows
// count from 0 and added ones from 100, so a result shows where each row came from. A second test
// calls the list again from inside its own signal.
std::vector<int> Range(int from, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), from);
  return values;
}

TEST(BatchObservableCollection, AddRangeBoundedRaisesOneRemovalAndOneInsertionAtMost) {
  struct Case {
    const char* name;
    int held;
    int added;  // items 100, 101, ...
    std::size_t max;
    // A floor for the removal, not an exact count. The rows removed are the larger of this and the
    // overflow, but no more than are held: 4 held, 3 added and max 5 overflow by 2, so rows 0..1
    // go.
    std::size_t removeAtLeast;
    // Row ranges are inclusive, and an insertion is numbered after the removal has taken place:
    // with rows 0..1 of 4 gone, three new rows arrive at 2..4. The count signal comes once, after
    // both.
    std::vector<std::string> events;
    std::vector<int> after;
  };
  const std::vector<Case> cases = {
      {"a long batch keeps its tail and pushes out every old row", 4, 7, 5, 0,
       {"remove 0..3", "insert 0..4", "count"}, Range(102, 5)},
      {"no items but a minimum removal", 10, 0, 10, 2, {"remove 0..1", "count"}, Range(2, 8)},
      {"nothing to add or remove raises nothing", 10, 0, 10, 0, {}, Range(0, 10)},
      {"fits without removal", 2, 2, 5, 0, {"insert 2..3", "count"}, {0, 1, 100, 101}},
      {"overflow removes just enough", 4, 3, 5, 0, {"remove 0..1", "insert 2..4", "count"},
       {2, 3, 100, 101, 102}},
      {"the minimum wins over the overflow", 4, 1, 5, 3, {"remove 0..2", "insert 1..1", "count"}, {3, 100}},
      {"never more than the rows held", 2, 1, 5, 9, {"remove 0..1", "insert 0..0", "count"}, {100}},
      {"into an empty list", 0, 3, 5, 0, {"insert 0..2", "count"}, Range(100, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchObservableCollection<int> list;
    // Filled before the signals are connected, so the recorded events belong to AddRangeBounded
    // alone.
    list.AppendRange(Range(0, c.held));
    std::vector<std::string> events;
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
      events.push_back("remove " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
      events.push_back("insert " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &ListModelBase::CountChanged, [&] { events.push_back("count"); });
    list.AddRangeBounded(Range(100, c.added), c.max, c.removeAtLeast);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(list.Items(), c.after);
  }
}

TEST(BatchObservableCollection, RefusesAChangeFromItsOwnNotification) {
  BatchObservableCollection<int> list;
  bool refused = false;
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] {
    // The exception is caught inside the slot because Qt does not support exceptions thrown
    // through signal emission.
    try {
      list.AddRangeBounded(std::vector<int>{9}, 10, 0);
    } catch (const InvalidOperationError&) {
      refused = true;
    }
  });
  list.AddRangeBounded(std::vector<int>{1, 2}, 10, 0);
  EXPECT_TRUE(refused);
  // The refused 9 leaves no trace, and the outer call still completes with both of its items.
  EXPECT_EQ(list.Items(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quorb::editor
