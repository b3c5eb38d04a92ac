// Observable values, computed values, completing subjects, view-model property notifications and list models.
#include "mvvm/Observable.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#include "mvvm/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Pins down how observable state announces changes: plain and computed values, subjects that
// complete, view-model properties and list models. The tests subscribe with callbacks that append
// to a list or bump a counter, change the source, and compare the result, so missing and surplus
// notifications both show. Nothing here pumps events, because notifications arrive before the
// changing call returns. Subscriptions are held in locals where they must last, since letting one
// go ends it; tests with Qt objects first make sure the application object exists.
TEST(ObservableValue, SubscribeSeesTheCurrentValueFirstAndEqualValuesRaiseNothing) {
  ObservableValue<int> value(1);
  std::vector<int> seen;
  auto subscription = value.Subscribe([&](const int& v) { seen.push_back(v); });
  EXPECT_FALSE(value.Set(1));
  EXPECT_TRUE(value.Set(2));
  EXPECT_FALSE(value.Set(2));
  EXPECT_TRUE(value.Set(3));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

  std::vector<int> changes;
  auto changesOnly = value.SubscribeChanges([&](const int& v) { changes.push_back(v); });
  subscription.Dispose();
  value.Set(4);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(changes, (std::vector<int>{4}));
}

TEST(ObservableValue, ASubscriberThatSetsAgainDoesNotChangeWhatLaterSubscribersSee) {
  ObservableValue<int> value(0);
  // Must subscribe before watch: the other way round, watch would see 20 first and 10 second.
  auto clamp = value.SubscribeChanges([&](const int& v) {
    if (v > 10) value.Set(10);
  });
  std::vector<int> seen;
  auto watch = value.SubscribeChanges([&](const int& v) { seen.push_back(v); });
  // Set(20) calls clamp first, whose nested Set(10) runs a full round and gives watch 10. The
  // outer round then goes on and gives watch its own value, 20, although Get() already returns 10.
  value.Set(20);
  EXPECT_EQ(value.Get(), 10);
  EXPECT_EQ(seen, (std::vector<int>{10, 20}));  // the nested change arrives first, then the original value
}

TEST(Computed, RecomputesFromItsSourcesAndAnnouncesOnlyChanges) {
  ObservableValue<bool> busy(false);
  ObservableValue<int> selected(0);
  Computed<bool> canRun([&] { return !busy.Get() && selected.Get() > 0; });
  // Names the sources whose changes cause a recompute; each call returns the computed value, so
  // they chain.
  canRun.DependsOn(busy).DependsOn(selected);
  std::vector<bool> seen;
  // Trace: false on subscribing because selected is 0, true at selected 1, nothing at 2, false
  // while busy, true once busy ends.
  auto subscription = canRun.Subscribe([&](const bool& v) { seen.push_back(v); });
  selected.Set(1);
  selected.Set(2);  // still true: nothing announced
  busy.Set(true);
  busy.Set(false);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
}

TEST(EventSubject, CompletesOnDisposeAndTellsLateSubscribersAtOnce) {
  EventSubject<int> subject;
  std::vector<std::string> seen;
  auto a = subject.Subscribe([&](const int& v) { seen.push_back("a" + std::to_string(v)); },
                             [&] { seen.push_back("a done"); });
  // Without a completion callback this subscriber adds nothing when the subject is disposed.
  auto plain = subject.Subscribe([&](const int& v) { seen.push_back("p" + std::to_string(v)); });
  subject.Publish(1);
  // Completes a exactly once: the Publish and the second Dispose that follow have no effect.
  subject.Dispose();
  subject.Publish(2);
  subject.Dispose();
  auto late =
      subject.Subscribe([&](const int&) { seen.push_back("late value"); }, [&] { seen.push_back("late done"); });
  EXPECT_TRUE(subject.IsCompleted());
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "p1", "a done", "late done"}));
}

TEST(EventSubject, ADisposedSubscriptionIsNotCompleted) {
  int completions = 0;
  EventSubject<Unit> subject;
  {
    // The subscription ends with this block, before the subject completes, so its completion
    // callback must not run.
    auto gone = subject.Subscribe([](const Unit&) {}, [&] { ++completions; });
  }
  subject.Dispose();
  EXPECT_EQ(completions, 0);
}

// The smallest view model with a dependent property: Greeting exists only as an announced name,
// standing for a value computed from Name.
class Person final : public ObservableObject {
public:
  QString Name() const { return name_; }
  void SetName(QString name) {
    // SetProperty returns true only when the value changed and has announced Name by then, so
    // Greeting comes second and an equal name announces neither.
    if (SetProperty(name_, std::move(name), "Name")) Announce("Greeting");
  }

private:
  QString name_;
};

TEST(ObservableObject, AnnouncesChangedPropertiesOnlyAndComputedOnesAfterThem) {
  testing::EnsureQtApp();
  Person person;
  std::vector<QString> seen;
  auto all = person.WhenAnyChanged([&](const QString& name) { seen.push_back(name); });
  int nameChanges = 0;
  auto one = person.WhenChanged("Name", [&] { ++nameChanges; });
  person.SetName("Ada");
  person.SetName("Ada");
  EXPECT_EQ(seen, (std::vector<QString>{"Name", "Greeting"}));
  EXPECT_EQ(nameChanges, 1);
  one.Dispose();
  person.SetName("Bea");
  EXPECT_EQ(nameChanges, 1);
  // Two names from each of the two real changes; disposing one watcher leaves the other
  // subscribed.
  EXPECT_EQ(seen.size(), 4u);
}

TEST(ObservableObject, AWatcherOfOnePropertyRunsForItAloneAfterTheSignalUntilItsContextGoes) {
  testing::EnsureQtApp();
  Person person;
  std::vector<QString> seen;
  auto all = person.WhenAnyChanged([&](const QString& name) { seen.push_back(name); });
  // Held by pointer so that the test chooses the moment each context dies.
  auto context = std::make_unique<QObject>();
  auto other = std::make_unique<QObject>();
  // With a context object there is no subscription to keep: the watcher lasts as long as its
  // context.
  person.WhenChanged("Greeting", context.get(), [&] { seen.push_back("watcher saw Greeting"); });
  // A watcher that drops another's context while they are notified: the dropped one is not called.
  person.WhenChanged("Name", context.get(), [&] { other.reset(); });
  person.WhenChanged("Name", other.get(), [&] { seen.push_back("dropped watcher ran"); });
  person.SetName("Ada");
  person.SetName("Ada");
  EXPECT_EQ(seen, (std::vector<QString>{"Name", "Greeting", "watcher saw Greeting"}));
  // Ends both remaining watchers, so the next change adds only the two names recorded by the
  // subscription to all properties.
  context.reset();
  person.SetName("Bea");
  EXPECT_EQ(seen, (std::vector<QString>{"Name", "Greeting", "watcher saw Greeting", "Name", "Greeting"}));
}

// Every model signal of a list as text, in order.
struct ListRecorder {
  std::vector<std::string> events;
  explicit ListRecorder(ListModelBase& list) {
    // These connections have no context object and capture this, so they last as long as the list.
    // The recorder must stay where it is, and the list must not signal after the recorder is gone.
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      events.push_back("insert " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      events.push_back("remove " + std::to_string(first) + ".." + std::to_string(last));
    });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex&) {
      // Only the first changed row is recorded, which is enough for single-item changes.
      events.push_back("change " + std::to_string(from.row()));
    });
    QObject::connect(&list, &QAbstractItemModel::modelReset, [this] { events.push_back("reset"); });
    QObject::connect(&list, &ListModelBase::CountChanged, [this] { events.push_back("count"); });
  }
};

TEST(ObservableList, BatchesAreOneSignalEachAndDataShowsTheItems) {
  testing::EnsureQtApp();
  ObservableList<QString> list;
  ListRecorder recorder(list);
  list.AppendRange({"a", "b", "c"});
  // An empty batch raises nothing, not even a count; the same goes for the zero-length removal
  // below.
  list.AppendRange({});
  list.Insert(1, "x");
  // The list is a, x, b, c here; rows 0 and 1 go in one signal, leaving b and c.
  list.RemoveRange(0, 2);
  list.RemoveRange(1, 0);
  // Replacing b leaves the length alone, so a change is recorded without a count.
  list.Set(0, "y");
  EXPECT_TRUE(list.Remove("c"));
  EXPECT_FALSE(list.Remove("zz"));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"insert 0..2", "count", "insert 1..1", "count",
                                                       "remove 0..1", "count", "change 0", "remove 1..1",
                                                       "count"}));
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.data(list.index(0)).toString(), "y");
  list.ResetTo({"p", "q"});
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(recorder.events.back(), "count");
  EXPECT_THROW(list.RemoveAt(0), InvalidArgumentError);
  // Row 1 lies past the end of an empty list and is refused, not treated as an append.
  EXPECT_THROW(list.Insert(1, "z"), InvalidArgumentError);
}

TEST(ObservableList, ChangingTheListFromItsOwnNotificationThrows) {
  testing::EnsureQtApp();
  ObservableList<int> list;
  bool refused = false;
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] {
    // Caught inside the slot, because an exception must not pass through Qt's signal delivery.
    try {
      list.Append(99);
    } catch (const InvalidOperationError&) {
      refused = true;
    }
  });
  list.Append(1);
  EXPECT_TRUE(refused);
  EXPECT_EQ(list.Items(), (std::vector<int>{1}));
  list.Append(2);  // the guard is released after the refused change
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace quorb
