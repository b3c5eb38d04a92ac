// The editor's collections and bound state: item containers following the source, the bound selection list,
// connections, decorators, the started and completed commands, pushing items, wheel panning and the states.
#include "editor-control/CanvasTestItems.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/Errors.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;
using testing::TestNode;

// An editor that makes a TestNode container for every item that is not one itself, so that the containers
// it owns can be told from the items that are their own.
class ContainerEditor : public MeshlyEditor {
public:
  // Counts factory calls, which shows that each item gets one container and that later changes do
  // not make it again.
  int made = 0;

protected:
  // Returning a unique_ptr hands the container to the editor, which is then responsible for
  // deleting it. The item is ignored, so the containers are all alike and are told apart by
  // address.
  std::unique_ptr<QGraphicsItem> CreateItemContainer(QObject* /*item*/) override {
    ++made;
    return std::make_unique<TestNode>(Point{}, Size{10, 10});
  }
};

std::vector<QGraphicsItem*> Children(const QGraphicsItem& host) {
  // Qt returns the children in stacking order, so comparing this vector checks the paint order and
  // not just membership. The list is kept in a local so that both iterators come from the same
  // object.
  const auto children = host.childItems();
  return {children.begin(), children.end()};
}

TEST(EditorItems, ContainersFollowTheSource) {
  // Declared before the editor, so the nodes outlive it and stay owned by the test even while they
  // are children in its scene.
  std::vector<std::unique_ptr<TestNode>> nodes;
  for (int i = 0; i < 5; ++i) {
    nodes.push_back(std::make_unique<TestNode>(Point{i * 10.0, 0}, Size{10, 10}));
  }
  TestNode *a = nodes[0].get(), *b = nodes[1].get(), *c = nodes[2].get(), *d = nodes[3].get(), *e = nodes[4].get();
  auto items = std::make_shared<ObservableItemList>(std::vector<QObject*>{a, b});
  MeshlyEditor editor;
  editor.SetItemsSource(items);
  // One reference serves for the whole test, since the host item remains the same when the items
  // source is replaced.
  const QGraphicsItem& host = editor.ItemsHost();

  // Children paint in item order.
  const struct {
    const char* name;
    std::function<void()> change;
    std::vector<QGraphicsItem*> order;
  } steps[] = {
      {"initial", [] {}, {a, b}},
      {"insert at the front", [&] { items->Insert(0, c); }, {c, a, b}},
      {"append", [&] { items->Add(d); }, {c, a, b, d}},
      {"move the first to the end", [&] { items->Move(0, 3); }, {a, b, d, c}},
      {"move the last into the middle", [&] { items->Move(3, 1); }, {a, c, b, d}},
      {"replace", [&] { items->Replace(1, e); }, {a, e, b, d}},
      {"remove", [&] { items->Remove(a); }, {e, b, d}},
      {"reset", [&] { items->Clear(); }, {}},
      {"a new source",
       [&] { editor.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{d, a})); },
       {d, a}},
  };
  // The steps build on each other, so their order is part of the test. A move gives the index
  // after the item was taken out: from {a, b, d, c}, Move(3, 1) takes c out and puts it back at 1,
  // giving {a, c, b, d}.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(Children(host), step.order);
    EXPECT_EQ(editor.ItemCount(), static_cast<int>(step.order.size()));
  }
  // Items that were their own containers went back to the application untouched.
  for (const TestNode* gone : {b, c, e}) {
    // The nodes c, b and e left in different ways, c through the replace and the others through
    // the reset. None of them may keep a parent or a scene, or the editor's destruction would
    // delete objects the test owns.
    EXPECT_EQ(gone->parentItem(), nullptr);
    EXPECT_EQ(gone->scene(), nullptr);
  }
  // A node is its own container, so the lookup returns the same object. The nodes d and a had left
  // with the reset and came back with the new source.
  EXPECT_EQ(editor.ContainerFromItem(d), d);
  EXPECT_EQ(editor.ContainerFromItem(b), nullptr);
}

TEST(EditorItems, MadeContainersAreDeletedWithTheirItem) {
  QObject first, second;
  auto items = std::make_shared<ObservableItemList>(std::vector<QObject*>{&first});
  ContainerEditor editor;
  editor.SetItemsSource(items);
  items->Add(&second);
  // One container was made for the item already in the source and one for the item added later.
  EXPECT_EQ(editor.made, 2);
  // The cast holds because this editor's factory makes nothing but TestNode objects. The QPointer
  // turns null when the container is destroyed, so its end can be observed without touching freed
  // memory.
  QPointer<QGraphicsObject> container = static_cast<TestNode*>(editor.ContainerFromItem(&first));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->parentItem(), &editor.ItemsHost());
  EXPECT_EQ(editor.ItemContainers(), (std::vector<QGraphicsItem*>{container.data(), editor.ContainerFromIndex(1)}));
  items->Remove(&first);
  // The container is gone as soon as Remove returns; no event loop has to run first.
  EXPECT_TRUE(container.isNull());

  // The editor's own containers are item containers standing for their item.
  MeshlyEditor plain;
  // The same list now feeds a second editor as well. It holds just the second item, since the
  // first was removed above, hence the count of 1.
  plain.SetItemsSource(items);
  EXPECT_EQ(plain.ItemCount(), 1);
  auto* made = dynamic_cast<ItemContainer*>(plain.ContainerFromIndex(0));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Item(), &second);
  EXPECT_EQ(&made->Editor(), &plain);
  EXPECT_EQ(made->Translation(), Vector{});
}

// Four items a–d, a bound list, and the editor between them.
class BoundSelection : public ::testing::Test {
public:
  // The members are public because the step functions reach them through a BoundSelection
  // reference, which protected access would not allow from the derived test classes. The source is
  // set before the list, since a new source clears the selection.
  void SetUp() override {
    editor.SetItemsSource(items);
    editor.SetSelectedItems(bound);
  }
  // Returns the items in the order of selection, so unlike a set the comparisons also check that
  // order.
  std::vector<QObject*> Selected() const { return editor.Selection(); }

  // Declared ahead of the lists and the editor, which hold plain pointers to these objects and
  // must be destroyed first. The stranger is deliberately not among the items, to show how the
  // list treats an entry the editor cannot select.
  QObject a, b, c, d, stranger;
  std::shared_ptr<ObservableItemList> items = std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b, &c, &d});
  std::shared_ptr<ObservableItemList> bound = std::make_shared<ObservableItemList>();
  MeshlyEditor editor;
};

TEST_F(BoundSelection, StaysInStepBothWays) {
  using Items = std::vector<QObject*>;
  const struct {
    const char* name;
    std::function<void(BoundSelection&)> change;
    Items selection;
    Items list;
  } steps[] = {
      {"the editor selects", [](BoundSelection& t) { t.editor.SelectItem(&t.b); }, {&b}, {&b}},
      {"the list gains an item", [](BoundSelection& t) { t.bound->Add(&t.c); }, {&b, &c}, {&b, &c}},
      {"the list gains a stranger", [](BoundSelection& t) { t.bound->Add(&t.stranger); }, {&b, &c},
       {&b, &c, &stranger}},
      {"the editor deselects", [](BoundSelection& t) { t.editor.UnselectItem(&t.b); }, {&c}, {&c, &stranger}},
      {"the list loses an item", [](BoundSelection& t) { t.bound->Remove(&t.c); }, {}, {&stranger}},
      {"a move in the list", [](BoundSelection& t) {
         // The list goes from {stranger} to {stranger, a} and then to {a, stranger}. Moving an
         // entry leaves the selection as it was.
         t.bound->Add(&t.a);
         t.bound->Move(1, 0);
       }, {&a}, {&a, &stranger}},
      {"a replace in the list", [](BoundSelection& t) { t.bound->Replace(1, &t.d); }, {&a}, {&a, &d}},
      {"the list is cleared", [](BoundSelection& t) { t.bound->Clear(); }, {}, {}},
      {"a selected item leaves the items", [](BoundSelection& t) {
         // Removing d from the source must take it out of the selection and out of the bound list
         // too; a remains in both.
         t.editor.SetSelection({&t.a, &t.d});
         t.items->Remove(&t.d);
       }, {&a}, {&a}},
      {"a new list is taken as the selection", [](BoundSelection& t) {
         // The editor takes c from the new list as its selection and leaves the stranger in that
         // list, where it has no effect.
         t.editor.SetSelectedItems(std::make_shared<ObservableItemList>(std::vector<QObject*>{&t.c, &t.stranger}));
       }, {&c}, {&c, &stranger}},
      {"a new items source clears both", [](BoundSelection& t) {
         // The selection is cleared although c is in the new source as well: it does not carry
         // over from one source to another. The list loses the stranger too.
         t.editor.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&t.a, &t.c}));
       }, {}, {}},
  };
  // Each step starts from the state the previous one left. In the replace step d enters the list
  // but not the selection, so the two differ there even though d is one of the items.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(*this);
    EXPECT_EQ(Selected(), step.selection);
    // The list is read from the editor and not from the bound member, because a later step gives
    // the editor a different list.
    EXPECT_EQ(static_cast<const ObservableItemList&>(*editor.SelectedItems()).Items(), step.list);
  }
}

TEST_F(BoundSelection, SingleSelectionIgnoresTheListUntilTheDataContextChanges) {
  editor.SetSelection({&a, &b});
  // Leaving multiple selection keeps the first selected item and drops b, and the bound list
  // follows at once.
  editor.SetCanSelectMultipleItems(false);
  EXPECT_EQ(editor.GetSelectionMode(), SelectionMode::Single);
  EXPECT_EQ(Selected(), (std::vector<QObject*>{&a}));
  EXPECT_EQ(bound->Items(), (std::vector<QObject*>{&a}));

  // The list goes from {a} to {a, c} and then to {c}, while the selection stays at a. From here on
  // the two differ on purpose.
  bound->Add(&c);
  bound->Remove(&a);
  EXPECT_EQ(Selected(), (std::vector<QObject*>{&a}));
  // Delivers updates posted so far, so that the one found at the end must come from the change of
  // data context.
  QCoreApplication::sendPostedEvents();

  // A new data context selects what the list holds (one item at most here).
  QObject context;
  editor.SetDataContext(&context);
  EXPECT_EQ(Selected(), (std::vector<QObject*>{&c}));
  EXPECT_TRUE(editor.IsLargeGraphUpdatePosted());
}

TEST(EditorConnections, CountAndLargeGraphRequests) {
  QObject x, y, z;
  auto connections = std::make_shared<ObservableItemList>(std::vector<QObject*>{&x, &y});
  MeshlyEditor editor;
  QSignalSpy changed(&editor, &MeshlyEditor::PropertyChanged);
  // Flushes whatever the constructor posted, so the flag checked below belongs to the new
  // connections.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(editor.GetConnectionCount(), 0);

  editor.SetConnections(connections);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(editor.GetConnectionCount(), 2);
  EXPECT_TRUE(editor.IsLargeGraphUpdatePosted());
  // After this no update is pending, so adding z has to post a new one.
  QCoreApplication::sendPostedEvents();
  connections->Add(&z);
  EXPECT_EQ(editor.GetConnectionCount(), 3);
  EXPECT_TRUE(editor.IsLargeGraphUpdatePosted());

  // The old list is no longer listened to once replaced.
  editor.SetConnections(std::make_shared<ObservableItemList>());
  // SetConnections posted an update of its own. Without delivering it first, the check below would
  // find that one and say nothing about the old list.
  QCoreApplication::sendPostedEvents();
  connections->Remove(&z);
  EXPECT_FALSE(editor.IsLargeGraphUpdatePosted());
  EXPECT_EQ(editor.GetConnectionCount(), 0);
}

TEST(EditorDecorators, SelfContainedDecoratorsAreShownAndMeasured) {
  // Both nodes live on the stack outside the inner block and so outlast the editor. If the editor
  // deleted them instead of giving them back, they would be destroyed twice.
  TestNode first({-50, 10}, {20, 20});
  TestNode second({100, 200}, {30, 40});
  {
    MeshlyEditor editor;
    editor.SetDecorators(std::make_shared<ObservableItemList>(std::vector<QObject*>{&first, &second}));
    EXPECT_EQ(first.parentItem(), &editor.DecoratorsHost());
    // The extent is read after an explicit arrange pass, which measures the decorators.
    editor.DecoratorsHost().Arrange();
    // The union of both rectangles: left -50 and top 10 come from the first, right 100 + 30 = 130
    // and bottom 200 + 40 = 240 from the second. That makes 180 by 230.
    EXPECT_EQ(editor.DecoratorsExtent(), (Rect{-50, 10, 180, 230}));
  }
  EXPECT_EQ(first.scene(), nullptr);  // given back when the editor went
}

TEST(EditorProperties, BoundPropertiesNotifyOnChangeOnly) {
  MeshlyEditor editor;
  QSignalSpy changed(&editor, &MeshlyEditor::PropertyChanged);
  QObject item;
  auto theme = std::make_shared<const ControlTheme>();
  auto dataTemplate = std::make_shared<const DataTemplate>(nullptr);
  auto list = std::make_shared<ObservableItemList>();
  const struct {
    // Doubles as the property name the notification is expected to carry.
    const char* name;
    std::function<void()> set;
  } cases[] = {
      {"SelectedConnections", [&] { editor.SetSelectedConnections(list); }},
      {"SelectedConnection", [&] { editor.SetSelectedConnection(&item); }},
      {"PendingConnection", [&] { editor.SetPendingConnection(&item); }},
      {"ConnectionTemplate", [&] { editor.SetConnectionTemplate(dataTemplate); }},
      {"DecoratorTemplate", [&] { editor.SetDecoratorTemplate(dataTemplate); }},
      {"PendingConnectionTemplate", [&] { editor.SetPendingConnectionTemplate(dataTemplate); }},
      {"SelectionRectangleStyle", [&] { editor.SetSelectionRectangleStyle(theme); }},
      {"CuttingLineStyle", [&] { editor.SetCuttingLineStyle(theme); }},
      {"DecoratorContainerStyle", [&] { editor.SetDecoratorContainerStyle(theme); }},
      {"PushedAreaStyle", [&] { editor.SetPushedAreaStyle(theme); }},
      {"ItemContainerTheme", [&] { editor.SetItemContainerTheme(theme); }},
  };
  for (const auto& c : cases) {
    // Drops the signals of the previous case, so the count belongs to this property alone.
    changed.clear();
    c.set();
    // Setting the same value again must stay silent; both calls together give one signal.
    c.set();
    // An assertion, because the next line reads the first recorded signal and would fail on an
    // empty spy.
    ASSERT_EQ(changed.count(), 1) << c.name;
    EXPECT_EQ(changed.front().front().toString().toStdString(), c.name);
  }
}

TEST(EditorFlags, StartedAndCompletedCommands) {
  MeshlyEditor editor;
  QObject context;
  editor.SetDataContext(&context);
  const struct {
    const char* name;
    std::function<void(bool)> set;
    // Points at the editor's own command member, so the loop can install new commands for each
    // flag without knowing which one it handles.
    std::shared_ptr<ICommand>* started;
    std::shared_ptr<ICommand>* completed;
  } cases[] = {
      {"selecting", [&](bool v) { editor.SetIsSelecting(v); }, &editor.ItemsSelectStartedCommand,
       &editor.ItemsSelectCompletedCommand},
      {"cutting", [&](bool v) { editor.SetIsCutting(v); }, &editor.CuttingStartedCommand,
       &editor.CuttingCompletedCommand},
      {"pushing", [&](bool v) { editor.SetIsPushingItems(v); }, &editor.ItemsDragStartedCommand,
       &editor.ItemsDragCompletedCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = std::make_shared<RecordingCommand>();
    auto completed = std::make_shared<RecordingCommand>();
    *c.started = started;
    *c.completed = completed;
    c.set(true);
    c.set(true);  // no change, no command
    ASSERT_EQ(started->executed.size(), 1u);
    // The command gets the editor's data context as its parameter, as an untyped value; the cast
    // throws if it held another type.
    EXPECT_EQ(std::any_cast<QObject*>(started->executed.front()), &context);
    EXPECT_TRUE(completed->executed.empty());
    // Turned off between the two transitions, so the start has already run normally and just the
    // completion is refused.
    completed->allow = false;
    c.set(false);
    // The command was asked once whether it can run, so it was reached and declined, not
    // forgotten.
    EXPECT_EQ(completed->asked, 1);
    EXPECT_TRUE(completed->executed.empty());  // refused: skipped silently
  }
}

// A push strategy that reports what it was asked.
class FakePush : public IPushStrategy {
public:
  // Keeps references to the editor and the log, so both must outlive the strategy.
  explicit FakePush(MeshlyEditor& editor, std::vector<std::string>& log) : editor_(editor), log_(log) {}
  Rect Start(Point point) override {
    log_.push_back("start");
    // Takes X from the point and uses fixed values for the rest, so a test can tell that the
    // editor shows the returned rectangle and did not work one out itself.
    return {point.X, 0, 2, 10};
  }
  Rect Push(Vector) override { return {}; }
  void End() override { log_.push_back("end"); }
  void Cancel() override { log_.push_back("cancel"); }
  Rect OnViewportChanged() override {
    log_.push_back("viewport");
    // Keeps X and the width of the area the editor shows now, and derives Y from the viewport, so
    // a pan becomes visible in the result.
    return {editor_.PushedArea().X, editor_.ViewportLocation().Y - 100, editor_.PushedArea().Width, 1};
  }

private:
  MeshlyEditor& editor_;
  std::vector<std::string>& log_;
};

class PushEditor : public MeshlyEditor {
public:
  std::vector<std::string> log;
  Orientation asked = Orientation::Horizontal;

protected:
  std::unique_ptr<IPushStrategy> CreatePushStrategy(Orientation orientation) override {
    // Records what the editor asked for. The initial value is Horizontal, so the request for
    // Vertical in the test leaves a visible trace.
    asked = orientation;
    return std::make_unique<FakePush>(*this, log);
  }
};

TEST(EditorPushing, PushedAreaFollowsTheViewport) {
  PushEditor editor;
  editor.StartPushingItems({40, 5}, Orientation::Vertical);
  EXPECT_TRUE(editor.IsPushingItems());
  EXPECT_EQ(editor.asked, Orientation::Vertical);
  EXPECT_EQ(editor.PushedAreaOrientation(), Orientation::Vertical);
  // Start was given (40, 5) and answered with (40, 0, 2, 10). The 5 is dropped by the fake.
  EXPECT_EQ(editor.PushedArea(), (Rect{40, 0, 2, 10}));

  editor.SetViewportLocation({0, 300});
  // Y is 300 - 100 = 200 and the height is the fake's 1, while X and the width are carried over
  // from the area before.
  EXPECT_EQ(editor.PushedArea(), (Rect{40, 200, 2, 1}));

  editor.EndPushingItems();
  EXPECT_FALSE(editor.IsPushingItems());
  EXPECT_EQ(editor.PushedArea(), Rect::Empty());
  // Ending a push releases the strategy, whereas cancelling keeps it, as the next test shows.
  EXPECT_EQ(editor.PushStrategy(), nullptr);
  editor.SetViewportLocation({0, 0});  // no push: the area stays empty
  EXPECT_EQ(editor.log, (std::vector<std::string>{"start", "viewport", "end"}));
  editor.EndPushingItems();  // nothing to end
  EXPECT_EQ(editor.log.size(), 3u);
}

TEST(EditorPushing, Cancelling) {
  PushEditor editor;
  editor.StartPushingItems({0, 0}, Orientation::Horizontal);
  // A static flag shared by all editors, so it is turned back on right after the attempt.
  MeshlyEditor::AllowPushCancel = false;
  try {
    // Must throw before it touches the push: the editor is still pushing afterwards, and the log
    // holds a single cancel, the one from the permitted call.
    editor.CancelPushingItems();
    ADD_FAILURE() << "no error";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Push items cancellation is not allowed");
  }
  MeshlyEditor::AllowPushCancel = true;
  EXPECT_TRUE(editor.IsPushingItems());
  editor.CancelPushingItems();
  EXPECT_FALSE(editor.IsPushingItems());
  EXPECT_EQ(editor.PushedArea(), Rect::Empty());
  EXPECT_NE(editor.PushStrategy(), nullptr);  // kept until the next push
  EXPECT_EQ(editor.log, (std::vector<std::string>{"start", "cancel"}));
}

// A state that records its lifecycle and can pop itself from a handler.
class LifecycleState : public EditorState {
public:
  LifecycleState(MeshlyEditor& editor, std::vector<std::string>& log) : EditorState(editor), log_(log) {}
  void Enter(EditorState* previous, MouseButtonEventArgs*) override {
    // Notes whether the state below was the default one, which shows that the editor passes the
    // previous state along.
    log_.push_back(dynamic_cast<EditorDefaultState*>(previous) ? "enter from default" : "enter");
  }
  void Exit() override { log_.push_back("exit"); }
  void HandleAutoPanning(MouseEventArgs*) override {
    // Popping removes this very state from the stack while its handler is still running. The next
    // line uses a member, so the editor has to keep the popped state alive until the handler
    // returns.
    Editor().PopState();
    log_.push_back("still here after popping myself");
  }

private:
  std::vector<std::string>& log_;
};

TEST(EditorStates, StackRules) {
  MeshlyEditor editor;
  EXPECT_NE(dynamic_cast<EditorDefaultState*>(&editor.CurrentState()), nullptr);
  editor.PopState();  // the default state stays
  EXPECT_NE(dynamic_cast<EditorDefaultState*>(&editor.CurrentState()), nullptr);

  std::vector<std::string> log;
  editor.PushState(std::make_unique<LifecycleState>(editor, log));
  editor.PushState(std::make_unique<LifecycleState>(editor, log));
  // Leaves the two pushed states one after the other and stops at the default state, which writes
  // nothing to the log.
  editor.PopAllStates();
  EXPECT_EQ(log, (std::vector<std::string>{"enter from default", "enter", "exit", "exit"}));

  log.clear();
  editor.PushState(std::make_unique<LifecycleState>(editor, log));
  // Auto-panning belongs to a held mouse capture, so the flag is raised for this direct call and
  // lowered again at the end.
  editor.SetIsMouseCaptureWithin(true);
  editor.HandleAutoPanning();
  // The exit comes before the handler's own entry, so Exit runs inside PopState and is not
  // postponed.
  EXPECT_EQ(log, (std::vector<std::string>{"enter from default", "exit", "still here after popping myself"}));
  EXPECT_NE(dynamic_cast<EditorDefaultState*>(&editor.CurrentState()), nullptr);
  // Delivers what the pop may have posted while the editor and the log still exist.
  QCoreApplication::sendPostedEvents();
  editor.SetIsMouseCaptureWithin(false);
}

class WheelPanning : public ::testing::Test {
protected:
  void SetUp() override {
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.SetViewportZoom(2);
    // Set after the zoom, so each test starts at exactly (100, 100) even if zooming shifts the
    // viewport.
    editor.SetViewportLocation({100, 100});
  }
  // The gesture table is shared by the whole program, so panning is switched off again here, even
  // when a test fails halfway.
  void TearDown() override { EditorGestures::Instance().Editor.PanWithWheel = false; }

  // An angle of 120 is one notch of an ordinary wheel in Qt's units. The pixel delta is left
  // empty, so the editor has just the angle to go by.
  void Wheel(Qt::KeyboardModifiers modifiers, int angle = 120) {
    const QPointF at(50, 50);
    QWheelEvent wheel(at, editor.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(editor.viewport(), &wheel);
  }

  MeshlyEditor editor;
};

TEST_F(WheelPanning, TheDefaultStatePansWhenTheTableSaysSo) {
  Wheel(Qt::ShiftModifier);  // panning off and Shift is not the zoom modifier: nothing
  EXPECT_EQ(editor.ViewportLocation(), (Point{100, 100}));
  EXPECT_EQ(editor.ViewportZoom(), 2);

  EditorGestures::Instance().Editor.PanWithWheel = true;
  Wheel(Qt::ShiftModifier);  // one notch: delta 200, ÷ zoom 2
  // The delta of 200 divided by the zoom of 2 is 100 graph units, so x goes from 100 to 0. Shift
  // makes the vertical wheel pan sideways.
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 100}));
  Wheel(Qt::NoModifier, -120);  // the vertical pan modifier wins over zooming
  // A notch in the other direction adds 100 to y instead, and the unchanged zoom below shows that
  // the same event did not zoom as well.
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 200}));
  EXPECT_EQ(editor.ViewportZoom(), 2);
  Wheel(Qt::ControlModifier);  // neither: nothing
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 200}));
}

}  // namespace
}  // namespace quorb::canvas
