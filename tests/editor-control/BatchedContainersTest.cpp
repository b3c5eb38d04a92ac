// Containers made over several turns of the event loop for a large items source: those in view first, and the
// editor's selection, edits, fitting and bringing into view correct while some still wait.
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorb::canvas {
namespace {

constexpr int kItems = 30;
// The one item in the first view.
constexpr int kInView = 15;

// An editor that knows where each item's container will be before it exists, and puts it there.
class PlacingEditor : public MeshlyEditor {
public:
  std::unordered_map<const QObject*, Point> at;

protected:
  std::unique_ptr<QGraphicsItem> CreateItemContainer(QObject* item) override {
    auto made = MeshlyEditor::CreateItemContainer(item);
    if (auto* container = dynamic_cast<ItemContainer*>(made.get()); container && at.count(item)) {
      container->SetLocation(at.at(item));
    }
    return made;
  }
  std::optional<Point> ItemLocationHint(QObject* item) const override {
    const auto found = at.find(item);
    return found == at.end() ? std::nullopt : std::optional<Point>(found->second);
  }
};

// Out of view and out of its margin, in a row, the last one apart below it.
Point PlaceOf(int index) {
  if (index == kInView) return {100, 100};
  if (index == kItems - 1) return {5480, 3000};
  return {2000.0 + index * 100, 1500};
}

class BatchedContainers : public ::testing::Test {
protected:
  void SetUp() override { Build(); }

  // A new editor over kItems new items, its first turn done.
  void Build() {
    editor = std::make_unique<PlacingEditor>();
    editor->resize(600, 400);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    // A budget of nothing: every turn makes exactly one container, so the order they come in shows.
    editor->SetContainerBatching(10, std::chrono::milliseconds(0));
    objects.clear();
    for (int i = 0; i < kItems; ++i) objects.push_back(Item(PlaceOf(i)));
    items = std::make_shared<ObservableItemList>(objects);
    editor->SetItemsSource(items);
  }

  QObject* Item(Point place) {
    owned.push_back(std::make_unique<QObject>());
    editor->at[owned.back().get()] = place;
    return owned.back().get();
  }

  int Made() const {
    int made = 0;
    for (int i = 0; i < editor->ItemCount(); ++i) made += editor->ContainerFromIndex(i) ? 1 : 0;
    return made;
  }
  bool Settle() {
    return QTest::qWaitFor([&] { return editor->AreContainersSettled(); }, 10000);
  }
  // Every item has its container, and the containers paint in item order.
  void ExpectSettledInOrder() {
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Made(), editor->ItemCount());
    std::vector<QObject*> painted;
    for (QGraphicsItem* child : editor->ItemsHost().childItems()) {
      if (auto* container = dynamic_cast<ItemContainer*>(child)) painted.push_back(container->Item());
    }
    EXPECT_EQ(painted, editor->Items());
  }

  std::vector<std::unique_ptr<QObject>> owned;
  std::vector<QObject*> objects;
  std::shared_ptr<ObservableItemList> items;
  std::unique_ptr<PlacingEditor> editor;
};

TEST_F(BatchedContainers, TheItemInViewComesFirstAndTheRestFollowInLaterTurns) {
  // The first turn made one container: the one in view, though fifteen items come before it.
  EXPECT_EQ(Made(), 1);
  EXPECT_NE(editor->ContainerFromItem(objects[kInView]), nullptr);
  EXPECT_FALSE(editor->AreContainersSettled());
  ExpectSettledInOrder();

  // A short list gets every container at once.
  auto few = std::make_shared<ObservableItemList>(std::vector<QObject*>{objects[0], objects[1]});
  editor->SetItemsSource(few);
  EXPECT_TRUE(editor->AreContainersSettled());
  EXPECT_EQ(Made(), 2);
}

TEST_F(BatchedContainers, EditsSelectionAndFittingWhileContainersWait) {
  QObject* extra = nullptr;
  const struct {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  } cases[] = {
      {"select all selects every item, and each container shows it once made",
       [&] { editor->SetSelection(editor->Items()); },
       [&] {
         EXPECT_EQ(editor->Selection().size(), static_cast<std::size_t>(kItems));
         for (int i = 0; i < editor->ItemCount(); ++i) {
           auto* container = dynamic_cast<ItemContainer*>(editor->ContainerFromIndex(i));
           ASSERT_NE(container, nullptr);
           EXPECT_TRUE(container->IsSelected()) << i;
         }
       }},
      {"remove an item that waits", [&] { items->Remove(objects[kItems - 1]); },
       [&] { EXPECT_EQ(editor->ItemCount(), kItems - 1); }},
      {"remove the item already made", [&] { items->Remove(objects[kInView]); },
       [&] { EXPECT_EQ(editor->ContainerFromItem(objects[kInView]), nullptr); }},
      {"insert at the front",
       [&] {
         extra = Item({0, 0});
         items->Insert(0, extra);
       },
       [&] { EXPECT_EQ(editor->ContainerFromIndex(0)->type(), editor->ContainerFromIndex(1)->type()); }},
      {"move a waiting item before the made one", [&] { items->Move(kItems - 1, 2); }, [] {}},
      {"move the made item to the end", [&] { items->Move(kInView, kItems - 1); }, [] {}},
      {"replace a waiting item",
       [&] {
         extra = Item({0, 0});
         items->Replace(3, extra);
       },
       [&] { EXPECT_NE(editor->ContainerFromItem(extra), nullptr); }},
      {"an undone removal puts the item back where it was",
       [&] {
         items->Remove(objects[4]);
         items->Insert(4, objects[4]);
       },
       [&] { EXPECT_EQ(editor->Items(), objects); }},
      {"a new source while the old one builds",
       [&] {
         std::vector<QObject*> next(objects.rbegin(), objects.rend());
         editor->SetItemsSource(std::make_shared<ObservableItemList>(next));
       },
       [&] { EXPECT_EQ(editor->ItemCount(), kItems); }},
      {"no source while the old one builds", [&] { editor->SetItemsSource(nullptr); },
       [&] { EXPECT_EQ(editor->ItemsHost().childItems().size(), 0); }},
      {"every container asked for at once",
       [&] {
         const std::vector<QGraphicsItem*> all = editor->ItemContainers();
         EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
       },
       [] {}},
      {"fitting counts the waiting items where they will be, without making them",
       [&] {
         editor->FitToScreen();
         EXPECT_FALSE(editor->AreContainersSettled());
         const Rect view(editor->ViewportLocation(), editor->ViewportSize());
         for (QObject* item : editor->Items()) {
           const Point place = editor->at.at(item);
           EXPECT_TRUE(place.X >= view.X && place.X <= view.Right() && place.Y >= view.Y && place.Y <= view.Bottom())
               << place.X << ", " << place.Y << " not in " << view.X << ", " << view.Y << " " << view.Width << " x "
               << view.Height << " at " << editor->ViewportZoom();
         }
       },
       [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    ASSERT_FALSE(editor->AreContainersSettled());
    c.act();
    ExpectSettledInOrder();
    c.check();
  }
}

TEST_F(BatchedContainers, BringingAWaitingItemIntoViewMakesItsContainerNext) {
  QObject* last = objects[kItems - 1];
  ASSERT_EQ(editor->ContainerFromItem(last), nullptr);
  editor->BringIntoView(editor->at.at(last), false);
  // The item just before it in order, also out of view, still waits when the one brought into view has its
  // container.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->ContainerFromItem(last) != nullptr; }, 10000));
  EXPECT_EQ(editor->ContainerFromItem(objects[kItems - 2]), nullptr);
  ExpectSettledInOrder();
}

TEST_F(BatchedContainers, TheEditorCanGoWhileContainersWait) {
  ASSERT_FALSE(editor->AreContainersSettled());
  editor.reset();
  // The turns it had asked for never come.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  SUCCEED();
}

}  // namespace
}  // namespace quorb::canvas
