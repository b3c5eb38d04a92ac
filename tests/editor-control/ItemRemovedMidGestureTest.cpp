// Items taken away in the middle of a gesture: a drag, a push, a rubber band, a pending connection and the
// cutting line each keep items from one pointer event to the next, and an item can go in between (an undo, a
// run's edit, Delete). The gesture goes on, or ends, without touching what is gone.
#include "editor-control/CanvasTestItems.h"
#include "editor-control/Connector.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QTest>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;

// Three 100 × 60 nodes at (20, 20), (300, 20) and (300, 200), each with an input connector at its left edge and
// an output at its right edge (10 × 10 at y 25), and two connections across the canvas at y 350 and 370, on a
// 600 × 400 editor at zoom 1 (graph and screen coordinates agree). The containers have no border.
class ItemRemovedMidGesture : public ::testing::Test {
public:  // the case table drives the fixture through lambdas
  static constexpr Qt::KeyboardModifiers kPush = Qt::ControlModifier | Qt::ShiftModifier;
  static constexpr Qt::KeyboardModifiers kCut = Qt::AltModifier | Qt::ShiftModifier;

  void SetUp() override {
    editor.SetItemContainerTheme(std::make_shared<ControlTheme>(
        ControlTheme{"ItemContainer", nullptr, {{"BorderThickness", 0.0}}}));
    std::vector<QObject*> list;
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<QObject>());
      list.push_back(nodes.back().get());
    }
    editor.SetItemTemplate(std::make_shared<DataTemplate>([](QObject*) {
      auto body = std::make_unique<QGraphicsRectItem>(0, 0, 100, 60);
      body->setPen(Qt::NoPen);
      for (const double x : {0.0, 90.0}) {
        auto* connector = new Connector(body.get());
        connector->setPos(x, 25);
        connector->SetSize({10, 10});
      }
      return body;
    }));
    items = std::make_shared<ObservableItemList>(list);
    editor.SetItemsSource(items);
    editor.SetSelectedItems(selected);
    const Point places[] = {{20, 20}, {300, 20}, {300, 200}};
    for (int i = 0; i < 3; ++i) C(i)->SetLocation(places[i]);

    std::vector<QObject*> links;
    for (const double y : {350.0, 370.0}) {
      connectionData.push_back(std::make_unique<QObject>());
      connectionData.back()->setProperty("y", y);
      links.push_back(connectionData.back().get());
    }
    editor.SetConnectionTemplate(std::make_shared<DataTemplate>([](QObject* item) {
      auto line = std::make_unique<LineConnection>();
      line->SetSourceOffsetMode(ConnectionOffsetMode::None);
      line->SetTargetOffsetMode(ConnectionOffsetMode::None);
      const double y = item->property("y").toDouble();
      line->SetSource({20, y});
      line->SetTarget({580, y});
      line->SetStrokeThickness(4);
      line->SetDataContext(item);
      return line;
    }));
    connections = std::make_shared<ObservableItemList>(links);
    editor.SetConnections(connections);

    editor.ItemsDragCompletedCommand = dragCompleted;
    editor.ConnectionCompletedCommand = connected;
    editor.RemoveConnectionCommand = removeConnection;
    editor.PendingConnectionPreview().EnableSnapping = true;  // marks the connector under the pointer
    MeshlyEditor::CuttingConnectionTypes().insert(typeid(LineConnection));
    MeshlyEditor::PreviewCutTargets = true;  // marks the connections the line crosses
    unboundCut_ = EditorGestures::Instance().Editor.Cut->Value();
    EditorGestures::Instance().Editor.Cut->SetValue(
        std::make_shared<MouseGesture>(MouseAction::LeftClick, KeyModifiers::Alt | KeyModifiers::Shift));
    editor.AddHandler(Connector::PendingConnectionCompletedEvent(), [this](Element*, RoutedEventArgs& args) {
      pendingCompletions.push_back(static_cast<PendingConnectionEventArgs&>(args).IsCanceled);
    }, true);

    editor.resize(600, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.ItemsHost().Arrange();
  }
  void TearDown() override {
    EditorGestures::Instance().Editor.Cut->SetValue(unboundCut_);
    MeshlyEditor::CuttingConnectionTypes().erase(typeid(LineConnection));
    MeshlyEditor::PreviewCutTargets = false;
    QCoreApplication::sendPostedEvents();
  }

  ItemContainer* C(int i) const { return dynamic_cast<ItemContainer*>(editor.ContainerFromItem(Node(i))); }
  QObject* Node(int i) const { return nodes[static_cast<std::size_t>(i)].get(); }
  QWidget* V() const { return editor.viewport(); }
  void Select(std::vector<int> indices) {
    std::vector<QObject*> list;
    for (int i : indices) list.push_back(Node(i));
    editor.SetSelection(list);
  }
  // The centre of node i's input (side 0) or output (side 1) connector, and a point on its body.
  QPoint Port(int i, int side) const {
    const Point at = C(i)->Location();
    return QPoint(static_cast<int>(at.X) + (side == 0 ? 5 : 95), static_cast<int>(at.Y) + 30);
  }
  QPoint Body(int i) const {
    const Point at = C(i)->Location();
    return QPoint(static_cast<int>(at.X) + 50, static_cast<int>(at.Y) + 10);
  }
  Connector* ConnectorAt(QPoint point) const {
    for (QGraphicsItem* item : editor.items(point)) {
      if (auto* connector = dynamic_cast<Connector*>(item)) return connector;
    }
    return nullptr;
  }
  LineConnection* Line(int i) const {
    LineConnection* found = nullptr;
    for (QGraphicsItem* item : editor.ConnectionsLayer().childItems()) {
      for (QGraphicsItem* inner : item->childItems()) {
        for (QGraphicsItem* shape : inner->childItems()) {
          auto* line = dynamic_cast<LineConnection*>(shape);
          if (line && line->DataContext() == connectionData[static_cast<std::size_t>(i)].get()) found = line;
        }
      }
    }
    return found;
  }
  void RemoveNode(int i) { items->Remove(Node(i)); }

  std::vector<std::unique_ptr<QObject>> nodes, connectionData;
  std::shared_ptr<ObservableItemList> items;
  std::shared_ptr<ObservableItemList> selected = std::make_shared<ObservableItemList>();
  std::shared_ptr<ObservableItemList> connections;
  std::shared_ptr<RecordingCommand> dragCompleted = std::make_shared<RecordingCommand>();
  std::shared_ptr<RecordingCommand> connected = std::make_shared<RecordingCommand>();
  std::shared_ptr<RecordingCommand> removeConnection = std::make_shared<RecordingCommand>();
  std::vector<bool> pendingCompletions;
  MeshlyEditor editor;

private:
  std::shared_ptr<InputGesture> unboundCut_;
};

struct Case {
  const char* name;
  // Presses and moves until the gesture holds on to what `remove` takes away.
  std::function<void(ItemRemovedMidGesture&)> begin;
  std::function<void(ItemRemovedMidGesture&)> remove;
  // Moves on, releases and checks the outcome.
  std::function<void(ItemRemovedMidGesture&)> finish;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ItemRemovedMidGestureTable : public ItemRemovedMidGesture, public ::testing::WithParamInterface<Case> {};

TEST_P(ItemRemovedMidGestureTable, TheGestureGoesOnWithoutIt) {
  const Case& c = GetParam();
  c.begin(*this);
  c.remove(*this);
  c.finish(*this);
  EXPECT_FALSE(editor.IsMouseCaptureWithin());  // no auto-panning left behind
}

using F = ItemRemovedMidGesture;

const Case kCases[] = {
    {"DragOfAnotherSelectedItem",
     [](F& f) {
       f.Select({0, 1});
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::NoModifier, f.Body(0));
       QTest::mouseMove(f.V(), f.Body(0) + QPoint(1, 0));
       QTest::mouseMove(f.V(), f.Body(0) + QPoint(33, 16));
       ASSERT_EQ(f.C(1)->Translation(), (Vector{32, 16}));
     },
     [](F& f) { f.RemoveNode(1); },
     [](F& f) {
       const QPoint from(70, 30);  // where the press was
       QTest::mouseMove(f.V(), from + QPoint(65, 32));
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::NoModifier, from + QPoint(65, 32));
       EXPECT_EQ(f.C(0)->Location(), (Point{84, 52}));
       EXPECT_EQ(f.dragCompleted->executed.size(), 1u);
     }},
    {"DragOfTheGrabbedItem",
     [](F& f) {
       f.Select({0, 1});
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::NoModifier, f.Body(0));
       QTest::mouseMove(f.V(), f.Body(0) + QPoint(1, 0));
       QTest::mouseMove(f.V(), f.Body(0) + QPoint(33, 16));
     },
     [](F& f) { f.RemoveNode(0); },
     [](F& f) {
       // The drag ends as on a lost capture: the other item goes back, the end is reported once.
       EXPECT_EQ(f.C(1)->Translation(), Vector{});
       EXPECT_EQ(f.C(1)->Location(), (Point{300, 20}));
       EXPECT_EQ(f.dragCompleted->executed.size(), 1u);
       EXPECT_FALSE(f.editor.IsSelected(f.Node(0)));
       QTest::mouseMove(f.V(), QPoint(150, 100));
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
       EXPECT_EQ(f.C(1)->Location(), (Point{300, 20}));
       EXPECT_EQ(f.dragCompleted->executed.size(), 1u);
     }},
    {"PushOfAPushedItem",
     [](F& f) {
       QTest::mousePress(f.V(), Qt::LeftButton, F::kPush, QPoint(200, 150));
       QTest::mouseMove(f.V(), QPoint(215, 150));
       ASSERT_TRUE(f.editor.IsPushingItems());
       QTest::mouseMove(f.V(), QPoint(232, 150));
       ASSERT_EQ(f.C(1)->Translation(), (Vector{32, 0}));
     },
     [](F& f) { f.RemoveNode(1); },
     [](F& f) {
       QTest::mouseMove(f.V(), QPoint(264, 150));
       QTest::mouseRelease(f.V(), Qt::LeftButton, F::kPush, QPoint(264, 150));
       EXPECT_FALSE(f.editor.IsPushingItems());
       EXPECT_EQ(f.C(2)->Location(), (Point{364, 200}));
       EXPECT_EQ(f.C(0)->Location(), (Point{20, 20}));
     }},
    {"RubberBandOverAnItemSelectedAtItsStart",
     [](F& f) {
       f.Select({1});
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 150));  // appends
       QTest::mouseMove(f.V(), QPoint(60, 170));
       ASSERT_TRUE(f.editor.IsSelecting());
     },
     [](F& f) {
       // A new item may be made where the removed one's container was: it was not selected at the start.
       f.RemoveNode(1);
       f.nodes.push_back(std::make_unique<QObject>());
       f.items->Add(f.nodes.back().get());
       f.C(3)->SetLocation({450, 20});
     },
     [](F& f) {
       QTest::mouseMove(f.V(), QPoint(150, 60));  // reaches node 0
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 60));
       EXPECT_FALSE(f.editor.IsSelecting());
       EXPECT_TRUE(f.editor.IsSelected(f.Node(0)));
       EXPECT_FALSE(f.editor.IsSelected(f.Node(3)));
       EXPECT_EQ(f.selected->Count(), 1);
     }},
    {"PendingConnectionOverATargetConnector",
     [](F& f) {
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(0, 1));
       QTest::mouseMove(f.V(), f.Port(1, 0));
       ASSERT_TRUE(f.ConnectorAt(f.Port(1, 0))->IsOverElement());
     },
     [](F& f) { f.RemoveNode(1); },
     [](F& f) {
       QTest::mouseMove(f.V(), QPoint(200, 150));
       QTest::mouseMove(f.V(), f.Port(2, 0));
       EXPECT_TRUE(f.ConnectorAt(f.Port(2, 0))->IsOverElement());
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(2, 0));
       EXPECT_EQ(f.pendingCompletions, std::vector<bool>{false});
       EXPECT_EQ(f.connected->executed.size(), 1u);
       EXPECT_FALSE(f.ConnectorAt(f.Port(2, 0))->IsOverElement());
     }},
    {"PendingConnectionFromItsSourceConnector",
     [](F& f) {
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(0, 1));
       QTest::mouseMove(f.V(), f.Port(1, 0));
     },
     [](F& f) { f.RemoveNode(0); },
     [](F& f) {
       // The connection ends as cancelled: the preview goes and the hovered connector is no longer marked.
       EXPECT_EQ(f.pendingCompletions, std::vector<bool>{true});
       EXPECT_FALSE(f.editor.PendingConnectionPreview().IsShown());
       EXPECT_FALSE(f.ConnectorAt(f.Port(1, 0))->IsOverElement());
       QTest::mouseMove(f.V(), f.Port(2, 0));
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(2, 0));
       EXPECT_EQ(f.pendingCompletions, std::vector<bool>{true});
       EXPECT_TRUE(f.connected->executed.empty());
     }},
    {"PendingConnectionFromAConnectorTakenAwayAlone",  // a port of the node goes, the node stays
     [](F& f) {
       QTest::mousePress(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(0, 1));
       QTest::mouseMove(f.V(), f.Port(1, 0));
     },
     [](F& f) { delete f.ConnectorAt(f.Port(0, 1)); },
     [](F& f) {
       EXPECT_EQ(f.pendingCompletions, std::vector<bool>{true});
       EXPECT_FALSE(f.editor.PendingConnectionPreview().IsShown());
       EXPECT_FALSE(f.ConnectorAt(f.Port(1, 0))->IsOverElement());
       QTest::mouseMove(f.V(), f.Port(2, 0));
       QTest::mouseRelease(f.V(), Qt::LeftButton, Qt::NoModifier, f.Port(2, 0));
       EXPECT_TRUE(f.connected->executed.empty());
     }},
    {"CuttingLineAcrossAConnection",
     [](F& f) {
       QTest::mousePress(f.V(), Qt::LeftButton, F::kCut, QPoint(100, 330));
       QTest::mouseMove(f.V(), QPoint(110, 360));
       ASSERT_TRUE(f.editor.IsCutting());
       ASSERT_TRUE(f.Line(0)->IsOverElement());
     },
     [](F& f) { f.connections->Remove(f.connectionData[0].get()); },
     [](F& f) {
       QTest::mouseMove(f.V(), QPoint(120, 380));
       EXPECT_TRUE(f.Line(1)->IsOverElement());
       QTest::mouseRelease(f.V(), Qt::LeftButton, F::kCut, QPoint(120, 380));
       ASSERT_EQ(f.removeConnection->executed.size(), 1u);
       EXPECT_EQ(std::any_cast<QObject*>(f.removeConnection->executed[0]), f.connectionData[1].get());
     }},
};

INSTANTIATE_TEST_SUITE_P(Removals, ItemRemovedMidGestureTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Applying a cut removes each crossed connection in turn; an application that rebuilds its connections on a
// removal takes the other crossed ones away before they are asked for.
TEST_F(ItemRemovedMidGesture, ACutWhoseFirstRemovalTakesTheOtherCrossedConnections) {
  struct ClearingCommand : RecordingCommand {
    explicit ClearingCommand(ObservableItemList& list) : list_(list) {}
    void Execute(const std::any& parameter) override {
      RecordingCommand::Execute(parameter);
      list_.Clear();
    }
    ObservableItemList& list_;
  };
  auto clearing = std::make_shared<ClearingCommand>(*connections);
  editor.RemoveConnectionCommand = clearing;
  QTest::mousePress(V(), Qt::LeftButton, kCut, QPoint(100, 330));
  QTest::mouseMove(V(), QPoint(120, 390));
  QTest::mouseRelease(V(), Qt::LeftButton, kCut, QPoint(120, 390));
  EXPECT_EQ(clearing->executed.size(), 1u);
  EXPECT_EQ(connections->Count(), 0);
}

}  // namespace
}  // namespace quorb::canvas
